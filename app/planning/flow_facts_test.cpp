#include "planning/flow_facts.hpp"

#include <gtest/gtest.h>

#include "planning/money.hpp"
#include "planning/periods.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {
namespace {

// Every type with every kind of category, paired or not, in a saving and a
// bank account, with each of `amounts`; `dateAt(n)` is the n-th record's date.
template <class DateAt>
std::vector<Json> caseRecords(std::initializer_list<Json> amounts, DateAt dateAt) {
  const char* types[] = {"expense", "income", "received", "sent", "transfer", "invest", "save", "bogus", ""};
  const char* categories[] = {"", "Groceries", "Income", "Transfer", "Savings", "Investments", "Tax"};
  const char* pairs[] = {"", "tp_a_b"};
  const char* accountIds[] = {"S", "E"};
  std::vector<Json> out;
  for (const char* type : types)
    for (const char* category : categories)
      for (const char* pair : pairs)
        for (const char* account : accountIds)
          for (const Json& amount : amounts) {
            JsonMembers m{{"type", Json(type)}, {"category", Json(category)}, {"account", Json(account)},
                          {"amount", amount}, {"date", dateAt(out.size())}};
            if (*pair) m.emplace_back("transferPairId", Json(pair));
            out.push_back(Json::object(std::move(m)));
          }
  return out;
}

// Every type with every kind of category, paired or not, with amounts that
// are no numbers: the facts must say what the transaction rules say.
TEST(TxFacts, AgreeWithTheTransactionRules) {
  const Json accounts = Json::parse(R"([{"id":"S","type":"save"},{"id":"E","type":"bank"}])");
  const SaveIds saves = saveAccountIds(accounts);
  int checked = 0;
  for (const Json& tx : caseRecords({Json(12.345), Json("7"), Json()}, [](size_t) { return Json("2024-05-01"); })) {
    const TxFacts f = txFacts(tx);
    const std::string what = tx.dump();
    EXPECT_EQ(f.is(TxFacts::External), isExternalFlow(tx)) << what;
    EXPECT_EQ(f.is(TxFacts::In), isInflow(tx)) << what;
    EXPECT_EQ(f.is(TxFacts::Out), isOutflow(tx)) << what;
    EXPECT_EQ(f.is(TxFacts::Income), isIncome(tx)) << what;
    EXPECT_EQ(f.is(TxFacts::Received), isReceived(tx)) << what;
    EXPECT_EQ(f.is(TxFacts::Sent), isSent(tx)) << what;
    EXPECT_EQ(f.is(TxFacts::Refund), isRefund(tx)) << what;
    EXPECT_EQ(f.is(TxFacts::Spending), isSpending(tx)) << what;
    EXPECT_EQ(f.is(TxFacts::Investing), isInvesting(tx)) << what;
    EXPECT_EQ(f.countsInSpending(), countsInSpending(tx)) << what;
    EXPECT_EQ(f.savingsIn(saves), isSavingsIn(tx, accounts)) << what;
    EXPECT_EQ(f.savingsOut(saves), isSavingsOut(tx, accounts)) << what;
    // The amount's whole cents, with the sign of spendAmount.
    const double s = spendAmount(tx);
    EXPECT_EQ(f.spendCents, s > 0 ? amountCents(s) : s < 0 ? -amountCents(s) : 0) << what;
    ++checked;
  }
  EXPECT_EQ(checked, 9 * 7 * 2 * 2 * 3);
}

// The facts read off the ledger columns say what the transaction rules say,
// over the same cases, and the date tests over rows decide as comparing the
// date texts does, for dates with no key (trimmed, not text, missing) and
// dates that are no calendar date.
TEST(FlowFacts, AgreeWithTheTransactionRules) {
  const Json accounts = Json::parse(R"([{"id":"S","type":"save"},{"id":"E","type":"bank"}])");
  const Json dates[] = {Json("2024-05-01"), Json("2024-02-31"), Json(" 2024-05-02"), Json(20240501), Json()};
  JsonArray rows = caseRecords({Json(12.345), Json("7"), Json(), Json(-3.5)}, [&](size_t n) { return dates[n % 5]; });
  rows.push_back(Json("not a record"));
  const Json list = Json::array(std::move(rows));
  dropLedgerColumns();
  const FlowFacts facts(list);
  const AccountMarks saves = facts.accountMarks(saveAccountIds(accounts));
  struct Span {
    const char* from;
    const char* to;
  };
  const Span spans[] = {{"2024-05-01", "2024-05-31"}, {"2024-02-01", "2024-02-31"}, {"2024-03-01", "2024-03-31"},
                        {" 2024-05-01", "2024-05-31"}, {"", "9999"}};
  size_t rowsSeen = 0;
  facts.forEach([&](const FlowRow& r) {
    const Json& tx = list[r.row];
    const std::string what = tx.dump();
    const TxFacts f = txFacts(tx);
    ASSERT_EQ(r.row, rowsSeen++);
    // Rows that are records agree flag for flag; one that is none counts nowhere.
    if (tx.isObject()) {
      EXPECT_EQ(r.flags(), f.flags) << what;
    }
    EXPECT_EQ(r.countsInSpending(), countsInSpending(tx)) << what;
    EXPECT_EQ(r.spendCents(), f.spendCents) << what;
    if (r.is(TxFacts::In | TxFacts::Out)) {
      EXPECT_EQ(r.cents(), f.cents) << what;
    }
    const bool paired = r.is(TxFacts::Paired);
    EXPECT_EQ(paired ? r.is(TxFacts::In) && saves[r.account()] : r.is(TxFacts::SavesUnpaired), isSavingsIn(tx, accounts))
        << what;
    EXPECT_EQ(paired && r.is(TxFacts::Out) && saves[r.account()], isSavingsOut(tx, accounts)) << what;
    EXPECT_EQ(r.date(), f.date) << what;
    for (const Span& s : spans) {
      const DateSpanTest byText(s.from, s.to);
      EXPECT_EQ(RowSpan(s.from, s.to)(r), byText(f)) << what << " " << s.from << " to " << s.to;
      const PeriodFilter period(PeriodRange{s.from, s.to});
      EXPECT_EQ(RowPeriod(period)(r), period(recordText(tx, "date"))) << what << " " << s.from << " to " << s.to;
    }
    EXPECT_EQ(RowPeriod(PeriodFilter(std::nullopt))(r), !recordText(tx, "date").empty()) << what;
    EXPECT_TRUE(RowPeriod(std::optional<PeriodFilter>())(r));
  });
  EXPECT_EQ(rowsSeen, list.size());
}

}  // namespace
}  // namespace tolvar
