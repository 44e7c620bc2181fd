#include "planning/memo.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tolvar {
namespace {

TEST(Memoise, ComputesEachArgumentOnce) {
  int calls = 0;
  auto upper = memoise<std::string>([&](const std::string& s) {
    ++calls;
    std::string out = s;
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
  });
  EXPECT_EQ(upper("woolies"), "WOOLIES");
  EXPECT_EQ(upper(std::string("wool") + "ies"), "WOOLIES");  // text is keyed by content
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(upper("coles"), "COLES");
  EXPECT_EQ(calls, 2);
}

TEST(Memoise, EmptiesWhenFull) {
  int calls = 0;
  auto square = memoise<int>([&](const int& n) { return ++calls, n * n; }, 3);
  for (int n : {1, 2, 3}) square(n);
  EXPECT_EQ(square.size(), 3u);
  EXPECT_EQ(square(1), 1);
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(square(4), 16);  // full: emptied, then holds only 4
  EXPECT_EQ(square.size(), 1u);
  EXPECT_EQ(square(1), 1);
  EXPECT_EQ(calls, 5);
}

TEST(Memoise, KeysJsonByIdentity) {
  int calls = 0;
  auto size = memoise<Json>([&](const Json& v) { return ++calls, v.size(); });
  const Json record = Json::obj({{"a", 1}, {"b", 2}});
  EXPECT_EQ(size(record), 2u);
  EXPECT_EQ(size(record), 2u);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(size(Json::obj({{"a", 1}, {"b", 2}})), 2u);  // an equal but distinct record
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(size(Json(5.0)), 0u);
  EXPECT_EQ(size(Json(5.0)), 0u);  // scalars by value
  EXPECT_EQ(calls, 3);
}

TEST(Memoise, HoldsItsKeysSoAddressesAreNotReused) {
  int calls = 0;
  auto first = memoise<Json>([&](const Json& v) { return ++calls, v.get("id").stringOr(""); });
  for (int i = 0; i < 100; ++i) {
    // Each record dies here but for the cache; were its address reused by
    // the next one, the cache would answer the old id.
    const std::string id = "r" + std::to_string(i);
    EXPECT_EQ(first(Json::obj({{"id", id}})), id);
  }
  EXPECT_EQ(calls, 100);
}

}  // namespace
}  // namespace tolvar
