// The local record store: one SQLite file of records and settings.
#pragma once

#include "core/json.hpp"

namespace tolvar::host {

Json dbRead(const Json& args);
Json dbWrite(const Json& args);
Json dbStats(const Json& args);
Json dbIsEmpty(const Json& args);
Json flushDb(const Json& args);

}  // namespace tolvar::host
