// Reading numbers and trimming text the way the shell's JavaScript does, so a
// value typed or stored as text means the same to the engine as to the view.
#pragma once

#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tolvar {

// Removes leading and trailing white space and line terminators as
// String.prototype.trim does (ASCII space, tab, line breaks, no-break space,
// the Unicode space separators, line and paragraph separators, BOM).
std::string_view jsTrim(std::string_view text);

// Number(text): empty or blank text is 0; decimal literals with an optional
// sign and exponent, "Infinity" with an optional sign, and unsigned 0x, 0o,
// 0b integers; anything else is NaN.
double jsNumberFromText(std::string_view text);

// Number(value) for the values the engine is handed: a number is itself, a
// text as above, true 1, false and null 0. Arrays and objects are NaN (the
// program never means a number by them).
double jsNumberOf(const Json& value);

// The text with its first letter lower-cased (ASCII and Latin-1 letters), for
// words that continue a sentence.
std::string lowerFirst(std::string_view text);

}  // namespace tolvar
