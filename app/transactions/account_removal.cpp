/*
 * Removes accounts, bank connections and stray account names from the app state, and folds older
 * savings goals into accounts. A removal has two stages: makePlan gives each transaction a role by
 * its index and planJson writes that out as ids, then applyAccountRemoval builds a new state from
 * the plan and records tombstones. The plan has to come from the state it is applied to, so
 * multi-account removals plan and apply one account at a time. The summaries run the same planning
 * stage and count its result without applying it. State passed in is left as it was, and the
 * callers receive a new value.
 */
#include "transactions/account_removal.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "core/js_text.hpp"
#include "core/state_document.hpp"
#include "planning/dates.hpp"
#include "planning/money.hpp"
#include "transactions/account_model.hpp"
#include "transactions/balances.hpp"
#include "transactions/record_edit.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar {

namespace {

// itemsOf returns a reference, so the empty list it falls back on for a missing or non-array value
// has to outlive the call.
const JsonList kNoItems;
const JsonList& itemsOf(const Json& list) { return list.isArray() ? list.items() : kNoItems; }
const Json& collectionOf(const Json& state, std::string_view c) { return state.get(c); }

// Amounts are summed in whole cents and turned into dollars when stored: 1234 becomes 12.34.
double dollars(int64_t cents) { return static_cast<double>(cents) / 100; }

// The result points into `state`, so it must not be used once that value is replaced. An empty id
// finds nothing, even if some record has an empty id.
const Json* accountWithId(const Json& state, std::string_view id) {
  if (id.empty()) return nullptr;
  for (const Json& a : itemsOf(collectionOf(state, "accounts")))
    if (recordText(a, "id") == id) return &a;
  return nullptr;
}

const Json* connectionWithId(const Json& state, std::string_view id) {
  if (id.empty()) return nullptr;
  for (const Json& c : itemsOf(state.get("apiConnections")))
    if (recordText(c, "id") == id) return &c;
  return nullptr;
}

// The prefix is 8 characters long, so the size test rejects a bare "receipt:" with nothing after
// it.
bool isReceiptRef(const Json& value) {
  return value.isString() && value.asString().rfind("receipt:", 0) == 0 && value.asString().size() > 8;
}

Json idList(const std::vector<std::string>& ids) {
  JsonArray out;
  out.reserve(ids.size());
  for (const auto& id : ids) out.emplace_back(id);
  return Json::array(std::move(out));
}

// What a removal does, by transaction index.
struct Plan {
  std::string reference;
  // With this set, rows that did not come from the bank become Kept instead of Delete.
  bool keeping = false;
  bool goal = false;
  // A row has one role. Kept rows stay but have the removed reference replaced by kUnassigned;
  // Detach rows stay but lose their `toAccount`.
  enum Role : uint8_t { None, Delete, Kept, Detach };
  // Runs parallel to the state's transactions, as does `unlink`. Unlinking is stored apart from
  // the role because a Kept or Detach row can need it as well.
  std::vector<Role> role;
  std::vector<bool> unlink;
  // The rows that replace a move from the removed goal to another goal. An entry here forces the
  // original row to be deleted.
  std::unordered_map<size_t, JsonArray> handOvers;
  std::unordered_map<size_t, JsonMembers> patches;
  // Rows to add after the deletions. They reuse the id of the row they came from, which affects
  // how tombstones are filtered later.
  JsonArray survivors;
  std::vector<std::string> holdings;
  std::vector<std::string> receipts;
};

// The goal-removal patches and hand-overs for goal `goalId`.
void planGoalRemoval(const Json& state, std::string_view goalId, Plan& plan) {
  const Json& accounts = collectionOf(state, "accounts");
  const Json& transactions = collectionOf(state, "transactions");
  const JsonList& txs = itemsOf(transactions);
  // Each move carries the index of its transaction and the parts, by source account, that the
  // money was made of.
  const SetAsidePots pots = computeSetAsidePots(accounts, transactions);

  // 1. What the goal spent, by source; moves on to other goals are handed over.
  std::map<std::string, int64_t> spent;
  for (const GoalMove& m : pots.moves) {
    if (m.from != goalId) continue;
    // No destination goal means the money really left the pots, so it counts as spent against the
    // accounts it first came from.
    if (m.to.empty()) {
      for (const PotPart& p : m.parts) spent[p.source] += p.cents;
      continue;
    }
    const Json& tx = txs[m.tx];
    const std::string& id = recordText(tx, "id");
    JsonArray pieces;
    int64_t covered = 0;
    // The first piece keeps the transaction's id and later ones get a number: "t1", "t1-2",
    // "t1-3". The id is worked out before the piece is pushed, so the list's size is still the
    // number of earlier pieces.
    auto pieceId = [&]() { return pieces.empty() ? id : id + "-" + std::to_string(pieces.size() + 1); };
    for (const PotPart& p : m.parts) {
      covered += p.cents;
      // Each part becomes a set-aside straight from its source account into the other goal, which
      // takes the removed goal out of the chain.
      pieces.push_back(tx.without("movedOut").without("transferPairId").without("transferPairMode")
                           .with("id", pieceId())
                           .with("type", "transfer")
                           .with("category", "Transfer")
                           .with("deductible", false)
                           .with("account", p.source)
                           .with("fromAccount", p.source)
                           .with("toAccount", m.to)
                           .with("amount", dollars(p.cents))
                           .with("setAside", true));
    }
    const int64_t whole = txCents(tx);
    // The parts may not add up to the whole amount. If 70.00 of a 100.00 move is traced to
    // sources, the other 30.00 becomes a received row on the destination, so its total still comes
    // to 100.00.
    if (covered < whole)
      pieces.push_back(tx.without("movedOut").without("fromAccount").without("toAccount").without("setAside")
                           .without("transferPairId").without("transferPairMode")
                           .with("id", pieceId())
                           .with("type", "received")
                           .with("category", "")
                           .with("account", m.to)
                           .with("amount", dollars(whole - covered)));
    plan.handOvers.emplace(m.tx, std::move(pieces));
  }

  // 2. The money that went into the goal, oldest first: each part is marked
  // with what of it the goal had already spent.
  struct In {
    size_t tx;
    std::string_view day;
    std::vector<PotPart> parts;
    bool fromGoal;
  };
  std::vector<In> ins;
  for (size_t i = 0; i < txs.size(); ++i)
    if (isSetAside(txs[i]) && recordText(txs[i], "toAccount") == goalId)
      ins.push_back({i, recordText(txs[i], "date"), {{recordText(txs[i], "account"), txCents(txs[i])}}, false});
  // Money can also reach this goal from another goal. Those moves keep their own parts, so
  // spending is still matched to the original source accounts.
  for (const GoalMove& m : pots.moves)
    if (m.to == goalId && m.from != goalId) ins.push_back({m.tx, recordText(txs[m.tx], "date"), m.parts, true});
  // The order decides which deposits absorb the spending. Days compare as text, and rows of the
  // same day keep their order in the list.
  std::stable_sort(ins.begin(), ins.end(), [&](const In& a, const In& b) {
    if (a.day != b.day) return a.day < b.day;
    return a.tx < b.tx;
  });
  for (const In& in : ins) {
    // This creates an entry even when there turns out to be nothing to change; the erase at the
    // end of the loop drops it again.
    JsonMembers& patch = plan.patches[in.tx];
    if (in.fromGoal) patch.emplace_back("setAside", true);
    JsonMembers moved;
    for (const PotPart& p : in.parts) {
      auto it = spent.find(p.source);
      // Takes from this deposit no more than it holds and no more than is still unmatched. With
      // 50.00 spent from one source and deposits of 30.00 then 40.00, the first is marked 30.00
      // and the second 20.00.
      const int64_t t = it == spent.end() ? 0 : std::min(p.cents, it->second);
      if (t <= 0) continue;
      it->second -= t;
      // One row can hold several parts from the same source. They are added together so that
      // `movedOut` has one member per source.
      auto have = std::find_if(moved.begin(), moved.end(), [&](const JsonMember& m) { return m.first == p.source; });
      if (have == moved.end()) moved.emplace_back(p.source, dollars(t));
      else have->second = Json(have->second.asNumber() + dollars(t));
    }
    if (!moved.empty()) patch.emplace_back("movedOut", Json::object(std::move(moved)));
    if (patch.empty()) plan.patches.erase(in.tx);
  }
}

struct PlanSpec {
  std::string reference;
  bool keeping = false;
  bool bankSourcedOnly = false;  // a connection's label: only its bank rows go
  const Json* goal = nullptr;    // the savings-type account being removed
};

// Settles the role of each transaction, then what follows from the deletions: surviving legs,
// partner rows to unlink, holdings and receipts. Later passes depend on the roles being final.
Plan makePlan(const Json& state, const PlanSpec& spec) {
  Plan plan;
  plan.reference = spec.reference;
  plan.keeping = spec.keeping;
  const JsonList& txs = itemsOf(collectionOf(state, "transactions"));
  // Sized before the early return below, because planJson indexes both lists for each transaction,
  // even for an empty plan.
  plan.role.assign(txs.size(), Plan::None);
  plan.unlink.assign(txs.size(), false);
  // An empty reference would match rows whose account field is blank, so it plans nothing.
  if (spec.reference.empty()) return plan;
  if (spec.goal) {
    // The goal steps run for any savings-type account passed in, but this flag follows
    // isSavingsGoal. It later decides how detached() treats set-asides.
    plan.goal = isSavingsGoal(*spec.goal);
    // Has to run before the roles are given, since a row with a hand-over is deleted whatever its
    // other fields say.
    planGoalRemoval(state, spec.reference, plan);
  }
  const std::string& ref = spec.reference;

  std::unordered_set<std::string_view> pairIds;
  for (size_t i = 0; i < txs.size(); ++i) {
    const Json& tx = txs[i];
    Plan::Role r = Plan::None;
    // Tested first so that the keep option cannot hold on to a row whose pieces are about to
    // replace it.
    if (plan.handOvers.count(i)) {
      r = Plan::Delete;
    } else if (recordText(tx, "account") == ref || recordText(tx, "fromAccount") == ref) {
      // Under a connection's label, rows not sourced from the bank get no role and stay as they
      // are.
      if (spec.bankSourcedOnly) r = isBankSourced(tx) ? Plan::Delete : Plan::None;
      else r = spec.keeping && !isBankSourced(tx) ? Plan::Kept : Plan::Delete;
    } else if (!spec.bankSourcedOnly && recordText(tx, "toAccount") == ref) {
      // The account is just the destination here. The money left some other account, so that
      // account's row has to stay.
      r = Plan::Detach;
    }
    plan.role[i] = r;
    if (r != Plan::Delete) continue;
    // What survives of it in the other accounts.
    if (auto h = plan.handOvers.find(i); h != plan.handOvers.end()) {
      for (const Json& piece : h->second) plan.survivors.push_back(piece);
    } else if (recordText(tx, "type") == "transfer" && !isPaired(tx)) {
      const std::string& to = recordText(tx, "toAccount");
      // An unpaired transfer is the sole record of both sides. Deleting a 50.00 transfer from the
      // removed account to another would lose the other side, so a received row of 50.00 is kept
      // there under the same id.
      if (!to.empty() && to != ref)
        plan.survivors.push_back(tx.without("fromAccount").without("toAccount").without("transferPairId")
                                     .with("type", "received")
                                     .with("account", to)
                                     .with("deductible", false));
    }
    // A paired transfer has its other side in a separate row, so no survivor is made; the pair id
    // is noted for the next pass.
    const std::string& pair = recordText(tx, "transferPairId");
    if (!pair.empty()) pairIds.insert(pair);
  }
  // Needs its own pass, because the partner may come earlier in the list than the deleted row.
  if (!pairIds.empty())
    for (size_t i = 0; i < txs.size(); ++i)
      if (plan.role[i] != Plan::Delete && pairIds.count(recordText(txs[i], "transferPairId"))) plan.unlink[i] = true;

  // Holdings without an id are passed over, since the plan names them by id. Removing a
  // connection's label leaves holdings alone.
  if (!spec.bankSourcedOnly)
    for (const Json& h : itemsOf(collectionOf(state, "holdings")))
      if (recordText(h, "account") == ref && !recordText(h, "id").empty()) plan.holdings.push_back(recordText(h, "id"));

  // Receipts no remaining record holds: the surviving legs and pieces, the
  // transactions that stay, and the receipts collection all keep theirs.
  std::vector<std::string> candidates;
  for (size_t i = 0; i < txs.size(); ++i)
    if (plan.role[i] == Plan::Delete && isReceiptRef(txs[i].get("receipt"))) candidates.push_back(txs[i].get("receipt").asString());
  if (!candidates.empty()) {
    std::unordered_set<std::string> held;
    for (size_t i = 0; i < txs.size(); ++i)
      if (plan.role[i] != Plan::Delete && isReceiptRef(txs[i].get("receipt"))) held.insert(txs[i].get("receipt").asString());
    for (const Json& s : plan.survivors)
      if (isReceiptRef(s.get("receipt"))) held.insert(s.get("receipt").asString());
    for (const Json& r : itemsOf(collectionOf(state, "receipts")))
      if (!isDeleted(r) && isReceiptRef(r.get("receipt"))) held.insert(r.get("receipt").asString());
    // Two deleted rows can share one receipt; this lists it once, in the order first met.
    std::unordered_set<std::string> listed;
    for (auto& c : candidates)
      if (!held.count(c) && listed.insert(c).second) plan.receipts.push_back(c);
  }
  return plan;
}

// Turns indexes into ids, which is how applyAccountRemoval finds rows again. A row without an id
// cannot be named, so it is left out and stays unchanged.
Json planJson(const Json& state, const Plan& plan, std::string_view accountId) {
  const JsonList& txs = itemsOf(collectionOf(state, "transactions"));
  std::vector<std::string> del, kept, detach, unlink;
  JsonMembers patches;
  for (size_t i = 0; i < txs.size(); ++i) {
    const std::string& id = recordText(txs[i], "id");
    if (id.empty()) continue;
    switch (plan.role[i]) {
      case Plan::Delete: del.push_back(id); break;
      case Plan::Kept: kept.push_back(id); break;
      case Plan::Detach: detach.push_back(id); break;
      case Plan::None: break;
    }
    if (plan.unlink[i]) unlink.push_back(id);
    // Patches are read when a row is detached and nowhere else in the apply step, so those of rows
    // with other roles are dropped here.
    if (auto p = plan.patches.find(i); p != plan.patches.end() && plan.role[i] == Plan::Detach)
      patches.emplace_back(id, Json::object(p->second));
  }
  return Json::obj({{"accountId", accountId.empty() ? Json() : Json(accountId)},
                    {"reference", plan.reference},
                    {"keep", plan.keeping},
                    {"goal", plan.goal},
                    {"delete", idList(del)},
                    {"kept", idList(kept)},
                    {"detach", idList(detach)},
                    {"unlink", idList(unlink)},
                    {"survivors", Json::array(plan.survivors)},
                    {"holdings", idList(plan.holdings)},
                    {"patches", Json::object(std::move(patches))},
                    {"receiptsToPurge", idList(plan.receipts)}});
}

// Copies the strings, so the set does not depend on the list's lifetime. Entries that are not
// strings are ignored.
std::unordered_set<std::string> idSet(const Json& list) {
  std::unordered_set<std::string> out;
  for (const Json& v : itemsOf(list))
    if (v.isString()) out.insert(v.asString());
  return out;
}

Json tombstone(std::string_view collection, std::string_view id, const Json& at) {
  return Json::obj({{"collection", Json(collection)}, {"id", Json(id)}, {"updatedAt", at}, {"deletedAt", at}});
}

// Ends a row's tie to the removed destination while keeping the money right in its source account.
// The patch goes in before the checks, because it can set `setAside`, and the result depends on
// whether the row is a set-aside.
Json detached(Json tx, const Json& patch, bool fromGoal) {
  tx = tx.without("toAccount");
  for (const auto& [k, v] : patch.members()) tx = tx.with(k, v);
  if (recordText(tx, "type") == "transfer") {
    // A set-aside into a goal stays a set-aside: only what the goal had spent
    // (its `movedOut`) ever leaves the source account.
    if (fromGoal && isSetAside(tx)) return tx;
    // An ordinary transfer now has one side left, so it becomes money sent from its account.
    tx = tx.with("type", "sent").without("fromAccount").with("deductible", false);
  } else if (!fromGoal && isSetAside(tx)) {
    // Money set aside into an ordinary account had left the source in full.
    const std::string& source = recordText(tx, "account");
    // A set-aside of 40.00 from account A gets a `movedOut` of 40.00 under A.
    tx = tx.with("movedOut", Json::obj({{source, dollars(txCents(tx))}}));
  }
  return tx;
}

// Turns one half of a pair into a standalone row and leaves a note on it for the user.
Json unlinked(Json tx) {
  // Read first, while the type and pair fields that may tell the direction are still in place.
  const bool in = isInflow(tx);
  return tx.with("type", in ? "received" : "sent")
      .without("transferPairId")
      .without("transferPairMode")
      .with("deductible", false)
      .with("transferReviewIssue", std::string("The other account in this transfer was deleted, so this now counts as ") +
                                       (in ? "Received" : "Sent") + ". Review this movement.");
}

}  // namespace

