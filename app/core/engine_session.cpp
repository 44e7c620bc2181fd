/*
 * Keeps the process's one EngineSession in a function-local static and implements the memo of
 * query answers, whose entries match only while their document is the current one.
 */
#include "core/engine_session.hpp"

namespace tolvar {

namespace {

std::unique_ptr<EngineSession>& slot() {
  static std::unique_ptr<EngineSession> s = std::make_unique<EngineSession>();
  return s;
}

}  // namespace

// The pointer leads into the entry list, so it must be used before the next keep or clear.
const Json* QueryMemo::find(std::string_view op, const Json& document, std::string_view argsText) const {
  auto it = entries_.find(op);
  if (it == entries_.end()) return nullptr;
  for (const Entry& e : it->second)
    if (e.document.same(document) && e.argsText == argsText) return &e.answer;
  return nullptr;
}

void QueryMemo::keep(std::string_view op, const Json& document, std::string argsText, Json answer) {
  auto it = entries_.find(op);
  if (it == entries_.end()) it = entries_.emplace(std::string(op), std::vector<Entry>{}).first;
  auto& list = it->second;
  // Answers for an older document are of no further use.
  std::erase_if(list, [&](const Entry& e) { return !e.document.same(document); });
  // Oldest out first: a fifth argument text drops the first one's answer.
  if (list.size() >= kPerOp) list.erase(list.begin());
  list.push_back(Entry{document, std::move(argsText), std::move(answer)});
}

EngineSession& session() { return *slot(); }

// References taken from session() earlier dangle after this.
void resetSession() { slot() = std::make_unique<EngineSession>(); }

}  // namespace tolvar
