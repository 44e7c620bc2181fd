// The shared services' rules and texts: the error log entry, the link
// opener's check, the save-file answers and MIME types, the crash and
// load-failure screens and the retry plan for view modules.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tolvar::shell {

// The longest prefix of `text` that is at most `units` UTF-16 code units long
// (the length JavaScript counts), never splitting a character.
std::string cutUtf16(std::string_view text, size_t units);

// One error-log line: compact JSON {ts, v, source, msg, stack} with the
// message cut to 2,000 and the stack to 4,000 characters.
std::string errorLogLine(const Json& args);

// Whether `url` is an https or mailto link (the link opener's rule).
bool isOpenableLink(std::string_view url);

// Whether an error message says a module could not be loaded.
bool isModuleLoadFailure(std::string_view message);

// The address of the missing module named in a load failure, or "".
std::string failedModuleAddress(std::string_view message);

// `address` with the query parameter reimport={now}-{counter}, replacing an
// earlier one.
std::string reimportAddress(std::string_view address, std::string_view now, std::string_view counter);

// The MIME type of a file name, from its extension.
std::string mimeType(std::string_view filename);

}  // namespace tolvar::shell