// An object target is an account record; a string is a name that rows carry without an account
// behind it. For a string, `accountId` stays empty, so the plan is not tied to an account record.
Json planAccountRemoval(const Json& state, const Json& target, const RemovalOptions& options) {
  PlanSpec spec;
  std::string accountId;
  if (target.isObject()) {
    spec.reference = recordText(target, "id");
    accountId = spec.reference;
    // The keep option has no effect on a linked account.
    spec.keeping = options.keep && !isLinkedAccount(target);
    if (recordText(target, "type") == "save") spec.goal = &target;
  } else if (target.isString()) {
    spec.reference = target.asString();
    spec.keeping = options.keep;
  }
  return planJson(state, makePlan(state, spec), accountId);
}

// `accountId` may be empty, in which case rows are changed but no account record is removed. A
// state or plan that is not an object returns the state unchanged.
Json applyAccountRemoval(const Json& state, const Json& plan, std::string_view accountId, std::string_view now) {
  if (!state.isObject() || !plan.isObject()) return state;
  const Json at(now);
  const auto del = idSet(plan.get("delete"));
  const auto kept = idSet(plan.get("kept"));
  const auto detach = idSet(plan.get("detach"));
  const auto unlink = idSet(plan.get("unlink"));
  const auto holdings = idSet(plan.get("holdings"));
  const Json& patches = plan.get("patches");
  const Json& survivors = plan.get("survivors");
  const std::string& ref = recordText(plan, "reference");
  const bool fromGoal = recordFlag(plan, "goal");

  // The steps below read from `state` and write to `next`, so none of them sees another's changes.
  Json next = state;
  JsonArray tombs;
  // Checked against the state, so an id with no account behind it leaves no tombstone.
  if (!accountId.empty() && accountWithId(state, accountId)) {
    JsonArray accounts;
    for (const Json& a : itemsOf(state.get("accounts")))
      if (recordText(a, "id") != accountId) accounts.push_back(a);
    next = next.with("accounts", Json::array(std::move(accounts)));
    tombs.push_back(tombstone("accounts", accountId, at));
  }

  const Json& txList = state.get("transactions");
  if (txList.isArray() && (!del.empty() || !kept.empty() || !detach.empty() || !unlink.empty() || survivors.size())) {
    JsonArray out;
    out.reserve(txList.size() + survivors.size());
    // The list is written back if some row was dropped, altered or added; otherwise the state
    // keeps its existing one.
    bool changed = false;
    for (const Json& tx : txList.items()) {
      const std::string& id = recordText(tx, "id");
      if (!id.empty() && del.count(id)) {
        tombs.push_back(tombstone("transactions", id, at));
        changed = true;
        continue;
      }
      Json t = tx;
      if (!id.empty()) {
        // Detaching comes before unlinking, so unlinked() takes the direction from the detached
        // row. A paired transfer into the removed account is first made "sent" and then stays
        // "sent".
        if (detach.count(id)) t = detached(t, patches.get(id).isObject() ? patches.get(id) : Json::object(), fromGoal);
        if (unlink.count(id)) t = unlinked(t);
        if (kept.count(id)) {
          // Each field is tested by itself, since a kept row may name the removed account in
          // either one or in both.
          if (recordText(t, "account") == ref) t = t.with("account", kUnassigned);
          if (recordText(t, "fromAccount") == ref) t = t.with("fromAccount", kUnassigned);
        }
      }
      changed = changed || !t.same(tx);
      out.push_back(std::move(t));
    }
    // Added after the loop, so that their reused ids are not caught by the deletions.
    for (const Json& s : itemsOf(survivors)) {
      out.push_back(s);
      changed = true;
    }
    if (changed) next = next.with("transactions", Json::array(std::move(out)));
  }

  if (!holdings.empty()) {
    JsonArray left;
    for (const Json& h : itemsOf(state.get("holdings"))) {
      const std::string& id = recordText(h, "id");
      if (holdings.count(id)) tombs.push_back(tombstone("holdings", id, at));
      else left.push_back(h);
    }
    // A shorter list means at least one holding was dropped; with equal sizes the stored list
    // stays.
    if (left.size() != state.get("holdings").size()) next = next.with("holdings", Json::array(std::move(left)));
  }

  // The surviving legs live on under their old ids, so their tombstones go.
  std::unordered_set<std::string> alive;
  for (const Json& s : itemsOf(survivors))
    if (!recordText(s, "id").empty()) alive.insert(recordText(s, "id"));
  if (!tombs.empty() || !alive.empty()) {
    JsonArray deleted;
    bool dropped = false;
    auto keepEntry = [&](const Json& e) {
      // Old and new entries both pass through here. If transfer "t1" was deleted and lives on as a
      // received row, its new tombstone is dropped, or the id would be listed as both present and
      // deleted.
      if (recordText(e, "collection") == "transactions" && alive.count(recordText(e, "id"))) {
        dropped = true;
        return;
      }
      deleted.push_back(e);
    };
    for (const Json& e : itemsOf(state.get(DELETED_KEY))) keepEntry(e);
    for (const Json& e : tombs) keepEntry(e);
    // An older tombstone may have been dropped even when this removal added none, and then the
    // list must still be written.
    if (!tombs.empty() || dropped) next = next.with(DELETED_KEY, Json::array(std::move(deleted)));
  }
  return next;
}

