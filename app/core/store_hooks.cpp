/*
 * Connects the store to the transaction rules: two hooks forward to them, three return their
 * argument untouched, and the last yields an empty array.
 */
#include "core/store_hooks.hpp"

#include "transactions/account_model.hpp"
#include "transactions/transaction_model.hpp"

namespace tolvar::hooks {

Json loadStage(const Json& document, std::string_view) { return document; }

Json foldSavingsGoals(const Json& document, std::string_view) { return document; }

Json repairPairs(const Json& transactions) { return transactions; }

// The `tolvar::` qualifier keeps this call from finding the hook itself.
Json resolveAccountNames(const Json& document) { return tolvar::resolveAccountNames(document); }

Json keepFingerprint(const Json& held, const Json& next) { return keepImportFingerprint(held, next); }

Json receiptOrphansOfMerge(const Json&, const Json&) { return Json::array(); }

}  // namespace tolvar::hooks
