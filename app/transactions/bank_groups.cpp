/*
 * Groups accounts under banks and edits those banks. bankGroups is the shared view: it lists the
 * stored banks, then derives implicit groups for accounts not filed under one, and the name
 * checks, the lookup of typed text and the edits work from that view. Edits leave the given state
 * alone and return a new one, or the same state when the bank or account is not found. Changing an
 * implicit group, or moving an account into it, first turns it into a stored bank. Accounts keep
 * their own copy of the bank's bubble and colour, so updateBank and moveAccountToBank write both
 * sides.
 */
#include "transactions/bank_groups.hpp"

#include <unordered_map>

#include "core/js_text.hpp"
#include "transactions/record_edit.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {

namespace {

// The match is exact, so `code` must already be in capitals. The pointer stays valid because the
// table is static and is not changed after it is built.
const KnownBank* knownByShort(std::string_view code) {
  for (const auto& k : knownBanks())
    if (code == k.shortCode) return &k;
  return nullptr;
}

// Written out because std::isalnum depends on the locale and is undefined for the negative char
// values that UTF-8 bytes can have.
bool isAsciiAlnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string stripPrefix(const std::string& id, std::string_view prefix) {
  return id.compare(0, prefix.size(), prefix) == 0 ? id.substr(prefix.size()) : id;
}

// The result points into `list`, so the list must be held in a variable for as long as the pointer
// is used. With duplicate ids the first record wins.
const Json* findIn(const Json& list, std::string_view id) {
  if (!list.isArray()) return nullptr;
  for (const Json& r : list.items())
    if (r.isObject() && recordText(r, "id") == id) return &r;
  return nullptr;
}

const Json* findGroup(const Json& groups, std::string_view id) { return findIn(groups, id); }

}  // namespace

const std::vector<KnownBank>& knownBanks() {
  static const std::vector<KnownBank> banks = {
      {"CBA", "Commonwealth Bank", "#f0c43c"}, {"ANZ", "ANZ", "#60a5fa"},
      {"NAB", "NAB", "#f87171"},               {"WBC", "Westpac", "#ef4444"},
      {"STG", "St.George", "#fb923c"},         {"UPB", "Up Bank", "#ff7a64"},
      {"ING", "ING", "#f97316"},               {"MQG", "Macquarie", "#94a3b8"},
      {"BWA", "Bankwest", "#facc15"},          {"BOQ", "Bank of Queensland", "#38bdf8"},
      {"BEN", "Bendigo Bank", "#e11d48"},      {"SUN", "Suncorp", "#2dd4bf"},
      {"UBK", "ubank", "#818cf8"},             {"AMEX", "American Express", "#60a5fa"},
      {"CASH", "Cash", "#dcefe2"},
  };
  return banks;
}

// Keeps the first five ASCII letters and digits, in capitals: "Blue River 24" becomes "BLUER".
// Text with none of them gives an empty string, which callers have to handle.
std::string normaliseBubble(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (!isAsciiAlnum(c)) continue;
    out.push_back(c);
    if (out.size() == 5) break;
  }
  return asciiUpper(out);
}