// An unknown id returns the state unchanged. Planning and applying use the same state, as the
// plan's ids require.
Json removeAccount(const Json& state, std::string_view id, const RemovalOptions& options, std::string_view now) {
  const Json* account = accountWithId(state, id);
  if (!account) return state;
  const Json target = *account;
  return applyAccountRemoval(state, planAccountRemoval(state, target, options), id, now);
}

// Each account is planned on the state the previous removal left. For an unpaired transfer from A
// to B, removing A leaves a received row on B, and removing B then finds that row under its own
// account.
Json removeAccounts(const Json& state, const Json& ids, std::string_view now) {
  Json next = state;
  for (const Json& id : itemsOf(ids))
    if (id.isString()) next = removeAccount(next, id.asString(), {}, now);
  return next;
}

namespace {

// Adds up several plans made against one unchanged state. A transaction can be in more than one of
// them, for instance a transfer between two listed accounts, so ids are kept in sets and counted
// once.
struct Tally {
  std::vector<std::string> accounts;
  std::unordered_set<std::string> txs, holdings;
  std::vector<std::string> receipts;
  std::unordered_set<std::string> receiptSeen;
  // Leaves `accounts` alone; the callers fill it, because label plans have no account to list.
  void add(const Json& plan) {
    for (const Json& id : itemsOf(plan.get("delete"))) txs.insert(id.asString());
    for (const Json& id : itemsOf(plan.get("holdings"))) holdings.insert(id.asString());
    for (const Json& r : itemsOf(plan.get("receiptsToPurge")))
      if (receiptSeen.insert(r.asString()).second) receipts.push_back(r.asString());
  }
  Json json() const {
    return Json::obj({{"accounts", idList(accounts)},
                      {"transactions", Json(static_cast<double>(txs.size()))},
                      {"holdings", Json(static_cast<double>(holdings.size()))},
                      {"receiptsToPurge", idList(receipts)}});
  }
};

bool isAccountId(const Json& state, std::string_view text) { return accountWithId(state, text) != nullptr; }

}  // namespace

