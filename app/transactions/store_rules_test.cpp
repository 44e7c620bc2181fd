// The state store applies two of the transaction rules at fixed points: the
// fingerprint-keeping rule while stamping changed transactions, and the
// account-name resolution on every merge.
#include <gtest/gtest.h>

#include "core/state_store.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {
namespace {

Json J(std::string_view text) { return Json::parse(text); }

ChangeContext at(const char* now) { return ChangeContext{now, "2024-05-05", std::vector<uint8_t>(64, 7)}; }

const char* kImported =
    R"({"id":"t1","importedFrom":"csv","account":"acc","type":"expense","date":"2024-05-01","amount":12.3,)"
    R"("description":"Coles  Bondi","updatedAt":"2024-05-01T00:00:00.000Z"})";

Json documentWith(const Json& tx) {
  return J(R"({"schemaVersion":6,"transactions":[],"accounts":[{"id":"acc","name":"Everyday"}]})")
      .with("transactions", Json::arr({tx}));
}

TEST(StoreRules, StampingAnEditedImportKeepsItsFingerprint) {
  const Json held = J(kImported);
  const Json current = documentWith(held);
  const Json edited = current.with("transactions", Json::arr({held.with("amount", Json(13))}));
  const Json stamped = stampChange(current, edited, at("2024-05-05T01:02:03.000Z"));
  const Json& tx = stamped["transactions"][size_t{0}];
  ASSERT_TRUE(tx["importedAs"].isArray());
  EXPECT_EQ(tx["importedAs"].dump(), Json::arr({importFingerprint(held)}).dump());
  EXPECT_EQ(tx["updatedAt"].asString(), "2024-05-05T01:02:03.000Z");
  // Importing the same file again recognises the row.
  FingerprintPool pool(stamped["transactions"]);
  EXPECT_TRUE(pool.take(held.without("id")).has_value());

  // A new category leaves the fingerprint as it was: nothing is added.
  const Json recategorised = current.with("transactions", Json::arr({held.with("category", Json("Groceries"))}));
  EXPECT_FALSE(stampChange(current, recategorised, at("2024-05-05T01:02:03.000Z"))["transactions"][size_t{0}].has(
      "importedAs"));
}

TEST(StoreRules, MergeResolvesAccountNames) {
  const Json local = documentWith(J(R"({"id":"t1","account":"acc","updatedAt":"2024-05-01T00:00:00.000Z"})"));
  const Json remote =
      documentWith(J(R"({"id":"t2","account":"Everyday","type":"expense","updatedAt":"2024-05-02T00:00:00.000Z"})"));
  const MergeResult merged = mergeDocuments(local, remote, "2024-05-05T00:00:00.000Z");
  bool found = false;
  for (const Json& tx : merged.state["transactions"].items())
    if (tx["id"].asString() == "t2") {
      found = true;
      EXPECT_EQ(tx["account"].asString(), "acc");
    }
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace tolvar
