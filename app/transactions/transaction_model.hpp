// The transaction record: its seven types, the sign rule, where a record
// came from (bank, file, hand), import fingerprints, and the classification
// every total in the program goes through. All functions are pure and never
// fail on incomplete records: a missing field reads as empty, an amount that
// is no number as 0, a type outside the table as having no direction.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/json.hpp"

namespace tolvar {

enum class Direction { None, In, Out };

// "in", "out", or null for none.
Json directionJson(Direction d);

struct TransactionType {
  const char* code;
  const char* label;
  Direction direction;
  const char* defaultCategory;
  const char* help;  // nullptr when the type has no help text
};

// In the order of the type picker.
const std::vector<TransactionType>& transactionTypes();
const TransactionType* findTransactionType(std::string_view code);

// ---- Field reads shared by the transaction and account rules ----------
// The member as text; empty when absent or not text.
const std::string& recordText(const Json& record, std::string_view key);
// JavaScript truthiness of the member.
bool recordFlag(const Json& record, std::string_view key);

// ---- Direction and type ----------------------------------------------
Direction directionOf(const Json& tx);
bool isInflow(const Json& tx);
bool isOutflow(const Json& tx);
int directionSign(const Json& tx);
double signedAmount(const Json& tx);
std::string defaultCategoryFor(std::string_view type);
std::vector<std::string> allowedTypes(const Json& tx);
std::string effectiveType(const Json& tx);

// ---- Provenance --------------------------------------------------------
// "upId:…" or "bankTxId:…", or nothing when the record is not bank-sourced.
std::optional<std::string> providerKey(const Json& tx);
bool isBankSourced(const Json& tx);
bool isImported(const Json& tx);
// The only fields a user may change on a bank-sourced transaction.
const std::vector<std::string>& annotationFields();
bool canDelete(const Json& tx, const Json& accounts, const Json& connections);
extern const char* const kCannotDeleteSyncedMessage;
extern const char* const kBankChangedDirectionMessage;

// The held record itself when the bank's version changes nothing.
Json applyProviderUpdate(const Json& held, const Json& incoming);

struct ProviderRows {
  JsonArray updates;
  JsonArray fresh;
};
ProviderRows splitProviderRows(const Json& held, const Json& incoming);

// ---- Import fingerprints ---------------------------------------------
std::string importFingerprint(const Json& tx);
// Fingerprint rule applied when a held transaction is replaced by a changed
// version: returns `next` itself, or `next` carrying the held fingerprint.
Json keepImportFingerprint(const Json& held, const Json& next);
// The held record itself when `other`'s fingerprint is already remembered.
Json rememberFingerprint(const Json& held, const Json& other);

// Hands each held transaction out at most once to the file rows whose
// fingerprint it was seen under.
class FingerprintPool {
 public:
  explicit FingerprintPool(const Json& heldTransactions);
  // The index (in the held list) of the transaction handed out, if any.
  std::optional<size_t> take(const Json& row);
  // The transactions never handed out, in list order.
  JsonArray left() const;

 private:
  void add(std::string key, size_t index);
  JsonList held_;
  std::vector<bool> taken_;
  // Under each key, the held transactions in list order as a chain of
  // entries (no list a key), and where the next search starts.
  struct Chain {
    size_t first, last, at;
  };
  struct Entry {
    size_t index, next;
  };
  static constexpr size_t kEnd = static_cast<size_t>(-1);
  std::unordered_map<std::string, Chain> byKey_;
  std::vector<Entry> entries_;
};

// ---- Classification -----------------------------------------------------
bool isPaired(const Json& tx);
bool isExternalFlow(const Json& tx);
bool isIncome(const Json& tx);
bool isReceived(const Json& tx);
bool isSent(const Json& tx);
bool isExternalIn(const Json& tx);
bool isExternalOut(const Json& tx);
bool isExpense(const Json& tx);
bool isSpending(const Json& tx);
bool isRefund(const Json& tx);
double spendAmount(const Json& tx);
bool countsInSpending(const Json& tx);
bool isInvesting(const Json& tx);
bool isDeductibleExpense(const Json& tx);
bool isDeductionRefund(const Json& tx);
double netDeductions(const Json& transactions);
std::string deductibleLabel(const Json& tx);
bool isSavingsIn(const Json& tx, const Json& accounts);
std::optional<std::string> savingsInAccount(const Json& tx, const Json& accounts);
bool isSavingsOut(const Json& tx, const Json& accounts);
std::optional<std::string> savingsOutAccount(const Json& tx, const Json& accounts);

// ---- Categories and profiles --------------------------------------------
struct DefaultCategory {
  const char* name;
  const char* emoji;
  const char* color;  // nullptr: none
  const char* profile;
  bool ambiguous;
};
const std::vector<DefaultCategory>& defaultCategories();
const DefaultCategory* findDefaultCategory(std::string_view name);
bool isNonSpendingCategory(std::string_view category);
// Each {name, emoji, color, isDefault}.
Json categoryList(const Json& settings);
// "{category} can be Personal or Contractor. …" for an ambiguous category.
std::optional<std::string> ambiguousCategoryNote(std::string_view category);

inline constexpr const char* kUnassigned = "Unassigned";
Json defaultProfiles();
Json profileList(const Json& settings);
std::string profileOf(const Json& tx);
// "salary", "business", or nothing for "Unassigned". Takes a profile record
// or a profile name.
std::optional<std::string> profileTaxType(const Json& profile);

// ---- Records read from a backup -------------------------------------------
// The repaired record, or null when it cannot be kept; the record itself
// when it needs no repair.
Json sanitiseTransaction(const Json& record);

}  // namespace tolvar
