// Loading the state store from a db_read result handed over in parts
// (ReadStream): the shell writes each part into engine memory as it arrives
// and the engine reads the rows out of it at once, so that the whole read
// text (about 53 MB at 100,000 transactions) is never in engine memory,
// whose size never goes down again.
//
//   storeLoadReadBegin {today}
//   storeLoadReadPart  <the next bytes of the db_read text, as they are>
//   storeLoadReadEnd   -> what storeLoad answers: {warnings, counts, summary}
#include <memory>

#include "core/core_ops.hpp"
#include "core/ops.hpp"
#include "core/state_document.hpp"
#include "core/store_ops.hpp"

namespace tolvar {

namespace {

struct StreamedLoad {
  std::unique_ptr<ReadStream> stream;
  std::string today;
};

StreamedLoad& streamed() {
  static StreamedLoad s;
  return s;
}

Json loadAnswer(const std::vector<StoreWarning>& warnings) {
  const StateStore& s = sessionStore();
  JsonArray ws;
  for (const auto& w : warnings) ws.push_back(Json::obj({{"message", Json(w.message)}, {"detail", Json(w.detail)}}));
  JsonMembers counts;
  for (std::string_view c : COLLECTIONS)
    counts.emplace_back(std::string(c), Json(static_cast<double>(s.state().get(c).size())));
  counts.emplace_back(std::string(DELETED_KEY), Json(static_cast<double>(s.state().get(DELETED_KEY).size())));
  return Json::obj({{"warnings", Json::array(std::move(ws))},
                    {"counts", Json::object(std::move(counts))},
                    {"summary", Json::obj({{"changed", Json(true)},
                                           {"version", Json(static_cast<double>(s.version()))},
                                           {"canUndo", Json(s.canUndo())},
                                           {"canRedo", Json(s.canRedo())}})}});
}

}  // namespace

void registerStoreStreamOps() {
  static const OpRow ops[] = {
      {"storeLoadReadBegin", [](const Json& a) {
        const Json& today = optArg(a, "today");
        if (!today.isNull() && !today.isString()) throw ArgError("argument today must be a string");
        streamed().stream = std::make_unique<ReadStream>(false);
        streamed().today = today.isString() ? today.asString() : "";
        return Json();
      }},
      {"storeLoadReadEnd", [](const Json&) {
        StreamedLoad& l = streamed();
        if (!l.stream) throw ArgError("no read is being loaded: call storeLoadReadBegin first");
        std::unique_ptr<ReadStream> stream = std::move(l.stream);
        ReadResult read = stream->finish();
        stream.reset();
        return loadAnswer(sessionStore().loadFromRead(std::move(read), l.today));
      }},
  };
  static const TextOpRow textOps[] = {
      {"storeLoadReadPart", [](std::string_view part) {
        StreamedLoad& l = streamed();
        if (!l.stream) throw ArgError("no read is being loaded: call storeLoadReadBegin first");
        l.stream->feed(part);
        return Json();
      }},
  };
  registerOps(ops);
  registerTextOps(textOps);
}

}  // namespace tolvar
