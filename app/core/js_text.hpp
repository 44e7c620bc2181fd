// Text rules that must agree with the shell's JavaScript on the same text:
// what `\s` and `trim()` treat as white space, what `toLowerCase()` makes of
// a letter, and what `Number()` reads from a text. Import fingerprints are compared across devices and
// files, so a description must collapse and lower-case exactly as the shell
// would, byte for byte.
//
// Texts are UTF-8, with a lone UTF-16 surrogate in its three-byte form (as
// the JSON value keeps it); bytes that form no character pass through as
// they are.
//
// Lower-casing follows Unicode's full mappings as JavaScript applies them
// (İ becomes i + U+0307; a capital sigma that ends a word becomes ς), for
// every character that has a lower-case form in Unicode 17. Whether a sigma
// ends a word looks through the marks, format characters, modifiers and
// in-word punctuation of the Latin, Greek, Cyrillic, Armenian, Georgian,
// Hebrew, Arabic, Cherokee and the smaller cased scripts; the combining marks
// of the other scripts (Syriac, the Indic scripts, Thai and so on) and the
// mathematical letters are not consulted there, so a capital sigma right
// after one of those may come out in its other form.
#pragma once

#include <string>
#include <string_view>

#include "core/json.hpp"

namespace tolvar {

// The largest distance from 1970, in milliseconds, a JavaScript date can hold.
inline constexpr double kMaxInstantMs = 8.64e15;

// JavaScript's WhiteSpace and LineTerminator code points: what `\s` matches
// and `String.prototype.trim` removes.
bool isJsWhiteSpace(char32_t cp);

// `text.replace(/\s+/g, " ").trim()`.
std::string collapseWhiteSpace(std::string_view text);

// `text.trim()`, as a view into the text.
std::string_view jsTrim(std::string_view text);
inline std::string trimText(std::string_view text) { return std::string(jsTrim(text)); }

// `text.toLowerCase()` (locale-independent, as JavaScript's is).
std::string jsToLowerCase(std::string_view text);

// Appends the UTF-8 form of a code point.
void appendUtf8(std::string& out, char32_t cp);

// Lower-cases ASCII letters only: for codes and ids compared without regard
// to case, where the shell's own comparison is on ASCII.
std::string asciiLower(std::string_view text);
std::string asciiUpper(std::string_view text);

// `text.trim().toLowerCase()`: how names are compared.
std::string nameKey(std::string_view text);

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