// Entries may be ids or whole account records. An id with no account is skipped and adds nothing
// to the totals.
Json removalSummary(const Json& state, const Json& accounts) {
  Tally t;
  for (const Json& a : itemsOf(accounts)) {
    const Json* account = a.isString() ? accountWithId(state, a.asString()) : &a;
    if (!account || !account->isObject()) continue;
    t.accounts.push_back(recordText(*account, "id"));
    t.add(planAccountRemoval(state, *account, {}));
  }
  return t.json();
}

Json manualAccountsSummary(const Json& state) { return removalSummary(state, unlinkedAccounts(state.get("accounts"))); }

Json orphanAccountNames(const Json& state) {
  std::unordered_set<std::string_view> labels;
  // A connection's label is not stray: rows under it are handled when the connection is removed.
  for (const Json& c : itemsOf(state.get("apiConnections")))
    if (!recordText(c, "label").empty()) labels.insert(recordText(c, "label"));
  std::unordered_set<std::string_view> ids;
  for (const Json& a : itemsOf(state.get("accounts"))) ids.insert(recordText(a, "id"));
  // A sorted map, so the names come out in a stable order.
  std::map<std::string, int64_t> counts;
  auto stray = [&](const std::string& v) { return !v.empty() && v != kUnassigned && !ids.count(v) && !labels.count(v); };
  for (const Json& tx : itemsOf(state.get("transactions"))) {
    const std::string& a = recordText(tx, "account");
    const std::string& f = recordText(tx, "fromAccount");
    if (stray(a)) ++counts[a];
    // A row with the same stray name in both fields counts once for it.
    if (f != a && stray(f)) ++counts[f];
  }
  JsonArray out;
  for (const auto& [name, n] : counts) out.push_back(Json::obj({{"name", name}, {"count", Json(static_cast<double>(n))}}));
  return Json::array(std::move(out));
}

