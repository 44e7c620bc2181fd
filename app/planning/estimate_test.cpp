/*
 * Pins the exact wording of the estimate marker, first by direct calls and then through call(),
 * which takes an operation's name and its arguments as JSON text. A reply holds either "ok" with
 * the result or "error" with a message, so the last test also covers how missing and mistyped
 * arguments are read.
 */
#include "planning/estimate.hpp"

#include <gtest/gtest.h>

#include "core/ops.hpp"

namespace tolvar {
namespace {

TEST(EstimateMarker, AddsNothingToExactValues) {
  EXPECT_EQ(estimateText("$1,234.00", false), "$1,234.00");
  // The headline flag has no effect on an exact value.
  EXPECT_TRUE(estimateBadge(false, true).isNull());
  EXPECT_EQ(estimatedNoun("$1,200", false), "$1,200");
  EXPECT_EQ(aboutValue("Two years", false), "Two years");
}

TEST(EstimateMarker, MarksEstimatesInEachForm) {
  EXPECT_EQ(estimateText("$1,234.00", true), "Est. $1,234.00");
  EXPECT_EQ(estimateBadge(true), Json::obj({{"text", "Est."}, {"headline", false}}));
  EXPECT_EQ(estimateBadge(true, true), Json::obj({{"text", "Est."}, {"headline", true}}));
  EXPECT_EQ(estimatedNoun("Balance of $1,200", true), "an estimated balance of $1,200");
  EXPECT_EQ(estimatedNoun("$1,200", true), "an estimated $1,200");
  EXPECT_EQ(aboutValue("Two years", true), "about two years");
  // Lowering reaches beyond ASCII: U+00C9 becomes U+00E9, and the rest stays.
  EXPECT_EQ(aboutValue("\u00c9t\u00e9", true), "about \u00e9t\u00e9");
  // Empty text still gets the prefix, trailing space included.
  EXPECT_EQ(aboutValue("", true), "about ");
}

TEST(EstimateMarker, Operations) {
  EXPECT_EQ(call("estimateText", R"({"value":"$5.00","estimated":true})"), R"({"ok":"Est. $5.00"})");
  EXPECT_EQ(call("estimateBadge", R"({"estimated":true,"headline":true})"), R"({"ok":{"text":"Est.","headline":true}})");
  EXPECT_EQ(call("estimateBadge", R"({})"), R"({"ok":null})");
  EXPECT_EQ(call("estimatedNoun", R"({"text":"Saving","estimated":true})"), R"({"ok":"an estimated saving"})");
  EXPECT_EQ(call("aboutValue", R"({"text":"3 years","estimated":false})"), R"({"ok":"3 years"})");
  EXPECT_EQ(call("aboutValue", R"({"text":"3 years","estimated":1})"), R"({"error":"argument estimated must be a boolean"})");
}

}  // namespace
}  // namespace tolvar
