// Text helpers: Unicode White_Space trimming, the strict unsigned-integer
// reader, UTF-8/UTF-16 conversion and small byte-wise utilities.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace qm {

// Removes leading and trailing characters with the Unicode White_Space
// property (tab..CR, space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000). Invalid UTF-8 is left as it is.
std::string_view trim(std::string_view s);
// True when the text is empty after trim.
bool is_blank(std::string_view s);
// The Unicode White_Space property of one character (the set trim removes).
bool is_white_space(char32_t c);
// The words of a text split at runs of White_Space characters; no empty
// words. Invalid UTF-8 bytes belong to the words.
std::vector<std::string> split_white_space(std::string_view s);

// Strict unsigned decimal: optional "+", then one or more ASCII digits,
// nothing else. Failures carry the integer parser's own texts:
// "cannot parse integer from empty string", "invalid digit found in string",
// "number too large to fit in target type".
Result<uint64_t> parse_unsigned(std::string_view s, uint64_t max = UINT64_MAX);
Result<uint32_t> parse_u32(std::string_view s);
Result<size_t> parse_usize(std::string_view s);

// UTF-8 validity and decoding of one code point; returns the length used,
// or 0 when the bytes at `s` are not a valid sequence.
bool valid_utf8(std::string_view s);
size_t decode_utf8(std::string_view s, char32_t& cp);
void append_utf8(std::string& out, char32_t cp);
// The characters of a text one by one (answer letters, for instance); a
// byte that does not start a valid sequence stands alone.
std::vector<std::string_view> utf8_characters(std::string_view s);

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string utf16_to_utf8(std::u16string_view s);
// UTF-8 to UTF-16; invalid bytes become U+FFFD.
std::u16string utf8_to_utf16(std::string_view s);

// ASCII-case-insensitive equality.
bool iequals_ascii(std::string_view a, std::string_view b);
std::string lower_ascii(std::string_view s);

bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);

// Lower-case hexadecimal of bytes.
std::string hex_lower(std::string_view bytes);

// Every occurrence of `from` (not empty) replaced by `to`, in one pass from
// the left: text that `to` brings in is never searched again.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

// Replaces every "{}" in order by the arguments (file-name templates).
std::string fill_braces(std::string_view templ, std::initializer_list<std::string_view> args);

}  // namespace qm