Json removeOrphanName(const Json& state, std::string_view name, const RemovalOptions& options, std::string_view now) {
  // A real account's id is refused here, since this path would clear its rows and leave the
  // account record behind.
  if (name.empty() || name == kUnassigned || isAccountId(state, name)) return state;
  return applyAccountRemoval(state, planAccountRemoval(state, Json(name), options), {}, now);
}

namespace {

// The label a connection's bank rows carry as their account, when it is one
// no account answers to.
std::string labelToRemove(const Json& state, const Json& connection) {
  const std::string& label = recordText(connection, "label");
  // If an account has this label as its id, the rows belong to that account and must not go with
  // the label.
  if (label.empty() || label == kUnassigned || isAccountId(state, label)) return {};
  return label;
}

Json labelPlan(const Json& state, const std::string& label) {
  PlanSpec spec;
  spec.reference = label;
  spec.bankSourcedOnly = true;
  return planJson(state, makePlan(state, spec), {});
}

// Returns copies of the ids, so the list stays valid while the caller replaces the state in its
// loop.
std::vector<std::string> accountsOfConnection(const Json& state, std::string_view connectionId) {
  std::vector<std::string> out;
  for (const Json& a : itemsOf(state.get("accounts")))
    if (recordText(a, "connectionId") == connectionId && !recordText(a, "id").empty()) out.push_back(recordText(a, "id"));
  return out;
}

}  // namespace

