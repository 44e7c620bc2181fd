#include "transactions/ledger_links.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "core/js_text.hpp"
#include "core/state_document.hpp"
#include "planning/dates.hpp"
#include "planning/money.hpp"
#include "transactions/categorise_memory.hpp"
#include "transactions/categorise_merchants.hpp"
#include "transactions/record_edit.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar::ledger {

namespace {

bool isVoid(const Json& tx) {
  const std::string& s = recordText(tx, "status");
  return s == "reversed" || s == "cancelled" || s == "deleted";
}

std::string sideAccount(const Json& tx) { return recordText(tx, "account"); }

}  // namespace

std::string merchantKeyOf(std::string_view description) { return merchantKey(description); }

std::string displayNameOf(const Json& aliases, const std::string& description) {
  if (!aliases.isObject() || aliases.empty() || description.empty()) return description;
  return displayName(aliases, description);
}

bool isSaveIntoSelection(const Json& tx, std::string_view accountId) {
  if (!isExternalFlow(tx) || recordText(tx, "type") == "transfer") return false;
  return recordText(tx, "toAccount") == accountId && recordText(tx, "account") != accountId;
}

bool canPair(const Json& a, const Json& b) {
  if (!a.isObject() || !b.isObject()) return false;
  if (recordText(a, "id") == recordText(b, "id")) return false;
  if (isPaired(a) || isPaired(b) || isVoid(a) || isVoid(b)) return false;
  const Direction da = directionOf(a), db = directionOf(b);
  if (da == Direction::None || db == Direction::None || da == db) return false;
  if (sideAccount(a) == sideAccount(b)) return false;
  return amountCents(a.get("amount").numberOr(0)) == amountCents(b.get("amount").numberOr(0));
}

Json linkChoices(const Json& tx, const Json& others) {
  std::vector<std::pair<int64_t, Json>> found;
  const int64_t day = dayNumber(recordText(tx, "date")).value_or(0);
  if (others.isArray())
    for (const Json& o : others.items())
      if (canPair(tx, o)) found.emplace_back(std::llabs(dayNumber(recordText(o, "date")).value_or(0) - day), o);
  std::stable_sort(found.begin(), found.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  JsonArray out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return Json::array(std::move(out));
}

Json linkManually(const Json& transactions, std::string_view idA, std::string_view idB) {
  if (!transactions.isArray()) return transactions;
  const Json* a = nullptr;
  const Json* b = nullptr;
  for (const Json& t : transactions.items()) {
    if (recordText(t, "id") == idA) a = &t;
    else if (recordText(t, "id") == idB) b = &t;
  }
  if (!a || !b || !canPair(*a, *b)) return transactions;
  const Json& out = isInflow(*a) ? *b : *a;
  const Json& in = isInflow(*a) ? *a : *b;
  const std::string pairId = "tp_" + recordText(out, "id") + "_" + recordText(in, "id");
  const std::string outId = recordText(out, "id"), inId = recordText(in, "id");
  return mapItems(transactions, [&](const Json& t) {
    const std::string& id = recordText(t, "id");
    if (id != outId && id != inId) return t;
    return t.with("transferPairId", Json(pairId)).with("transferPairMode", Json("manual")).without("transferReviewIssue");
  });
}

Json unlinkPair(const Json& transactions, std::string_view pairId) {
  if (pairId.empty()) return transactions;
  return mapItems(transactions, [&](const Json& t) {
    if (recordText(t, "transferPairId") != pairId) return t;
    return t.without("transferPairId").without("transferPairMode");
  });
}

Json deleteTransaction(const Json& state, std::string_view id, std::string_view at) {
  const Json& list = state.get("transactions");
  std::string pairId;
  bool found = false;
  if (list.isArray())
    for (const Json& t : list.items())
      if (recordText(t, "id") == id) {
        found = true;
        pairId = recordText(t, "transferPairId");
        break;
      }
  if (!found) return state;
  Json next = removeRecord(state, "transactions", id, at);
  if (pairId.empty()) return next;
  Json legs = mapItems(next.get("transactions"), [&](const Json& t) {
    if (recordText(t, "transferPairId") != pairId) return t;
    return t.with("type", Json(isInflow(t) ? "received" : "sent"))
        .without("transferPairId")
        .without("transferPairMode")
        .with("deductible", Json(false));
  });
  return next.with("transactions", std::move(legs));
}

}  // namespace tolvar::ledger
