// Adoption of an earlier installation's data: once, at start, the earlier
// release's data directory is copied into this one and its database renamed.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

namespace tolvar::host {

// An entry copyDirAll left out, and why.
struct SkippedEntry {
  std::filesystem::path path;
  std::string reason;
};

// Copies the directory `from` into `to` (created when missing), entry by
// entry in listing order, recursing into folders and copying regular files
// byte for byte over any file of the same name. Entries that are neither
// (links, FIFOs, sockets, devices) and files or folders that cannot be read
// are left out and added to `skipped`; they never stop the copy. Answers the
// first error's text (a file that could not be written, such as on a full
// disk), or "" when everything else was copied.
std::string copyDirAll(const std::filesystem::path& from, const std::filesystem::path& to,
                       std::vector<SkippedEntry>* skipped = nullptr);

using RenameFn = std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)>;

// true when the legacy data was adopted, false when there was nothing to do,
// or the error text (also when one of the database's own files had to be
// left out). `rename` is the rename step (replaceable by tests); the other
// entries left out are added to `skipped`.
using AdoptResult = std::variant<bool, std::string>;
AdoptResult adoptLegacyDataDir(const RenameFn& rename = {}, std::vector<SkippedEntry>* skipped = nullptr);

// Runs adoption and writes its standard-error lines ("tolvar: adopted data
// from ...", one "tolvar: adoption left out ...: ..." for each entry left
// out, or "tolvar: could not adopt ...: ..."); never fails. When adoption
// failed, the store makes no new database in this start (see
// adoptionBlocker), so the next start tries again.
void adoptAndReport();

// Why the record store must not create its database in this start: the
// earlier installation's data exists but could not be adopted, and a new
// tolvar.db would mark adoption done and leave the user an empty ledger.
// Empty when nothing stands in the way. Set by adoptAndReport.
std::string adoptionBlocker();
void setAdoptionBlocker(std::string why);

}  // namespace tolvar::host
