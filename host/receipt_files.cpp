#include "host/receipt_files.hpp"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "host/base64.hpp"
#include "host/commands.hpp"
#include "host/file_io.hpp"
#include "host/paths.hpp"
#include "host/record_store.hpp"
#include "host/sqlite_db.hpp"

namespace tolvar::host {

namespace fs = std::filesystem;

namespace {

// A directory entry holds at most 255 bytes; a save writes "<name>.part".
constexpr size_t MAX_RECEIPT_NAME = 250;

constexpr const char* CONFLICT = "receipt_conflict: a different image already has this name";

void removeFolder(const fs::path& folder) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(folder, ec))) return;
  fs::remove_all(folder, ec);
  if (ec) throw CommandError(ec.message());
}

}  // namespace

void validateReceiptName(std::string_view name) {
  bool ok = !name.empty() && name.size() <= MAX_RECEIPT_NAME && name.find("..") == std::string_view::npos;
  for (const char c : name) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                         c == '_' || c == '-';
    if (!allowed) ok = false;
  }
  if (!ok) throw CommandError("invalid receipt name");
}

Json saveReceipt(const Json& args) {
  const std::string& id = args["id"].asString();
  validateReceiptName(id);
  const std::string name = id + ".jpg";
  validateReceiptName(name);
  const std::string& data = args["data"].asString();
  const size_t comma = data.rfind(',');
  const std::string bytes =
      base64Decode(comma == std::string::npos ? std::string_view(data) : std::string_view(data).substr(comma + 1));

  const fs::path folder = dataSubdir("receipts");
  const fs::path path = folder / name;
  // An existing receipt is never overwritten: the same bytes again are a
  // harmless repeat, other bytes a conflict. The no-replace rename closes the
  // gap between this check and the rename.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string existing;
    if (readWholeFile(path, existing)) {
      if (existing != bytes) throw CommandError(CONFLICT);
      return Json("receipt:" + name);
    }
    if (errno != ENOENT) throw CommandError(systemErrorText(errno));
    if (writeFileDurably(folder / (name + ".part"), path, bytes, /*noReplace=*/true)) return Json("receipt:" + name);
  }
  throw CommandError(CONFLICT);
}

Json readReceipt(const Json& args) {
  const std::string& name = args["name"].asString();
  validateReceiptName(name);
  std::string bytes;
  if (!readWholeFile(dataSubdir("receipts") / name, bytes)) {
    if (errno == ENOENT) throw CommandError("receipt_not_found");
    throw CommandError(systemErrorText(errno));
  }
  return Json("data:image/jpeg;base64," + base64Encode(bytes));
}

Json deleteReceipt(const Json& args) {
  const std::string& name = args["name"].asString();
  validateReceiptName(name);
  const fs::path path = dataSubdir("receipts") / name;
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) throw CommandError(systemErrorText(errno));
  return Json();
}

Json purgeReceipts(const Json&) {
  const fs::path data = dataDir();
  removeFolder(data / "receipts");
  removeFolder(data / "backups");
  Connection db(dbPath());
  // Deleted records must not linger in free pages or in the log.
  db.exec("VACUUM");
  walCheckpoint(db, "TRUNCATE");
  return Json();
}

}  // namespace tolvar::host
