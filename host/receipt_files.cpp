#include "host/receipt_files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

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

bool isReceiptName(std::string_view name) {
  try {
    validateReceiptName(name);
    return true;
  } catch (const CommandError&) {
    return false;
  }
}

// Empties and removes one of the data folder's own folders without following
// any link: a link in the folder is removed as a link, and a folder that is
// itself a link is left (what it leads to was never the host's to remove).
// `keep` says which entries the purge must leave. Answers what was left,
// each as "folder/name" or "folder/name (reason)".
std::vector<std::string> purgeFolder(const fs::path& data, const char* name,
                                     const std::function<bool(const fs::directory_entry&)>& keep) {
  const fs::path folder = data / name;
  std::vector<std::string> left;
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0) {
    if (errno != ENOENT) left.push_back(std::string(name) + " (" + systemErrorText(errno) + ")");
    return left;
  }
  if (S_ISLNK(st.st_mode)) return {std::string(name) + " (a link, which Tolvar does not follow)"};
  if (!S_ISDIR(st.st_mode)) return {std::string(name) + " (not a folder)"};
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    const std::string shown = std::string(name) + "/" + pathText(entry);
    if (keep(*it)) {
      left.push_back(shown);
      continue;
    }
    std::error_code rm;
    // remove_all removes a link itself, never what it leads to.
    fs::remove_all(it->path(), rm);
    if (rm) left.push_back(shown + " (" + rm.message() + ")");
  }
  if (ec) left.push_back(std::string(name) + " (" + ec.message() + ")");
  if (left.empty() && ::rmdir(folder.c_str()) != 0 && errno != ENOENT)
    left.push_back(std::string(name) + " (" + systemErrorText(errno) + ")");
  return left;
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
    // Something that is not a receipt holds the name (a link, a folder).
    if (errno == ELOOP || errno == EINVAL) throw CommandError(CONFLICT);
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
    if (errno == ELOOP) throw CommandError("the receipt is a link, which Tolvar does not follow");
    if (errno == EINVAL) throw CommandError("the receipt is not a regular file");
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
  // Receipts are removed by their names only; anything else in their folder
  // is not the purge's to remove, and is named below rather than passed over.
  std::vector<std::string> left = purgeFolder(data, "receipts", [](const fs::directory_entry& e) {
    std::error_code ec;
    return !isReceiptName(e.path().filename().string()) || e.symlink_status(ec).type() == fs::file_type::directory;
  });
  for (std::string& b : purgeFolder(data, "backups", [](const fs::directory_entry&) { return false; }))
    left.push_back(std::move(b));
  Connection db(dbPath());
  // Deleted records must not linger in free pages or in the log.
  db.exec("VACUUM");
  walCheckpoint(db, "TRUNCATE");
  if (!left.empty()) {
    std::string list;
    for (const std::string& l : left) list += (list.empty() ? "" : ", ") + l;
    throw CommandError("the purge could not remove everything; left in the data folder: " + list);
  }
  return Json();
}

}  // namespace tolvar::host