// Accounts go first, then rows filed under the label, then the connection record.
Json removeConnection(const Json& state, std::string_view connectionId, std::string_view now) {
  const Json* connection = connectionWithId(state, connectionId);
  if (!connection) return state;
  const Json conn = *connection;
  Json next = state;
  for (const auto& id : accountsOfConnection(state, connectionId)) next = removeAccount(next, id, {}, now);
  // Checked on the state after the account removals, so an account that had the label as its id no
  // longer blocks this step if it was just removed.
  if (const std::string label = labelToRemove(next, conn); !label.empty())
    next = applyAccountRemoval(next, labelPlan(next, label), {}, now);
  JsonArray left;
  for (const Json& c : itemsOf(next.get("apiConnections")))
    if (recordText(c, "id") != connectionId) left.push_back(c);
  return next.with("apiConnections", Json::array(std::move(left)));
}

// Previews removeConnection by planning each part on the same state. An unknown connection gives
// an empty value rather than a summary of zeros.
Json connectionRemovalSummary(const Json& state, std::string_view connectionId) {
  const Json* connection = connectionWithId(state, connectionId);
  if (!connection) return Json();
  Tally t;
  for (const auto& id : accountsOfConnection(state, connectionId)) {
    t.accounts.push_back(id);
    // The ids were just read from this same state, so the lookup cannot come back null.
    t.add(planAccountRemoval(state, *accountWithId(state, id), {}));
  }
  if (const std::string label = labelToRemove(state, *connection); !label.empty()) t.add(labelPlan(state, label));
  return t.json();
}

