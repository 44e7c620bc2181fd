// Bank groups: the banks accounts are shown under. Stored banks come from
// the `banks` setting; other accounts are grouped by their connection or
// their bubble until the user edits such a group, which then becomes stored.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "transactions/account_model.hpp"

namespace tolvar {

struct KnownBank {
  const char* shortCode;
  const char* name;
  const char* color;
};
const std::vector<KnownBank>& knownBanks();
inline constexpr const char* kDefaultBankColor = "#94a3b8";

// ASCII letters and digits only, five at most, upper-cased.
std::string normaliseBubble(std::string_view text);

// Each {id, key, name, short, color, implicit, accounts}: stored banks first,
// then implicit groups in order of first appearance.
Json bankGroups(const Json& state);
std::optional<FieldMessage> validateBank(const Json& state, std::string_view name, std::string_view shortCode,
                                         std::string_view except = {});

struct BankResolution {
  std::optional<std::string> error;
  std::optional<std::string> id;  // an existing group
  Json bank;                      // else a proposed new bank {name, short, color}
};
BankResolution resolveBank(const Json& state, std::string_view text);
Json bankResolutionJson(const BankResolution& r);

Json addBank(const Json& state, const Json& bank);
// `changes` may hold `name`, `short` and `color`.
Json updateBank(const Json& state, std::string_view id, const Json& changes);
Json removeBank(const Json& state, std::string_view id);
Json moveAccountToBank(const Json& state, std::string_view accountId, std::string_view bankId);
// The connected group the chosen (or typed) bank is, or null.
Json connectedBankFor(const Json& groups, std::string_view bankId, std::string_view typedName);
std::string connectedBankWarning(std::string_view bankName);

}  // namespace tolvar
