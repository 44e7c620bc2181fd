// The account record: names and bubbles, the references transactions,
// holdings and pledges hold to accounts, the starting balance form, and the
// accounts bank connections make.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace tolvar {

// The colours new accounts take in turn.
const std::vector<std::string>& accountPalette();
// The colour the next new account takes: by the number of accounts held.
std::string nextAccountColor(const Json& accounts);

bool isLinkedAccount(const Json& account);
bool isSpendableAccount(const Json& account);
Json unlinkedAccounts(const Json& accounts);
Json saveTypeAccounts(const Json& state);
bool looksLikeSavings(const std::vector<std::string>& texts);
std::string accountTypeHelp(std::string_view type);

// The account's bubble: `short`, else the name's ASCII letters and digits
// (five at most, upper-cased), else `fallback`.
std::string accountShortCode(const Json& account, std::string_view fallback);
std::string accountLabel(const Json& accounts, const Json& id);
std::string accountDisplayName(const Json& accounts, const Json& id);
bool touchesAccount(const Json& tx, std::string_view id);

// Applies `fn` to every account reference that is present (transactions'
// `account`, `fromAccount`, `toAccount`; holdings' `account`; pledges'
// `from`, `goal`). Records and collections that do not change are kept.
using AccountRefFn = std::function<Json(const Json& ref)>;
Json remapAccountRefs(const Json& state, const AccountRefFn& fn);
// References that hold the name of exactly one account become its id.
Json resolveAccountNames(const Json& state);

struct AccountMerge {
  JsonArray added;
  Json idMap = Json::object();  // incoming id -> held id
};
AccountMerge mergeAccountLists(const Json& held, const Json& incoming);
Json accountNamesForExport(const Json& transactions, const Json& accounts);

// A validation message and the form field it belongs to.
struct FieldMessage {
  std::string field;
  std::string message;
  bool missing = false;  // the field is required and empty
};
Json fieldMessageJson(const FieldMessage& m);

// `except`: the id of the account being edited. `siblings`: the accounts of
// the chosen bank group, when the name need only be unique there.
std::optional<FieldMessage> validateAccountName(const Json& state, std::string_view name,
                                                std::string_view except = {}, const Json* siblings = nullptr);

struct StartingBalance {
  std::optional<FieldMessage> error;
  double balance = 0;
  std::optional<std::string> balanceDate;
};
Json startingBalanceJson(const StartingBalance& b);
StartingBalance parseStartingBalance(std::string_view balanceText, std::string_view dateText, std::string_view today,
                                     bool required);
// `edited` carries the form's texts as `balanceText` and `dateText`.
StartingBalance startingBalanceFor(const Json& old, const Json& edited, std::string_view today);

struct NewAccount {
  std::string id;
  std::string name;
  std::string type = "bank";
  Json connectionId;  // null when none
};
Json newAccountRecord(const Json& accounts, const NewAccount& spec);
// The account the connection fills, or a new one named after it.
Json accountForConnection(const Json& state, const Json& connection, std::string_view newId);
// The connection to remove along with this account, or null.
Json connectionRemovedWith(const Json& state, const Json& account);

// Account kinds offered to the user: {id, label, type, kind}.
Json accountKinds();
std::string kindOf(const Json& account);  // "debit", "credit", "savings" or "investing"
Json kindFields(std::string_view kind);   // {type, kind}

}  // namespace tolvar
