// The transfer review and transfer check dialogs as view models, and the
// inbox item that asks the transfer question. Every text the dialogs show is
// composed here.
#include <algorithm>
#include <unordered_set>

#include "planning/date_display.hpp"
#include "planning/money.hpp"
#include "transactions/account_model.hpp"
#include "transactions/transaction_model.hpp"
#include "transactions/transfer_pairing.hpp"

namespace tolvar {
namespace {

const char* const kReviewTitle = "Transfers between your accounts";
const char* const kReviewText =
    "Is the other account not in Tolvar? Open the row and choose Received for money that came in, or Sent for money "
    "that went out. Neither counts as income or spending.";
const char* const kReviewEmpty =
    "Nothing looks like a transfer between two of your accounts. Try a wider window above, or open the transaction "
    "and use \u201CLink as transfer\u201D for a settlement that took longer. Two different amounts are not one transfer.";
const char* const kReviewFootnote =
    "Only pairs whose description says transfer start ticked. Tick another only if it really is one: two unrelated "
    "payments of the same amount would be cancelled out.";
const char* const kMinus = "\u2212";

// Only a count of exactly 1 takes the singular, so 0 reads as the plural: plural(0, "transfer",
// "transfers") gives "0 transfers". The number is always part of the result.
std::string plural(int64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

// The label is looked up by the effective type, but the fallback is the record's own "type" text,
// so a type the lookup doesn't find still shows something from the record.
std::string typeLabel(const Json& tx) {
  const TransactionType* t = findTransactionType(effectiveType(tx));
  return t ? t->label : recordText(tx, "type");
}

// The sign comes from the caller's direction, not from the stored amount, so pass the side the
// transaction really stands on. An amount that isn't a number is shown as zero.
std::string amountText(const Json& tx, bool in) {
  return std::string(in ? "+" : kMinus) + "$" + formatMoney(tx.get("amount").numberOr(0));
}

// Describes one side of a pair. The caller says which side it is, and that one flag sets both the
// "In:" or "Out:" prefix and the sign of the amount, so the two can't disagree within a line.
std::string legLine(const Json& tx, const Json& accounts, bool in) {
  return std::string(in ? "In: " : "Out: ") + typeLabel(tx) + " until linked \u00B7 " +
         formatDate(recordText(tx, "date")) + " \u00B7 " + accountDisplayName(accounts, tx.get("account")) +
         " \u00B7 " + recordText(tx, "description") + " \u00B7 " + amountText(tx, in);
}

// Narrows the candidate pairs to those touching newly arrived transactions. A newIds that isn't an
// array means no narrowing, whereas an empty array keeps nothing, so the two must not be swapped.
std::vector<CandidatePair> reviewList(const Json& transactions, int64_t window, bool providerOnly, const Json& newIds) {
  std::vector<CandidatePair> all = transferCandidates(transactions, window, providerOnly);
  if (!newIds.isArray()) return all;
  std::unordered_set<std::string> fresh;
  for (const Json& id : newIds.items())
    if (id.isString()) fresh.insert(id.asString());
  std::vector<CandidatePair> kept;
  // One new leg is enough: a fresh deposit may pair with a withdrawal that was already stored.
  // Both ids are read before the pair is moved out, and the candidates' order is kept.
  for (auto& c : all)
    if (fresh.count(recordText(c.out, "id")) || fresh.count(recordText(c.in, "id"))) kept.push_back(std::move(c));
  return kept;
}

}  // namespace

// Builds the whole dialog from the state and the user's current settings and ticks. It changes
// nothing itself: the pairs to be linked are handed back as ids under "link", next to the texts
// that announce them.
Json transferReviewView(const Json& state, const TransferReviewArgs& args) {
  const Json& transactions = state.get("transactions");
  const Json& accounts = state.get("accounts");
  const int64_t window = args.dayWindow;
  const std::vector<CandidatePair> pairs = reviewList(transactions, window, args.providerOnly, args.newIds);

  JsonArray windows;
  // Both forms are "days" because 1 isn't among the choices; adding 1 here would need the singular
  // passed as well.
  for (int64_t n : {3, 7, 14, 30})
    windows.push_back(Json::obj({{"value", Json(static_cast<double>(n))}, {"label", plural(n, "days", "days")}}));

  JsonArray rows;
  JsonArray link;
  int64_t ticked = 0;
  for (const CandidatePair& c : pairs) {
    const std::string key = candidateKey(c);
    const Json* choice = args.choices.isObject() ? args.choices.find(key) : nullptr;
    // A stored boolean choice wins over the default in both directions, so an unticked pair stays
    // unticked even if its description says transfer. With no choice under this key, or one that
    // isn't a boolean, c.said decides.
    const bool on = choice && choice->isBool() ? choice->asBool() : c.said;
    if (on) {
      // The count and the link list grow together, so the number in the button and toast matches
      // the pairs that are returned.
      ++ticked;
      link.push_back(Json::obj({{"out", recordText(c.out, "id")}, {"in", recordText(c.in, "id")}}));
    }
    const std::string out = legLine(c.out, accounts, false);
    const std::string in = legLine(c.in, accounts, true);
    // The same key goes out with the row and is used above to look up its choice, so choices must
    // be stored under it unchanged. A gap of 0 reads "same day" and a gap of 2 reads "2d apart".
    rows.push_back(Json::obj({{"key", key},
                              {"said", c.said},
                              {"ticked", on},
                              {"out", out},
                              {"in", in},
                              {"gap", c.gap == 0 ? std::string("same day") : std::to_string(c.gap) + "d apart"},
                              {"tickLabel", "Link " + out + " with " + in}}));
  }

  Json empty;  // null while there are pairs
  if (pairs.empty()) {
    int64_t hidden = 0;
    // Searches again with typed and older imported transactions allowed, keeping the same window
    // and new ids. As this runs only when the stricter list came out empty, the full size is the
    // number hidden and nothing has to be subtracted.
    if (args.providerOnly) hidden = static_cast<int64_t>(reviewList(transactions, window, false, args.newIds).size());
    if (hidden > 0)
      empty = Json::obj(
          {{"text", hidden == 1 ? "1 possible transfer involves transactions you typed or imported before 0.7.2. "
                                  "Tolvar cannot tell those came from your bank."
                                : std::to_string(hidden) +
                                      " possible transfers involve transactions you typed or imported before 0.7.2. "
                                      "Tolvar cannot tell those came from your bank."},
           {"showThem", "Show them"}});
    else
      empty = Json::obj({{"text", kReviewEmpty}, {"showThem", Json()}});
  }

  // With pairs listed but none ticked this is "0 transfers": the link label still uses it, while
  // the toast becomes null.
  const std::string linked = plural(ticked, "transfer", "transfers");
  // The conditions below test pairs and ticked rather than rows and link, because those two arrays
  // are moved into the result while it is being built.
  return Json::obj({
      {"title", kReviewTitle},
      {"text", kReviewText},
      {"windowLabel", "Match within"},
      {"windows", Json::array(std::move(windows))},
      {"dayWindow", Json(static_cast<double>(window))},
      {"includeTypedLabel", "include transactions I typed, or imported before 0.7.2"},
      {"includeTyped", !args.providerOnly},
      {"lead", pairs.empty() ? Json()
                             : Json::obj({{"before",
                                           "These pairs look like the same money leaving one of your accounts and "
                                           "arriving in another. Linking them keeps both bank records exactly as they "
                                           "are, but stops the movement being counted as spending "},
                                          {"emphasis", "and"},
                                          {"after", " as income."}})},
      {"rows", Json::array(std::move(rows))},
      {"footnote", pairs.empty() ? Json() : Json(kReviewFootnote)},
      {"empty", empty},
      {"linkLabel", pairs.empty() ? Json() : Json("Link " + linked)},
      {"ticked", Json(static_cast<double>(ticked))},
      {"link", Json::array(std::move(link))},
      {"toast", ticked > 0 ? Json("Linked " + linked + " \u00B7 excluded from income and spending") : Json()},
      {"closeLabel", pairs.empty() ? "Close" : "Cancel"},
  });
}

Json transferCheckView(const Json& state) {
  const Json& accounts = state.get("accounts");
  const Json questions = transferQuestions(state.get("transactions"));
  // The pointers refer to items inside questions, which therefore has to stay alive and unchanged
  // until the rows are built.
  std::vector<const Json*> order;
  for (const Json& q : questions.items()) order.push_back(&q);
  // Sorts by the date text in descending order, which is newest first for year-month-day dates:
  // "2024-03-09" comes before "2024-02-28". Questions with the same date keep the order they were
  // found in.
  std::stable_sort(order.begin(), order.end(), [](const Json* a, const Json* b) {
    return recordText(*a, "date") > recordText(*b, "date");
  });
  JsonArray rows;
  for (const Json* q : order) {
    // The direction picks both the sign and the wording of the answers. In either case the first
    // answer carries counted false and the second counted true.
    const bool in = isInflow(*q);
    rows.push_back(Json::obj(
        {{"id", recordText(*q, "id")},
         {"description", recordText(*q, "description")},
         {"meta", formatDate(recordText(*q, "date")) + " \u00B7 " + accountDisplayName(accounts, q->get("account")) +
                      " \u00B7 " + amountText(*q, in)},
         {"answers", Json::arr({Json::obj({{"label", in ? "Not earned" : "Not spent"}, {"counted", false}}),
                                Json::obj({{"label", in ? "Earned" : "Spent"}, {"counted", true}})})}}));
  }
  // Taken before rows is moved into the result, since the close label still needs the count
  // afterwards.
  const size_t n = rows.size();
  const char* text =
      n == 0   ? "Nothing left to check."
      : n == 1 ? "Your bank calls this a transfer, and the other account is not in Tolvar. Money moved between your "
                 "own accounts is neither earned nor spent. Say whether it was pay or spending."
               : "Your bank calls these transfers, and the other account is not in Tolvar. Money moved between your "
                 "own accounts is neither earned nor spent. Say which were pay or spending.";
  return Json::obj({{"title", "Transfers to check"},
                    {"text", text},
                    {"rows", Json::array(std::move(rows))},
                    {"closeLabel", n > 0 ? "Later" : "Close"}});
}

// Counts with the same transferQuestions call that fills the check dialog, so for the same
// transactions the summary matches its rows. With no questions the result is null instead of an
// item.
Json transferCheckInboxItem(const Json& transactions) {
  const size_t n = transferQuestions(transactions).size();
  if (n == 0) return Json();
  const bool one = n == 1;
  return Json::obj(
      {{"key", "transfer-check"},
       {"icon", "compare"},
       {"summary", plural(static_cast<int64_t>(n), "transfer to check", "transfers to check")},
       {"detail", one ? "Your bank calls this a transfer, and the other account is not in Tolvar. Money moved between "
                        "your own accounts is neither earned nor spent: say which it was, one tap each."
                      : "Your bank calls these transfers, and the other account is not in Tolvar. Money moved between "
                        "your own accounts is neither earned nor spent: say which were pay or spending, one tap each."},
       {"action", Json::obj({{"label", "Check them"}, {"open", "transferCheck"}})},
       {"persistent", true}});
}

}  // namespace tolvar
