// Adoption of an earlier installation's data: once, at start, the earlier
// release's data directory is copied into this one and its database renamed.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <variant>

namespace tolvar::host {

// Copies the directory `from` into `to` (created when missing), entry by
// entry in listing order, recursing into folders and copying files byte for
// byte over any file of the same name. Answers the first error's text, or ""
// when everything was copied.
std::string copyDirAll(const std::filesystem::path& from, const std::filesystem::path& to);

using RenameFn = std::function<std::error_code(const std::filesystem::path&, const std::filesystem::path&)>;

// true when the legacy data was adopted, false when there was nothing to do,
// or the error text. `rename` is the rename step (replaceable by tests).
using AdoptResult = std::variant<bool, std::string>;
AdoptResult adoptLegacyDataDir(const RenameFn& rename = {});

// Runs adoption and writes its standard-error line ("tolvar: adopted data
// from ..." or "tolvar: could not adopt ...: ..."); never fails.
void adoptAndReport();

}  // namespace tolvar::host