Json bankGroups(const Json& state) {
  const Json& banks = state.get("banks");
  const Json& accounts = state.get("accounts");
  const Json& connections = state.get("apiConnections");

  // For an implicit group the name, bubble and colour stay empty until its accounts have been
  // collected, since they come from the first of them. `connectionId` is filled for implicit
  // groups alone.
  struct Group {
    std::string id, key, name, shortCode, color;
    bool implicit;
    std::string connectionId;
    JsonArray accounts;
  };
  std::vector<Group> groups;
  // The maps hold indexes, not pointers, because `groups` may move its elements as it grows.
  std::unordered_map<std::string, size_t> stored, implicitByKey;
  if (banks.isArray())
    for (const Json& b : banks.items()) {
      const std::string& id = recordText(b, "id");
      // A bank without an id is left out, and of two with the same id the first counts. As the
      // empty id is never stored, an account without a `bankId` cannot match here by accident.
      if (id.empty() || stored.count(id)) continue;
      const std::string& color = recordText(b, "color");
      stored[id] = groups.size();
      groups.push_back({id, stripPrefix(id, "bank:"), recordText(b, "name"), recordText(b, "short"),
                        color.empty() ? kDefaultBankColor : color, false, "", {}});
    }
  if (accounts.isArray())
    for (const Json& a : accounts.items()) {
      if (!a.isObject()) continue;
      // A `bankId` that names no stored bank is not an error: the account falls through to an
      // implicit group.
      if (auto it = stored.find(recordText(a, "bankId")); it != stored.end()) {
        groups[it->second].accounts.push_back(a);
        continue;
      }
      const std::string& conn = recordText(a, "connectionId");
      // The connection decides before the short code, so two connections with the same code stay
      // two groups. The "conn:" and "short:" prefixes keep an id and a code with the same text
      // apart.
      const std::string key = !conn.empty() ? "conn:" + conn : "short:" + accountShortCode(a, "?");
      auto it = implicitByKey.find(key);
      if (it == implicitByKey.end()) {
        it = implicitByKey.emplace(key, groups.size()).first;
        // The id is "bank:" plus the key, so when makeExplicit stores the group under this id,
        // stripPrefix gives back the same key.
        groups.push_back({"bank:" + key, key, "", "", "", true, conn, {}});
      }
      groups[it->second].accounts.push_back(a);
    }

  JsonArray out;
  for (Group& g : groups) {
    if (g.implicit) {
      // An implicit group is created together with its first account, so front() has something to
      // return.
      const Json& first = g.accounts.front();
      g.shortCode = accountShortCode(first, "?");
      const KnownBank* known = knownByShort(g.shortCode);
      std::string label;
      if (!g.connectionId.empty())
        if (const Json* c = findIn(connections, g.connectionId)) label = trimText(recordText(*c, "label"));
      // The name comes from the known bank, then from the connection's label unless that is empty
      // or just "Bank", and last from the first account's own name.
      if (known)
        g.name = known->name;
      else if (!label.empty() && label != "Bank")
        g.name = label;
      else
        g.name = recordText(first, "name");
      const std::string& color = recordText(first, "color");
      g.color = !color.empty() ? color : known ? known->color : kDefaultBankColor;
    }
    // Stored banks come out first in their stored order, then implicit groups in the order their
    // first account appeared. The accounts are moved out here, so `g` must not be read for them
    // afterwards.
    out.push_back(Json::obj({{"id", g.id},
                             {"key", g.key},
                             {"name", g.name},
                             {"short", g.shortCode},
                             {"color", g.color},
                             {"implicit", g.implicit},
                             {"accounts", Json::array(std::move(g.accounts))}}));
  }
  return Json::array(std::move(out));
}

// Returns the first problem found, or nothing. `except` is the id of the bank being edited, so
// that it does not clash with its own name or bubble.
std::optional<FieldMessage> validateBank(const Json& state, std::string_view name, std::string_view shortCode,
                                         std::string_view except) {
  const std::string trimmed = trimText(name);
  if (trimmed.empty()) return FieldMessage{"name", "Enter the bank's name."};
  const std::string bubble = normaliseBubble(shortCode);
  if (bubble.empty()) return FieldMessage{"short", "Choose a bubble for the bank."};
  const std::string key = jsToLowerCase(trimmed);
  // Checks against the grouped view and not just the stored banks, so a name or bubble that an
  // implicit group shows is taken too.
  const Json groups = bankGroups(state);
  for (const Json& g : groups.items()) {
    if (!except.empty() && recordText(g, "id") == except) continue;
    const std::string& groupName = recordText(g, "name");
    if (nameKey(groupName) == key) return FieldMessage{"name", "There is already a bank called \"" + groupName + "\"."};
    if (recordText(g, "short") == bubble)
      return FieldMessage{"short", bubble + " is already the bubble for " + groupName + "."};
  }
  return std::nullopt;
}

