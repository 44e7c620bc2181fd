#include "core/store_hooks.hpp"

namespace tolvar::hooks {

Json loadStage(const Json& document, std::string_view) { return document; }

Json foldSavingsGoals(const Json& document, std::string_view) { return document; }

Json repairPairs(const Json& transactions) { return transactions; }

Json resolveAccountNames(const Json& document) { return document; }

Json keepFingerprint(const Json&, const Json& next) { return next; }

Json receiptOrphansOfMerge(const Json&, const Json&) { return Json::array(); }

}  // namespace tolvar::hooks
