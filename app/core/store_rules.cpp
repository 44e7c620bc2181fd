/*
 * Keeps one program-wide set of rule callbacks in which every member can be called without a null
 * test. The set starts as pass-throughs on first use, and an install fills the empty members
 * before replacing it.
 */
#include "core/store_rules.hpp"

namespace tolvar {

namespace {

StoreRules withDefaults(StoreRules r) {
  if (!r.loadStage) r.loadStage = [](const Json& d, std::string_view) { return d; };
  if (!r.foldSavingsGoals) r.foldSavingsGoals = [](const Json& d, std::string_view) { return d; };
  if (!r.repairPairs) r.repairPairs = [](const Json&, const Json& list) { return list; };
  if (!r.resolveAccountNames) r.resolveAccountNames = [](const Json& d) { return d; };
  if (!r.keepFingerprint) r.keepFingerprint = [](const Json&, const Json& next) { return next; };
  if (!r.receiptOrphansOfMerge) r.receiptOrphansOfMerge = [](const Json&, const Json&) { return Json::array(); };
  return r;
}

StoreRules& installed() {
  static StoreRules rules = withDefaults({});
  return rules;
}

}  // namespace

const StoreRules& storeRules() { return installed(); }

// Replaces the whole set: a rule given earlier but left empty now returns to its default.
void installStoreRules(StoreRules rules) { installed() = withDefaults(std::move(rules)); }

}  // namespace tolvar
