// The registry's two forms of every query and change row: the pure form over
// a given document (or one list of it), and the session form over the state
// store's current document.
#include <gtest/gtest.h>

#include "core/engine_session.hpp"
#include "core/ops.hpp"
#include "core/store_ops.hpp"

namespace tolvar {
namespace {

int gCountRuns = 0;

// Rows of a small made-up subsystem: a count of the transactions and a
// change that drops every transaction of an account.
void registerTestRows() {
  static bool done = false;
  if (done) return;
  done = true;
  static const QueryRow queries[] = {
      {"testCountOver",
       [](const Json& doc, const Json& a) {
         ++gCountRuns;
         double n = 0;
         for (const Json& t : doc.get("transactions").items())
           if (t.get("amount").numberOr(0) > argNumber(a, "over")) ++n;
         return Json(n);
       },
       "transactions"},
  };
  static const ChangeRow changes[] = {
      {"testDropAccount",
       [](const Json& doc, Json a, const ChangeContext&) {
         const std::string& account = argString(a, "account");
         const Json& list = doc.get("transactions");
         JsonArray kept;
         for (const Json& t : list.items())
           if (t.get("account").stringOr("") != account) kept.push_back(t);
         if (kept.size() == list.size()) return doc;
         return doc.with("transactions", Json::array(std::move(kept)));
       },
       "transactions"},
  };
  registerQueries(queries);
  registerChanges(changes);
}

Json answer(std::string_view op, std::string_view args) { return Json::parse(call(op, args)); }

const char* kDoc =
    R"({"transactions":[{"id":"a","account":"x","amount":5},{"id":"b","account":"y","amount":50}],"accounts":[]})";

TEST(OpRows, PureFormsTakeTheDocumentOrItsList) {
  registerTestRows();
  const std::string state = std::string(R"({"over":10,"state":)") + kDoc + "}";
  EXPECT_EQ(answer("testCountOver", state).dump(), R"({"ok":1})");
  EXPECT_EQ(answer("testCountOver", R"({"over":1,"transactions":[{"amount":2},{"amount":3}]})").dump(), R"({"ok":2})");
  EXPECT_EQ(answer("testCountOver", R"({"over":1})").dump(), R"({"error":"missing argument transactions"})");
  EXPECT_EQ(answer("testCountOver", R"({"over":1,"state":[]})").dump(),
            R"({"error":"argument state must be an object"})");

  // A change's pure form answers the next document, or the next list.
  const Json next = answer("testDropAccount", std::string(R"({"account":"x","state":)") + kDoc + "}");
  EXPECT_EQ(next["ok"]["transactions"].dump(), R"([{"id":"b","account":"y","amount":50}])");
  EXPECT_TRUE(next["ok"].has("accounts"));
  EXPECT_EQ(answer("testDropAccount", R"({"account":"y","transactions":[{"account":"y"},{"account":"z"}]})").dump(),
            R"({"ok":[{"account":"z"}]})");
}

TEST(OpRows, SessionQueriesAreKeptWhileTheDocumentIsTheSame) {
  registerTestRows();
  resetSessionStore();
  call("storeLoad", std::string(R"({"today":"2024-05-05","document":)") + kDoc + "}");
  gCountRuns = 0;
  const std::string q = R"({"op":"testCountOver","args":{"over":1}})";
  EXPECT_EQ(answer("storeQuery", q).dump(), R"({"ok":2})");
  EXPECT_EQ(answer("storeQuery", q).dump(), R"({"ok":2})");
  EXPECT_EQ(gCountRuns, 1);
  // Other arguments are another answer.
  EXPECT_EQ(answer("storeQuery", R"({"op":"testCountOver","args":{"over":10}})").dump(), R"({"ok":1})");
  EXPECT_EQ(gCountRuns, 2);

  // A change through the store makes a new document: the query runs again.
  const Json changed =
      answer("storeChange", R"({"op":"testDropAccount","args":{"account":"y"},"now":"2024-05-05T01:00:00.000Z"})");
  EXPECT_TRUE(changed["ok"]["changed"].asBool());
  EXPECT_EQ(answer("storeQuery", q).dump(), R"({"ok":1})");
  EXPECT_EQ(gCountRuns, 3);
  // A change that changes nothing keeps the document, and the answer.
  const Json same =
      answer("storeChange", R"({"op":"testDropAccount","args":{"account":"none"},"now":"2024-05-05T01:00:01.000Z"})");
  EXPECT_FALSE(same["ok"]["changed"].asBool());
  EXPECT_EQ(answer("storeQuery", q).dump(), R"({"ok":1})");
  EXPECT_EQ(gCountRuns, 3);
  // Dropping the caches makes the next answer a cold one.
  call("engineDropCaches", "{}");
  EXPECT_EQ(answer("storeQuery", q).dump(), R"({"ok":1})");
  EXPECT_EQ(gCountRuns, 4);

  EXPECT_EQ(answer("storeQuery", R"({"op":"nope"})").dump(), R"({"error":"unknown query: nope"})");
  EXPECT_EQ(answer("storeQuery", R"({"op":"testCountOver","args":[]})").dump(),
            R"({"error":"argument args must be an object"})");
}

TEST(OpRows, EveryOperationIsRegisteredOnceWithoutAnyStaticStep) {
  // The registry fills itself on first use; the store's own rows are there.
  for (const char* name : {"storeChange", "storeQuery", "formatMoney", "addBank", "bankGroups", "removeRecord"})
    EXPECT_TRUE(hasOp(name)) << name;
  const auto changes = changeNames();
  EXPECT_NE(std::find(changes.begin(), changes.end(), "addBank"), changes.end());
  const auto queries = queryNames();
  EXPECT_NE(std::find(queries.begin(), queries.end(), "bankGroups"), queries.end());
}

TEST(BackupRule, DueOnceADayAndAfterEveryFailedWrite) {
  struct Case {
    const char* args;
    const char* want;
  } cases[] = {
      {R"({"writeOk":true,"last":"2024-05-05","today":"2024-05-05"})", R"({"ok":false})"},
      {R"({"writeOk":true,"last":"2024-05-04","today":"2024-05-05"})", R"({"ok":true})"},
      {R"({"writeOk":true,"last":null,"today":"2024-05-05"})", R"({"ok":true})"},
      {R"({"writeOk":false,"last":"2024-05-05","today":"2024-05-05"})", R"({"ok":true})"},
  };
  for (const Case& c : cases) EXPECT_EQ(answer("backupDue", c.args).dump(), c.want) << c.args;

  const std::string warn = R"("Daily backup keeps failing. Check disk space and folder permissions.")";
  const Case failures[] = {
      {R"({"previous":null})", R"({"ok":{"count":1,"message":null}})"},
      {R"({"previous":"1"})", R"({"ok":{"count":2,"message":null}})"},
      {R"({"previous":"2"})", nullptr},
      {R"({"previous":"junk"})", R"({"ok":{"count":1,"message":null}})"},
      {R"({"previous":"-4"})", R"({"ok":{"count":1,"message":null}})"},
  };
  for (const Case& c : failures) {
    const std::string want = c.want ? c.want : R"({"ok":{"count":3,"message":)" + warn + "}}";
    EXPECT_EQ(answer("backupFailed", c.args).dump(), want) << c.args;
  }
}

}  // namespace
}  // namespace tolvar
