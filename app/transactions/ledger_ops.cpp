// Reads over the whole transactions list, registered by name. Each reads the
// session store's current document, or `state` when given (tests, the
// command-line tool).
#include <map>
#include <string>

#include "core/ops.hpp"
#include "core/store_ops.hpp"
#include "planning/dates.hpp"
#include "planning/money.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {
namespace {

const Json& documentOf(const Json& args) {
  if (const Json* state = args.find("state")) return *state;
  return sessionStore().state();
}

// ledgerScan {today?}: the signed cents of every transaction dated on or
// before `today` (all of them without it), summed per account. One walk over
// the list: the measure of what any view needs to look at every transaction
// once.
const OpRegistrar regScan("ledgerScan", [](const Json& a) {
  const Json& todayArg = optArg(a, "today");
  const std::string today = todayArg.isString() ? todayArg.asString() : "";
  const Json& list = documentOf(a).get("transactions");
  std::map<std::string, int64_t, std::less<>> cents;
  size_t counted = 0;
  if (list.isArray())
    for (const Json& tx : list.items()) {
      if (!today.empty() && !(recordText(tx, "date") <= today)) continue;
      const int sign = directionSign(tx);
      ++counted;
      if (sign == 0) continue;
      cents[recordText(tx, "account")] += sign * amountCents(tx.get("amount").numberOr(0));
    }
  JsonMembers out;
  for (const auto& [account, c] : cents) out.emplace_back(account, Json(static_cast<double>(c)));
  return Json::obj({{"cents", Json::object(std::move(out))}, {"counted", Json(static_cast<double>(counted))}});
});

}  // namespace
}  // namespace tolvar
