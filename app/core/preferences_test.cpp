/*
 * Exercises the merge, replace and removal rules of the preference copy, through the C++ functions
 * and then through the JSON operations. The copy is shared by the whole process, so the fixture
 * empties it before and after each test.
 */
#include "core/preferences.hpp"

#include <gtest/gtest.h>

#include "core/ops.hpp"

namespace tolvar {
namespace {

class PreferencesTest : public testing::Test {
 protected:
  void SetUp() override { setPreferences(Json::object(), true); }
  void TearDown() override { setPreferences(Json::object(), true); }
};

TEST_F(PreferencesTest, MergesSetsAndRemovesKeys) {
  EXPECT_TRUE(preference("tolvar_date_format").isNull());
  setPreferences(Json::obj({{"tolvar_date_format", "dmy"}, {"tolvar_theme", "dark"}}));
  EXPECT_EQ(preference("tolvar_date_format"), Json("dmy"));
  setPreferences(Json::obj({{"tolvar_theme", nullptr}}));
  EXPECT_TRUE(preference("tolvar_theme").isNull());
  EXPECT_EQ(preferences(), Json::obj({{"tolvar_date_format", "dmy"}}));
}

TEST_F(PreferencesTest, ReplaceDropsWhatIsNotGiven) {
  setPreferences(Json::obj({{"a", "1"}, {"b", "2"}}));
  // Under replace, the null for c must leave no entry at all, and a must go because it is not
  // named.
  setPreferences(Json::obj({{"b", "3"}, {"c", nullptr}}), true);
  EXPECT_EQ(preferences(), Json::obj({{"b", "3"}}));
}

TEST_F(PreferencesTest, AnUnchangedValueKeepsTheSameObject) {
  setPreferences(Json::obj({{"a", "1"}}));
  const Json before = preferences();
  // Parsing separate text builds a new but equal object, so same() can tell an untouched copy from
  // a rebuilt one, which == could not.
  setPreferences(Json::parse(R"({"a":"1"})"));
  EXPECT_TRUE(preferences().same(before));
  setPreferences(Json::parse(R"({"a":"1"})"), true);
  EXPECT_TRUE(preferences().same(before));
  setPreferences(Json::obj({{"a", "2"}}));
  EXPECT_FALSE(preferences().same(before));
}

TEST_F(PreferencesTest, OperationsSetAndReadThem) {
  EXPECT_EQ(call("setPreferences", R"({"values":{"tolvar_date_format":"iso"}})"),
            R"({"ok":{"tolvar_date_format":"iso"}})");
  EXPECT_EQ(call("getPreferences", "{}"), R"({"ok":{"tolvar_date_format":"iso"}})");
  EXPECT_EQ(call("setPreferences", R"({"values":"iso"})"), R"({"error":"argument values must be an object"})");
  // An empty object clears the copy only because of replace; merged, it would change nothing.
  EXPECT_EQ(call("setPreferences", R"({"values":{},"replace":true})"), R"({"ok":{}})");
}

}  // namespace
}  // namespace tolvar
