#include "host/receipt_files.hpp"

#include "host/commands.hpp"

namespace tolvar::host {

namespace {
[[noreturn]] void notYet(const char* name) { throw CommandError(std::string(name) + " is not available yet"); }
}  // namespace

Json saveReceipt(const Json&) { notYet("save_receipt"); }
Json readReceipt(const Json&) { notYet("read_receipt"); }
Json deleteReceipt(const Json&) { notYet("delete_receipt"); }
Json purgeReceipts(const Json&) { notYet("purge_receipts"); }

}  // namespace tolvar::host