// Gives exactly one of three answers: an error for blank text, the id of a group that already
// exists, or the record for a new bank. Existing groups are tried first, so typing a bank the user
// already has does not create it again.
BankResolution resolveBank(const Json& state, std::string_view text) {
  BankResolution out;
  const std::string typed = trimText(text);
  if (typed.empty()) {
    out.error = "Enter the name of the bank or provider.";
    return out;
  }
  const std::string key = jsToLowerCase(typed);
  const KnownBank* known = nullptr;
  // Full name or short code will do, in either case of letters.
  for (const auto& k : knownBanks())
    if (nameKey(k.name) == key || asciiLower(k.shortCode) == key) {
      known = &k;
      break;
    }
  const Json groups = bankGroups(state);
  for (const Json& g : groups.items())
    if (nameKey(recordText(g, "name")) == key) {
      out.id = recordText(g, "id");
      return out;
    }
  // Catches a known bank whose group goes by another name: the short code still leads to it.
  if (known)
    for (const Json& g : groups.items())
      if (recordText(g, "short") == known->shortCode) {
        out.id = recordText(g, "id");
        return out;
      }
  if (known) {
    // The record has no `id`. addBank stores the id it is given, so the caller has to add one
    // first.
    out.bank = Json::obj({{"name", known->name}, {"short", known->shortCode}, {"color", known->color}});
    return out;
  }
  // Initials of two or more words, else the text itself.
  std::string base;
  const std::string spaced = collapseWhiteSpace(typed);
  std::vector<std::string> words;
  for (size_t start = 0, end; start < spaced.size(); start = end + 1) {
    end = spaced.find(' ', start);
    if (end == std::string::npos) end = spaced.size();
    words.push_back(spaced.substr(start, end - start));
  }
  if (words.size() >= 2) {
    for (const std::string& w : words) {
      const std::string reduced = normaliseBubble(w);
      // One initial for each word that has a letter or digit: "Blue & River" gives "BR", as the
      // "&" reduces to nothing.
      if (!reduced.empty()) base.push_back(reduced[0]);
    }
  } else {
    base = typed;
  }
  // Four characters leave room for one digit within the limit of five.
  base = normaliseBubble(base).substr(0, 4);
  if (base.empty()) base = "BANK";
  auto taken = [&](const std::string& bubble) {
    for (const Json& g : groups.items())
      if (recordText(g, "short") == bubble) return true;
    return false;
  };
  std::string bubble = base;
  for (int n = 2; taken(bubble); ++n) {
    const std::string number = std::to_string(n);
    // Longer numbers push out more of the base, so the bubble stays within five characters: a
    // taken "BLUE" becomes "BLUE2", and at 10 it is "BLU10".
    bubble = base.substr(0, 5 - std::min<size_t>(5, number.size())) + number;
  }
  out.bank = Json::obj({{"name", typed}, {"short", bubble}, {"color", kDefaultBankColor}});
  return out;
}

Json bankResolutionJson(const BankResolution& r) {
  if (r.error) return Json::obj({{"error", *r.error}});
  if (r.id) return Json::obj({{"id", *r.id}});
  return Json::obj({{"bank", r.bank}});
}

namespace {

Json banksOf(const Json& state) {
  const Json& b = state.get("banks");
  return b.isArray() ? b : Json::array();
}

// Turns an implicit group into a stored bank whose accounts are filed
// under it; the state itself when the group is stored already or unknown.
Json makeExplicit(const Json& state, std::string_view groupId) {
  // Kept in a variable because `g` points into it.
  const Json groups = bankGroups(state);
  const Json* g = findGroup(groups, groupId);
  if (!g || !g->get("implicit").boolOr(false)) return state;
  Json bank = Json::obj({{"id", g->get("id")}, {"name", g->get("name")}, {"short", g->get("short")},
                         {"color", g->get("color")}});
  // Members are matched by record identity, not by id, so accounts without an id or with a
  // repeated one are filed correctly. This depends on bankGroups passing the account records on
  // unchanged.
  std::unordered_map<const void*, bool> members;
  for (const Json& a : g->get("accounts").items()) members[a.identity()] = true;
  Json accounts = mapItems(state.get("accounts"), [&](const Json& a) {
    return members.count(a.identity()) ? withValue(a, "bankId", Json(std::string(groupId))) : a;
  });
  // Bank and accounts have to change together: without the `bankId` the accounts would form the
  // implicit group again next to the stored bank.
  Json next = state.with("banks", banksOf(state).pushed(bank));
  return next.with("accounts", accounts);
}

}  // namespace

// Appends without looking for a clash in name or bubble; that check is validateBank's. Fields
// other than these four are dropped.
Json addBank(const Json& state, const Json& bank) {
  const std::string& color = recordText(bank, "color");
  Json record = Json::obj({{"id", recordText(bank, "id")},
                           {"name", trimText(recordText(bank, "name"))},
                           {"short", normaliseBubble(recordText(bank, "short"))},
                           {"color", color.empty() ? std::string(kDefaultBankColor) : color}});
  return state.with("banks", banksOf(state).pushed(record));
}

