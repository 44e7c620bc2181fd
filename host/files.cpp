#include "host/files.hpp"

#include "host/commands.hpp"

namespace tolvar::host {

namespace {
[[noreturn]] void notYet(const char* name) { throw CommandError(std::string(name) + " is not available yet"); }
}  // namespace

Json saveBackup(const Json&) { notYet("save_backup"); }
Json saveFile(const Json&) { notYet("save_file"); }
Json saveFileBase64(const Json&) { notYet("save_file_base64"); }
Json logError(const Json&) { notYet("log_error"); }
Json exportErrorLog(const Json&) { notYet("export_error_log"); }

Json shareFile(const Json&) { throw CommandError("sharing a file is only implemented on Android"); }

}  // namespace tolvar::host
