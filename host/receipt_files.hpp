// Receipt images as JPEG files in the data directory's receipts folder.
#pragma once

#include "core/json.hpp"

namespace tolvar::host {

Json saveReceipt(const Json& args);
Json readReceipt(const Json& args);
Json deleteReceipt(const Json& args);
Json purgeReceipts(const Json& args);

}  // namespace tolvar::host
