#include "host/record_store.hpp"

#include "host/commands.hpp"

namespace tolvar::host {

namespace {
[[noreturn]] void notYet(const char* name) { throw CommandError(std::string(name) + " is not available yet"); }
}  // namespace

Json dbRead(const Json&) { notYet("db_read"); }
Json dbWrite(const Json&) { notYet("db_write"); }
Json dbStats(const Json&) { notYet("db_stats"); }
Json dbIsEmpty(const Json&) { notYet("db_is_empty"); }
Json flushDb(const Json&) { notYet("flush_db"); }

}  // namespace tolvar::host
