/*
 * Exercises the import from the rows of a file to the changed ledger. The fixture tests build a
 * PreviewInput, turn it into a plan with planImport, and read the plan back through the preview
 * model or carry it out with applyImport. Plain tests cover the notices, column choices and
 * account choices. The session tests go through the string-based call interface instead, where
 * reading, staging, previewing, changing and undoing act on one shared store and so depend on
 * their order.
 */
#include "import/import_preview.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/ops.hpp"
#include "core/store_ops.hpp"
#include "planning/date_display.hpp"
#include "transactions/categorise_merchants.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {
namespace {

// Amounts are positive, and the direction comes from the type alone. The row has no id, provider
// key or import mark, so by default it passes for one typed by hand into acc-1.
Json tx(std::string date, double amount, std::string description, std::string type = "expense",
        std::string account = "acc-1") {
  return Json::obj({{"date", date},
                    {"amount", amount},
                    {"description", description},
                    {"type", type},
                    {"account", account},
                    {"category", ""},
                    {"profile", "Unassigned"}});
}

// The connectionId is what makes up-1 a linked account; acc-1 has none and can receive imported
// rows.
const Json kAccounts = Json::arr({Json::obj({{"id", "acc-1"}, {"name", "Everyday"}}),
                                  Json::obj({{"id", "up-1"}, {"name", "Up Spending"}, {"connectionId", "c-1"}})});

// A missing label gives "(none)", which differs from a line that is present with the value "0", so
// a test can tell the two apart.
std::string summaryValue(const Json& model, std::string_view label) {
  for (const Json& l : model["summary"].items())
    if (l["label"].asString() == label) return l["value"].asString();
  return "(none)";
}

class ImportPreview : public ::testing::Test {
 protected:
  // The date format is a saved setting that outlives a single test. It must be iso before a model
  // is built, because the labels and the date range are compared as text such as 2024-03-04.
  // TearDown sets slash so that iso does not leak into later tests.
  void SetUp() override { saveDateFormat("iso"); }
  void TearDown() override { saveDateFormat("slash"); }
};

TEST_F(ImportPreview, SummaryDuplicatesAndTicks) {
  PreviewInput in;
  in.accounts = kAccounts;
  // Each held row meets one incoming row of the same day and amount, so the descriptions decide
  // the outcome. Coffee shares no word with CAFE 123 SYDNEY, so that pair is only possible and
  // stays ticked. Shell Sydney shares both of its words with SHELL SYDNEY 2041, as the number is
  // dropped, so that row starts unticked.
  in.held = Json::arr({tx("2024-03-04", 4.5, "Coffee"), tx("2024-03-05", 9, "Cinema Sydney").with("importedFrom", "csv"),
                       tx("2024-03-06", 30, "Shell Sydney")});
  in.rows = Json::arr({
      tx("2024-03-04", 4.5, "CAFE 123 SYDNEY"),         // possible, ticked
      tx("2024-03-05", 9, "Cinema Sydney"),             // exact duplicate
      tx("2024-03-06", 30, "SHELL SYDNEY 2041"),        // possible, left out
      tx("2024-03-07", 1000, "Pay", "income"),          // fresh
      tx("2024-03-08", 12, "Up row", "expense", "up-1"),  // a linked account's row
  });
  in.unreadable = 2;
  in.transfers = 1;
  // The plan is kept in a variable because its comparison is used again further down.
  ImportPlan plan = planImport(in);
  Json m = importPreviewModel(in, plan);
  EXPECT_EQ(m["possibleTitle"].asString(), "Possibly already in Tolvar: 2");
  ASSERT_EQ(m["possible"].size(), 2u);
  EXPECT_TRUE(m["possible"][0]["ticked"].asBool());
  EXPECT_FALSE(m["possible"][1]["ticked"].asBool());
  EXPECT_EQ(m["possible"][0]["label"].asString(), "2024-03-04 \u00b7 CAFE 123 SYDNEY");
  EXPECT_EQ(m["possible"][0]["already"].asString(), "Already here: 2024-03-04 \u00b7 Coffee");
  // The row stores 4.5 without a sign; the minus comes from its expense type.
  EXPECT_EQ(m["possible"][0]["amount"].asString(), "-$4.50");
  // The two are the ticked CAFE row and the Pay row. The exact duplicate, the unticked SHELL row
  // and the linked account's row are left out.
  EXPECT_EQ(summaryValue(m, "To import"), "2");
  EXPECT_EQ(summaryValue(m, "Already in Tolvar (skipped)"), "1");
  EXPECT_EQ(summaryValue(m, "From an account your bank fills (not imported)"), "1");
  EXPECT_EQ(summaryValue(m, "Unreadable rows"), "2");
  EXPECT_EQ(summaryValue(m, "Transfers between your accounts (not imported)"), "1");
  // The range covers only the rows to be imported, so it ends on the 7th although the linked
  // account's row is dated the 8th.
  EXPECT_EQ(summaryValue(m, "Date range"), "2024-03-04 to 2024-03-07");
  EXPECT_EQ(summaryValue(m, "In"), "$1,000.00");
  EXPECT_EQ(summaryValue(m, "Out"), "$4.50");
  EXPECT_EQ(m["importLabel"].asString(), "Import 2");
  EXPECT_EQ(m["firstFew"].size(), 2u);

  // Ticking the left-out row and unticking the other.
  in.ticks = {{0, false}, {1, true}};
  // Ticks are keyed by position in the possible list, not by row number in the file. The held and
  // incoming rows have not changed since the first plan, so its comparison still fits and can be
  // passed in. The import is now SHELL and Pay, which gives $30.00 out and a range starting on the
  // 6th.
  m = importPreviewModel(in, planImport(in, &plan.comparison));
  EXPECT_EQ(summaryValue(m, "Out"), "$30.00");
  EXPECT_EQ(summaryValue(m, "Date range"), "2024-03-06 to 2024-03-07");
}

TEST_F(ImportPreview, NothingNewAndTheElsewhereNote) {
  PreviewInput in;
  in.accounts = kAccounts;
  // The four pairs agree in date, amount and direction but sit in different accounts, so they are
  // not duplicates of each other. "Cafe 1" and "CAFE" share one word of two, and any shared word
  // is enough for the check on other accounts. Four matches out of four also meet its minimum of
  // three and its half share.
  JsonArray held, rows;
  for (int d = 1; d <= 4; ++d) {
    const std::string date = "2024-03-0" + std::to_string(d);
    held.push_back(tx(date, 5.0 * d, "Cafe " + std::to_string(d), "expense", "up-1").with("upId", "u" + std::to_string(d)));
    rows.push_back(tx(date, 5.0 * d, "CAFE"));
  }
  in.held = Json::array(held);
  in.rows = Json::array(rows);
  Json m = importPreviewModel(in, planImport(in));
  ASSERT_EQ(m["notes"].size(), 1u);
  EXPECT_EQ(m["notes"][0].asString(),
            "4 of these are already in Up Spending. Your bank fills that account by itself, so importing them here "
            "would count them twice.");
  // Everything already held: nothing to import.
  in.held = in.rows;
  // With the held rows now all in acc-1, nothing is left in Up Spending to match, so the note
  // about the skipped lines takes the first place.
  in.linesAbove = 3;
  m = importPreviewModel(in, planImport(in));
  EXPECT_EQ(summaryValue(m, "To import"), "0");
  EXPECT_EQ(m["importLabel"].asString(), "Import");
  EXPECT_FALSE(m["canImport"].asBool());
  EXPECT_EQ(m["notes"][0].asString(), "The 3 lines above the column headings were left out.");
}

// The import itself: a left-out possible duplicate is remembered on its match
// (so the same file again finds it exact), the merchant memory categorises the
// new rows, the toast counts the rows skipped, and the transfer review is asked
// for only when a new row pairs with a held one.
TEST_F(ImportPreview, ImportRemembersLeftOutRowsUsesTheMemoryAndAsksForTheTransferReview) {
  const Json accounts =
      Json::arr({Json::obj({{"id", "acc-1"}, {"name", "Everyday"}}), Json::obj({{"id", "sav-1"}, {"name", "Savings"}})});
  // Same day and amount as the outgoing TRANSFER TO SAVINGS row but in the other direction and
  // another account, which lets the two form a transfer pair.
  const Json savings = tx("2024-03-07", 200, "Transfer from Everyday", "income", "sav-1").with("id", "h2");
  const Json shell = tx("2024-03-06", 30, "Shell Sydney").with("id", "h1");
  // What the memory holds after the user filed this shop under Groceries.
  const Json memory = Json::obj(
      {{merchantKey("WOOLWORTHS 1234 NEWTOWN"), Json::parse(R"({"category":"Groceries","name":null,"by":"user"})")}});
  PreviewInput in;
  in.accounts = accounts;
  in.rows = Json::arr({
      tx("2024-03-06", 30, "SHELL SYDNEY 2041"),       // possible, same day and a word in common: left out
      tx("2024-03-07", 200, "TRANSFER TO SAVINGS"),    // fresh; pairs with the savings deposit
      tx("2024-03-08", 80, "WOOLWORTHS 1234 NEWTOWN"),  // fresh; the memory knows it
  });
  // The bytes are all alike, so the later check that two new ids differ cannot pass through lucky
  // random data.
  const std::vector<uint8_t> random(64, 7);
  ImportRequest req;
  req.account = "acc-1";

  // The two passes differ only in the savings deposit, so a change in reviewTransfers can come
  // from nothing else.
  for (const bool withSavings : {true, false}) {
    SCOPED_TRACE(withSavings ? "the savings deposit held" : "no savings deposit");
    const Json held = withSavings ? Json::arr({shell, savings}) : Json::arr({shell});
    in.held = held;
    const Json state = Json::obj({{"accounts", accounts}, {"transactions", held}, {"merchantCategories", memory}});
    const ImportPlan plan = planImport(in);
    ASSERT_EQ(plan.leftOut.size(), 1u);
    const ImportOutcome out = applyImport(state, in, plan, req, 1.7e12, random);
    ASSERT_EQ(out.error, "");
    EXPECT_EQ(out.toast, "Imported 2 transactions \u00b7 skipped 1 already present");
    EXPECT_EQ(out.reviewTransfers, withSavings);
    const Json list = out.state["transactions"];
    // Only the two fresh rows are added. With the deposit held that makes four rows in all, and
    // without it three.
    ASSERT_EQ(list.size(), held.size() + 2);
    EXPECT_EQ(list[0]["description"].asString(), "TRANSFER TO SAVINGS");  // new rows first
    // The new rows keep the order of the file, so index 1 is the WOOLWORTHS row, whose category
    // comes from the memory.
    EXPECT_EQ(list[1]["category"].asString(), "Groceries");
    EXPECT_EQ(list[1]["categorySource"].asString(), "merchant");
    EXPECT_EQ(list[1]["importedFrom"].asString(), "csv");
    EXPECT_NE(list[0]["id"].asString(), list[1]["id"].asString());

    // The same file again: all three are exact duplicates now.
    PreviewInput again = in;
    // The held rows now include the updated SHELL match, so the row left out the first time counts
    // as exact and is not offered again.
    again.held = list;
    const ImportPlan second = planImport(again);
    EXPECT_EQ(second.comparison.exact, 3u);
    EXPECT_TRUE(second.toImport.empty());
  }
}

TEST(ImportTexts, ToastNoticesAndColumnOptions) {
  // The skipped part is dropped when the count is zero, and one row takes the singular.
  EXPECT_EQ(importedToast(1, 0), "Imported 1 transaction");
  EXPECT_EQ(importedToast(1200, 3), "Imported 1,200 transactions \u00b7 skipped 3 already present");
  EXPECT_EQ(missingRolesNotice({"date", "amount"}), "Couldn't identify: date, amount. Map the columns below.");
  EXPECT_EQ(readErrorNotice(""), "Could not read that file: it is not a CSV Tolvar can read.");
  // Values count columns from 0 while labels count from 1, and -1 stands for no column. The blank
  // second heading and the fourth column, which has no heading at all, both fall back to "Column"
  // and their number.
  const Json opts = columnOptions({"Date", " ", "Amount"}, 4);
  EXPECT_EQ(opts.dump(), Json::parse(R"([{"value":-1,"label":"None"},{"value":0,"label":"1. Date"},)"
                                     R"({"value":1,"label":"Column 2"},{"value":2,"label":"3. Amount"},)"
                                     R"({"value":3,"label":"Column 4"}])")
                             .dump());
}

TEST(ImportChoices, AccountsAndProfiles) {
  const Json state = Json::obj({{"accounts", kAccounts}, {"customProfiles", Json::arr({Json::obj({{"name", "Personal"}})})}});
  const Json c = importChoices(state);
  ASSERT_EQ(c["accounts"].size(), 1u);  // the linked account is not offered
  EXPECT_EQ(c["account"].asString(), "acc-1");
  EXPECT_EQ(c["profile"].asString(), "Personal");  // the only profile
  // An empty document has no account to offer, so the choice falls to creating a new one.
  EXPECT_EQ(importChoices(Json::obj({}))["account"].asString(), "new");
  EXPECT_EQ(importChoices(Json::obj({}))["profile"].asString(), "Unassigned");
}

// Writes each byte of the file as the UTF-8 form of the character with that number, which is what
// bytesArg undoes. Byte 0xE9 becomes 0xC3 0xA9, for example. The file is opened as binary so that
// line endings arrive unchanged.
std::string fixtureLatin1(const std::string& name) {
  std::ifstream in(std::string(TOLVAR_FIXTURES) + "/csv/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  std::string out;
  for (unsigned char c : s.str()) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// Arguments and answers pass as JSON text. Only an error at the top level fails here; an error
// field inside the ok value, such as the one importLastOutcome can give, is returned to the test.
Json ok(std::string_view op, const Json& args) {
  const Json answer = Json::parse(call(op, args.dump()));
  EXPECT_FALSE(answer.has("error")) << op << ": " << answer.dump();
  return answer["ok"];
}

// The dialog's road through the engine: the worker's file work, the rows
// staged in the main engine, the preview, the import as one change, undo,
// and the same file again.
TEST(ImportSession, ImportUndoAndImportAgain) {
  resetSessionStore();
  ok("storeLoad", Json::obj({{"document", Json::obj({{"schemaVersion", 6}})}, {"today", "2024-12-01"}}));
  const Json read = ok("csvReadFile", Json::obj({{"bytesLatin1", fixtureLatin1("cp1252.csv")}, {"today", "2024-12-01"}}));
  EXPECT_TRUE(read["notice"].isNull());
  // The arguments carry no bytes, so csvFileRows works from the file that csvReadFile has already
  // read. The heading flag and column map come from that same answer, which keeps both steps in
  // agreement.
  const Json rowArgs = Json::obj({{"hasHeader", read["hasHeader"]},
                                  {"columnMap", read["columnMap"]},
                                  {"account", "new-acc"},
                                  {"accounts", Json::array()},
                                  {"today", "2024-12-01"}});
  auto stageAndPreview = [&] {
    const Json rows = ok("csvFileRows", rowArgs);
    const Json staged = ok("importStage", Json::obj({{"slice", rows}}));
    return ok("storeQuery", Json::obj({{"op", "importStagedPreview"}, {"args", Json::obj({{"stage", staged["stage"]}})}}));
  };
  Json preview = stageAndPreview();
  EXPECT_EQ(preview["importLabel"].asString(), "Import 2");
  const Json stamp = Json::obj({{"now", "2024-12-01T01:02:03.000Z"}, {"today", "2024-12-01"}, {"random", Json::arr({1, 2, 3})}});
  // The undo step has to be recorded before the change, as it is the state storeUndo goes back to.
  ok("storePushUndo", Json::obj({}));
  // The new account's name has spaces at both ends, and the stored name is checked without them.
  const Json changed = ok("storeChange", stamp.with("op", "importStatement")
                                             .with("args", Json::obj({{"account", "new-acc"}, {"newAccountName", " Everyday "}})));
  EXPECT_TRUE(changed["changed"].asBool());
  const Json outcome = ok("importLastOutcome", Json::obj({}));
  EXPECT_EQ(outcome["toast"].asString(), "Imported 2 transactions");
  EXPECT_EQ(outcome["newIds"].size(), 2u);
  const Json state = ok("storeState", Json::obj({}));
  ASSERT_EQ(state["transactions"].size(), 2u);
  EXPECT_EQ(state["transactions"][0]["importedFrom"].asString(), "csv");
  EXPECT_EQ(state["transactions"][0]["id"], outcome["newIds"][0]);
  EXPECT_EQ(state["accounts"][0]["name"].asString(), "Everyday");

  // The same file again: every row already present.
  preview = stageAndPreview();
  EXPECT_EQ(summaryValue(preview, "Already in Tolvar (skipped)"), "2");
  EXPECT_FALSE(preview["canImport"].asBool());
  // A refused import is not an error of storeChange itself; the reason is found in the last
  // outcome.
  ok("storeChange", stamp.with("op", "importStatement").with("args", Json::obj({{"account", "new-acc"}})));
  EXPECT_EQ(ok("importLastOutcome", Json::obj({}))["error"].asString(), "There is nothing new to import.");

  // No undo step was recorded before the refused import, so a single undo goes back past the
  // successful one to the empty ledger.
  ok("storeUndo", Json::obj({{"now", "2024-12-01T01:02:04.000Z"}}));
  EXPECT_EQ(ok("storeState", Json::obj({}))["transactions"].size(), 0u);
  resetSessionStore();
}

TEST(ImportSession, UnreadableFiles) {
  // The length is given because the text holds null characters; without it the string would end
  // after %PDF-1.7.
  EXPECT_EQ(ok("csvReadFile", Json::obj({{"bytesLatin1", std::string("%PDF-1.7\0\0\0binary", 18)}, {"today", "2024-12-01"}}))
                ["notice"].asString(),
            notCsvNotice());
  EXPECT_EQ(ok("csvReadFile", Json::obj({{"bytesLatin1", "Date,Description,Amount\n"}, {"today", "2024-12-01"}}))
                ["notice"].asString(),
            "No data rows found.");
  EXPECT_EQ(ok("csvReadFile", Json::obj({{"bytesLatin1", "hello,there\nfriend,again\n"}, {"today", "2024-12-01"}}))
                ["notice"].asString(),
            "Couldn't identify: date, amount. Map the columns below.");
}

}  // namespace
}  // namespace tolvar
