// The merchant memory (settings `merchantCategories`: merchant key ->
// {category, name, by}) and what it decides: refunds, the type of imported
// money, which transactions still need a category, and the categories that
// flow onto new rows. Also the user's display aliases (settings `merchants`).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace tolvar {

class LedgerColumns;

// "user" entries with a category are the only ones ever applied.
std::optional<std::string> rememberedCategory(const Json& memory, std::string_view key);
std::optional<std::string> rememberedRefundCategory(std::string_view description, const Json& memory);
bool hasRefundWords(std::string_view description);
bool looksLikeRefund(std::string_view description, const Json& memory);
std::string stripRefundWords(std::string_view name);

std::string guessInType(std::string_view description, const Json& memory);
std::string guessOutType(std::string_view description);

// No category, or one an importer or an older automatic source set.
bool hasAutomaticCategory(const Json& tx);
bool needsCategory(const Json& tx, const Json& memory);
struct UncategorisedCount {
  size_t merchants = 0;  // distinct type + merchant key
  size_t rows = 0;
};
UncategorisedCount uncategorisedCount(const Json& transactions, const Json& memory);
// The same count read from a list's ledger columns (types, pair ids,
// categories and their sources, merchant keys), for views that hold them.
UncategorisedCount uncategorisedCount(const LedgerColumns& columns, const Json& memory);
Json uncategorisedCountJson(const UncategorisedCount& c);

// The given transactions with `category` and `categorySource` "merchant";
// the list itself when none changes.
Json setCategory(const Json& transactions, const Json& ids, std::string_view category);
// The memory with the user's choice for the key (keeping the entry's name).
Json teachMerchant(const Json& memory, std::string_view key, std::string_view category);
Json applyMerchantMemory(const Json& transactions, const Json& memory, const Json& categoryNames);

// The display name through the aliases: the alias of the first raw text (in
// stored order) the description contains, ignoring case; else the description.
std::string displayName(const Json& aliases, std::string_view description);
// The aliases of settings `merchants` with each raw text lower-cased once,
// for naming many descriptions by the rule of displayName.
class MerchantAliases {
 public:
  explicit MerchantAliases(const Json& aliases);
  bool empty() const { return entries_.empty(); }
  // The alias of the first raw text the description contains, given the
  // description lower-cased; nullptr when none does.
  const std::string* aliasFor(std::string_view loweredDescription) const;

 private:
  std::vector<std::pair<std::string, std::string>> entries_;  // raw text lower-cased, alias
};
// The aliases with `raw` shown as `alias`, both trimmed; a raw text already
// present keeps its place and takes the new alias. The aliases themselves
// when either text is empty or nothing changes.
Json withMerchantAlias(const Json& aliases, std::string_view raw, std::string_view alias);

}  // namespace tolvar
