// Receipt images as JPEG files in the data directory's receipts folder.
#pragma once

#include <string_view>

#include "core/json.hpp"

namespace tolvar::host {

Json saveReceipt(const Json& args);
Json readReceipt(const Json& args);
Json deleteReceipt(const Json& args);
Json purgeReceipts(const Json& args);

// The receipt name rule: not empty, no "..", only ASCII letters, digits,
// ".", "_" and "-", and short enough that the name with ".part" fits a
// directory entry. Throws CommandError("invalid receipt name").
void validateReceiptName(std::string_view name);

}  // namespace tolvar::host