// Drops accounts that show no sign of use, then adds the extra ones whose names are not taken.
// With no extras there is nothing to merge, and the accounts come back without being pruned.
Json keepReferencedAccounts(const Json& state, const Json& extraAccounts) {
  const Json& accounts = state.get("accounts");
  if (!extraAccounts.isArray() || extraAccounts.empty()) return accounts.isArray() ? accounts : Json::array();
  // Transactions may refer to an account by id or by name, so both are looked up in this set.
  std::unordered_set<std::string_view> refs;
  for (const Json& tx : itemsOf(state.get("transactions"))) {
    if (!recordText(tx, "account").empty()) refs.insert(recordText(tx, "account"));
    if (!recordText(tx, "toAccount").empty()) refs.insert(recordText(tx, "toAccount"));
  }
  JsonArray out;
  std::unordered_set<std::string> names;
  for (const Json& a : itemsOf(accounts)) {
    const Json& balance = a.get("balance");
    // One sign of use is enough. An unlinked account with a zero balance, no balance date and no
    // transactions is dropped, and an extra account of the same name can then take its place.
    const bool keep = isLinkedAccount(a) || refs.count(recordText(a, "id")) || refs.count(recordText(a, "name")) ||
                      (balance.isNumber() && balance.asNumber() != 0) || !recordText(a, "balanceDate").empty();
    if (!keep) continue;
    out.push_back(a);
    names.insert(recordText(a, "name"));
  }
  // Names are compared with the kept accounts, not with the other extras.
  for (const Json& a : extraAccounts.items())
    if (!names.count(recordText(a, "name"))) out.push_back(a);
  return Json::array(std::move(out));
}

// ---------------------------------------------------------------------------
// Folding older savings goals

