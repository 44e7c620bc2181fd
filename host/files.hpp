// Daily backups, the error log and files the user saves.
#pragma once

#include "core/json.hpp"

namespace tolvar::host {

Json saveBackup(const Json& args);
Json saveFile(const Json& args);
Json saveFileBase64(const Json& args);
Json logError(const Json& args);
Json exportErrorLog(const Json& args);
Json shareFile(const Json& args);

}  // namespace tolvar::host
