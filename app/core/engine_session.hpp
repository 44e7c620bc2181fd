// Everything the engine keeps for one session (one web view, or one
// tolvar-engine process): the state store, arguments staged ahead of a
// change, the patch kept apart for the shell, the memo of session queries,
// the last document built from a read, and the device preferences. It resets
// as a whole.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/json.hpp"
#include "core/json_writer.hpp"
#include "core/state_store.hpp"

namespace tolvar {

// The last answers of session queries, by operation and argument text, each
// valid while the document it was computed from is the current one.
class QueryMemo {
 public:
  static constexpr size_t kPerOp = 4;
  const Json* find(std::string_view op, const Json& document, std::string_view argsText) const;
  void keep(std::string_view op, const Json& document, std::string argsText, Json answer);
  void clear() { entries_.clear(); }

 private:
  struct Entry {
    Json document;
    std::string argsText;
    Json answer;
  };
  std::map<std::string, std::vector<Entry>, std::less<>> entries_;
};

struct EngineSession {
  StateStore store;
  std::map<std::string, Json, std::less<>> stagedArgs;
  JsonWriter keptPatch;
  QueryMemo queries;
  std::unique_ptr<ReadResult> lastBuilt;
  Json preferences = Json::object();
};

EngineSession& session();
// Starts a new, empty session (tests and the command-line tool).
void resetSession();

}  // namespace tolvar