Json foldSavingsGoals(const Json& state, std::string_view today) {
  // Goals are folded one by one into `next`, so ids and names given to earlier goals count as
  // taken for later ones.
  const Json& goals = state.get("savingsAccounts");
  if (!goals.isArray() || goals.empty()) return state;
  std::vector<Json> live;
  for (const Json& g : goals.items())
    if (g.isObject() && !isDeleted(g)) live.push_back(g);
  // `today` becomes the balance date and part of the deletion stamp, so a day that cannot be read
  // stops the whole fold.
  if (live.empty() || !dayNumber(today)) return state;

  Json next = state;
  const std::string midnight = std::string(today) + "T00:00:00.000Z";
  for (size_t n = 0; n < live.size(); ++n) {
    const Json& goal = live[n];
    const std::string& goalId = recordText(goal, "id");
    // This reference and the `existing` pointer below look into `next`. They hold until the
    // accounts are written back and must not be used after that.
    const Json& accounts = next.get("accounts");

    // 1. The account it becomes.
    const Json* existing = nullptr;
    // An account already made from this goal is reused, so folding the goal again updates it
    // instead of adding a second.
    if (!goalId.empty())
      for (const Json& a : itemsOf(accounts))
        if (recordText(a, "foldedSavingsGoalId") == goalId) existing = &a;
    std::string id;
    if (existing) {
      id = recordText(*existing, "id");
    } else {
      // Goal "g1" becomes "g1-savings", or "g1-savings-2" if that is taken. A goal without an id
      // is numbered by its place among the live goals.
      const std::string base = goalId.empty() ? "savings-goal-" + std::to_string(n + 1) : goalId + "-savings";
      id = base;
      for (int k = 2; accountWithId(next, id); ++k) id = base + "-" + std::to_string(k);
    }

    // 2. Its name.
    std::string name = trimText(recordText(goal, "name"));
    if (name.empty()) name = "Savings";
    std::string chosen = name;
    // A true result means the name is refused. "Car" is tried first, then "Car (savings)", then
    // "Car (savings 2)" and so on.
    if (validateAccountName(next, chosen, id)) {
      chosen = name + " (savings)";
      for (int k = 2; validateAccountName(next, chosen, id); ++k) chosen = name + " (savings " + std::to_string(k) + ")";
    }

    // 3. The account, with the goal's balance as of today.
    Json account = existing ? *existing : newAccountRecord(accounts, NewAccount{id, chosen, "save", Json()});
    const Json& rate = goal.get("rate");
    const Json& target = goal.get("target");
    // A missing or non-finite target counts as 0, which also removes the target date below.
    const double targetValue = target.isNumber() && std::isfinite(target.asNumber()) ? target.asNumber() : 0;
    const Json& balance = goal.get("balance");
    account = account.with("name", chosen)
                  .with("type", "save")
                  .with("kind", Json())
                  .with("rate", rate.isNumber() && std::isfinite(rate.asNumber()) ? rate : Json(0))
                  .with("target", targetValue)
                  .with("balance", roundToCents(balance.isNumber() && std::isfinite(balance.asNumber()) ? balance.asNumber() : 0))
                  .with("balanceDate", std::string(today));
    if (!goalId.empty()) account = account.with("foldedSavingsGoalId", goalId);
    account = targetValue > 0 ? account.with("targetDate", goal.get("targetDate")) : account.without("targetDate");
    JsonArray nextAccounts;
    bool placed = false;
    for (const Json& a : itemsOf(accounts)) {
      // Compares addresses, not contents, so exactly the entry found earlier is replaced and keeps
      // its place in the list.
      if (existing && &a == existing) {
        nextAccounts.push_back(account);
        placed = true;
      } else {
        nextAccounts.push_back(a);
      }
    }
    if (!placed) nextAccounts.push_back(account);
    next = next.with("accounts", Json::array(std::move(nextAccounts)));

    // 4. Transactions and pledges pointed at it. A goal with no name matches
    // no description.
    const std::string goalName = trimText(recordText(goal, "name"));
    const std::string needle = jsToLowerCase(goalName);
    // The empty check matters for a goal without an id or name, which would otherwise match blank
    // references.
    auto names = [&](const std::string& v) { return !v.empty() && (v == goalId || v == goalName); };
    next = next.with("transactions", mapItems(next.get("transactions"), [&](const Json& tx) {
      if (!tx.isObject() || isDeleted(tx)) return tx;
      // A row must have the save type or the Savings category to be considered, so a goal's name
      // in an unrelated description has no effect.
      if (recordText(tx, "type") != "save" && recordText(tx, "category") != "Savings") return tx;
      const std::string& to = recordText(tx, "toAccount");
      // The destination is used when there is one, and the row's own account otherwise.
      const std::string& ref = to.empty() ? recordText(tx, "account") : to;
      bool hit = names(ref);
      // The description is tried when the reference does not match, ignoring case: a goal named
      // "Car" matches "New car fund".
      if (!hit && !needle.empty()) hit = jsToLowerCase(recordText(tx, "description")).find(needle) != std::string::npos;
      return hit ? withValue(tx, "toAccount", Json(id)) : tx;
    }));
    if (next.get("pledges").isArray())
      next = next.with("pledges", mapItems(next.get("pledges"), [&](const Json& p) {
        return names(recordText(p, "goal")) ? withValue(p, "goal", Json(id)) : p;
      }));

    // 5. The goal record goes, leaving a tombstone.
    if (!goalId.empty()) {
      const std::string& updated = recordText(goal, "updatedAt");
      // Passes the later of the goal's last update and the start of today, compared as text, so
      // the removal is not stamped earlier than the goal's last change.
      next = removeRecord(next, "savingsAccounts", goalId, std::max(updated, midnight));
    } else {
      // Without an id there is nothing for a tombstone to name, so the record is picked out with
      // same() and just left out of the list.
      JsonArray left;
      for (const Json& g : itemsOf(next.get("savingsAccounts")))
        if (!g.same(goal)) left.push_back(g);
      next = next.with("savingsAccounts", Json::array(std::move(left)));
    }
  }
  return next;
}

}  // namespace tolvar