Json updateBank(const Json& state, std::string_view id, const Json& changes) {
  Json next = makeExplicit(state, id);
  const Json banks = banksOf(next);
  const Json* bank = findIn(banks, id);
  if (!bank) return state;
  Json updated = *bank;
  if (changes.has("name")) updated = withValue(updated, "name", Json(trimText(recordText(changes, "name"))));
  if (changes.has("short")) updated = withValue(updated, "short", Json(normaliseBubble(recordText(changes, "short"))));
  // Name and bubble apply when their key is present, whereas an empty colour means no change.
  if (const std::string& c = recordText(changes, "color"); !c.empty()) updated = withValue(updated, "color", Json(c));
  // Compares addresses, so just the record that findIn returned is replaced, even if another has
  // the same id. It must therefore map over the same `banks` list.
  Json newBanks = mapItems(banks, [&](const Json& b) { return &b == bank ? updated : b; });
  if (!newBanks.same(banks)) next = next.with("banks", newBanks);
  const Json& bubble = updated.get("short");
  const Json& color = updated.get("color");
  const Json* accounts = next.find("accounts");
  if (accounts && accounts->isArray()) {
    Json moved = mapItems(*accounts, [&](const Json& a) {
      if (recordText(a, "bankId") != id) return a;
      return withValue(withValue(a, "short", bubble), "color", color);
    });
    // `accounts` points into the old `next` and must not be used after this assignment.
    if (!moved.same(*accounts)) next = next.with("accounts", moved);
  }
  return next;
}

// Removes a stored bank that has no accounts left. While an account is still filed under it the
// state comes back unchanged, with no error, so a caller has to compare if it wants to tell the
// user.
Json removeBank(const Json& state, std::string_view id) {
  const Json* banks = state.find("banks");
  if (!banks || !banks->isArray() || !findIn(*banks, id)) return state;
  const Json& accounts = state.get("accounts");
  if (accounts.isArray())
    for (const Json& a : accounts.items())
      if (recordText(a, "bankId") == id) return state;
  JsonArray kept;
  for (const Json& b : banks->items())
    if (recordText(b, "id") != id) kept.push_back(b);
  return state.with("banks", Json::array(std::move(kept)));
}

Json moveAccountToBank(const Json& state, std::string_view accountId, std::string_view bankId) {
  // Checked before makeExplicit, so an unknown account does not leave a newly stored bank behind.
  if (!findIn(state.get("accounts"), accountId)) return state;
  Json next = makeExplicit(state, bankId);
  const Json* bank = findIn(next.get("banks"), bankId);
  if (!bank) return state;
  Json accounts = mapItems(next.get("accounts"), [&](const Json& a) {
    if (recordText(a, "id") != accountId) return a;
    Json moved = withValue(a, "bankId", Json(std::string(bankId)));
    moved = withValue(moved, "short", bank->get("short"));
    return withValue(moved, "color", bank->get("color"));
  });
  return accounts.same(next.get("accounts")) ? next : next.with("accounts", accounts);
}

// Finds a group with at least one connected account that is the chosen bank or shares its name or
// bubble; null when there is none. The typed name matters when `bankId` matches no group.
Json connectedBankFor(const Json& groups, std::string_view bankId, std::string_view typedName) {
  if (!groups.isArray()) return Json();
  const Json* chosen = findGroup(groups, bankId);
  std::vector<std::string> wanted;
  auto want = [&](const std::string& text) {
    const std::string k = nameKey(text);
    // "?" is the code of accounts that have none. Matching on it would tie unrelated groups
    // together.
    if (!k.empty() && k != "?") wanted.push_back(k);
  };
  if (chosen) {
    want(recordText(*chosen, "short"));
    want(recordText(*chosen, "name"));
  } else {
    want(std::string(typedName));
  }
  for (const Json& g : groups.items()) {
    bool connected = false;
    for (const Json& a : g.get("accounts").items())
      if (recordFlag(a, "connectionId")) connected = true;
    if (!connected) continue;
    // Groups are tried in list order, so an earlier connected group with the same name or bubble
    // is returned before the chosen one is reached.
    if (chosen && recordText(g, "id") == bankId) return g;
    for (const std::string& k : wanted)
      if (nameKey(recordText(g, "short")) == k || nameKey(recordText(g, "name")) == k) return g;
  }
  return Json();
}

std::string connectedBankWarning(std::string_view bankName) {
  return std::string(bankName) +
         " is connected, so its accounts come in through the bank feed. Add one here only if the feed does not "
         "bring it in, or it will be in Tolvar twice.";
}

}  // namespace tolvar
