// Text rules that must agree with the shell's JavaScript on the same text:
// what `\s` and `trim()` treat as white space, and what `toLowerCase()`
// makes of a letter. Import fingerprints are compared across devices and
// files, so a description must collapse and lower-case exactly as the shell
// would, byte for byte.
//
// Texts are UTF-8, with a lone UTF-16 surrogate in its three-byte form (as
// the JSON value keeps it); bytes that form no character pass through as
// they are.
//
// Lower-casing covers, with Unicode's full mappings (İ becomes i + U+0307,
// a final Σ becomes ς): Basic Latin, Latin-1, Latin Extended-A, -B, -C and
// Additional, Greek and Coptic, Greek Extended, Coptic, Cyrillic with its
// Supplement and Extended-B, Armenian, Georgian (both blocks), Glagolitic,
// the letter-like symbols that have case (Ω, K, Å, Ⅎ, Roman numerals), the
// circled letters, and the full-width Latin letters. Left out, and so left
// as they are: Latin Extended-D and -E, Cherokee and the scripts outside the
// Basic Multilingual Plane (Deseret, Osage, Old Hungarian, Warang Citi,
// Medefaidrin, Adlam and the like).
#pragma once

#include <string>
#include <string_view>

namespace tolvar {

// JavaScript's WhiteSpace and LineTerminator code points: what `\s` matches
// and `String.prototype.trim` removes.
bool isJsWhiteSpace(char32_t cp);

// `text.replace(/\s+/g, " ").trim()`.
std::string collapseWhiteSpace(std::string_view text);

// `text.trim()`.
std::string trimText(std::string_view text);

// `text.toLowerCase()` (locale-independent, as JavaScript's is).
std::string jsToLowerCase(std::string_view text);

// Lower-cases ASCII letters only: for codes and ids compared without regard
// to case, where the shell's own comparison is on ASCII.
std::string asciiLower(std::string_view text);
std::string asciiUpper(std::string_view text);

// `text.trim().toLowerCase()`: how names are compared.
std::string nameKey(std::string_view text);

}  // namespace tolvar
