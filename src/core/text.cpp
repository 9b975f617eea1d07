// Text helpers shared by every subsystem.
#include "core/text.h"

namespace qm {

// Handles text as bytes that should be UTF-8 but may not be. decode_utf8 is the base: it returns
// the length of the character at the front, or 0 if there is no valid one, and the splitting,
// trimming, validating and UTF-16 functions step along by that length. Where a walk must go on
// past a bad byte, it counts as one unit, which also keeps the loop moving. The number parsers
// report failures as Result errors, while the case, prefix and hex helpers work on plain bytes.
bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

namespace {

// Length of the valid UTF-8 sequence that ends at s[end-1], or 0.
size_t last_char(std::string_view s, size_t end, char32_t& cp)
{
    // Walks back over continuation bytes to the lead byte, at most four bytes in all.
    for (size_t len = 1; len <= 4 && len <= end; ++len) {
        unsigned char c = static_cast<unsigned char>(s[end - len]);
        if ((c & 0xC0) == 0x80)
            continue;
        // The sequence must fill the whole span. In "a" followed by a stray 0x80, the walk reaches
        // 'a' with len 2, but decoding gives 1, so the end is not a valid character.
        return decode_utf8(s.substr(end - len, len), cp) == len ? len : 0;
    }
    return 0;
}

}  // namespace

// The pieces are views into s and joined together give s again; they are usable only while its
// storage lives.
std::vector<std::string_view> utf8_characters(std::string_view s)
{
    std::vector<std::string_view> out;
    while (!s.empty()) {
        char32_t cp = 0;
        size_t n = decode_utf8(s, cp);
        if (n == 0)
            n = 1;
        out.push_back(s.substr(0, n));
        s.remove_prefix(n);
    }
    return out;
}

// Reads the payload bits of the lead byte, then six more from each continuation byte: C3 A9 gives
// 3, then 3 << 6 | 0x29 = 0xE9. On failure cp may already hold a partial value, so callers must
// test the length first.
size_t decode_utf8(std::string_view s, char32_t& cp)
{
    if (s.empty())
        return 0;
    unsigned char c = static_cast<unsigned char>(s[0]);
    size_t len;
    char32_t min;
    if (c < 0x80) {
        cp = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        len = 4, cp = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < len)
        return 0;
    for (size_t i = 1; i < len; ++i) {
        unsigned char d = static_cast<unsigned char>(s[i]);
        if ((d & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    // Rejects overlong forms, values past the Unicode range and surrogates. C0 AF decodes to 0x2F,
    // which is below the two-byte minimum of 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

bool valid_utf8(std::string_view s)
{
    char32_t cp;
    for (size_t i = 0; i < s.size();) {
        size_t n = decode_utf8(s.substr(i), cp);
        if (!n)
            return false;
        i += n;
    }
    return true;
}

// The reverse of decode_utf8. The value is not checked, so callers must pass a valid code point:
// utf16_to_utf8 replaces lone surrogates before it calls this.
void append_utf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::vector<std::string> split_white_space(std::string_view s)
{
    std::vector<std::string> words;
    std::string word;
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        size_t n = decode_utf8(s.substr(i), cp);
        if (n && is_white_space(cp)) {
            // Runs of white space, and white space at either end, yield no empty words.
            if (!word.empty())
                words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // is collected.
            word.clear();
        } else {
            if (!n)
                n = 1;
            word.append(s.substr(i, n));
        }
        i += n;
    }
    if (!word.empty())
        words.push_back(std::move(word));
    return words;
}

// White space is removed from the front and then from the back, by whole characters. An invalid
// byte counts as content and stops the trimming. Text that is all white space leaves b at the end,
// so the second loop does not run and the view is empty. The result points into s.
std::string_view trim(std::string_view s)
{
    char32_t cp;
    size_t b = 0;
    while (b < s.size()) {
        size_t n = decode_utf8(s.substr(b), cp);
        if (!n || !is_white_space(cp))
            break;
        b += n;
    }
    size_t e = s.size();
    while (e > b) {
        size_t n = last_char(s, e, cp);
        if (!n || !is_white_space(cp))
            break;
        e -= n;
    }
    return s.substr(b, e - b);
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

// Takes decimal digits with one optional leading '+'; a minus sign, a space or a lone '+' is an
// invalid digit.
Result<uint64_t> parse_unsigned(std::string_view s, uint64_t max)
{
    if (s.empty())
        return Error("cannot parse integer from empty string");
    if (s[0] == '+')
        s.remove_prefix(1);
    if (s.empty())
        return Error("invalid digit found in string");
    uint64_t v = 0;
    bool overflow = false;
    for (char c : s) {
        if (c < '0' || c > '9')
            return Error("invalid digit found in string");
        unsigned d = static_cast<unsigned>(c - '0');
        // Tests v * 10 + d against max without computing it, so nothing wraps. With max 255 and v
        // 25, the digit 5 gives a limit of 25 and passes, while 6 gives 24 and overflows.
        if (!overflow && v > (max - d) / 10)
            overflow = true;
        // After an overflow the loop still checks the remaining characters, so a long number with
        // a stray letter is reported as an invalid digit, not as too large.
        if (!overflow)
            v = v * 10 + d;
    }
    if (overflow)
        return Error("number too large to fit in target type");
    return v;
}

Result<uint32_t> parse_u32(std::string_view s)
{
    QM_TRY_ASSIGN(uint64_t v, parse_unsigned(s, UINT32_MAX));
    return static_cast<uint32_t>(v);
}

Result<size_t> parse_usize(std::string_view s)
{
    QM_TRY_ASSIGN(uint64_t v, parse_unsigned(s, SIZE_MAX));
    return static_cast<size_t>(v);
}

std::string utf16_to_utf8(std::u16string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        char32_t c = s[i];
        // Joins a high and a low surrogate: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600. The bounds test comes before the look at the next unit.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // A surrogate without its partner becomes the replacement character; the unit after it
            // is handled on its own.
            c = 0xFFFD;
        }
        append_utf8(out, c);
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view s)
{
    std::u16string out;
    // Enough for the whole result, as no UTF-8 sequence yields more UTF-16 units than it has
    // bytes.
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        char32_t cp;
        size_t n = decode_utf8(s.substr(i), cp);
        if (!n) {
            cp = 0xFFFD;
            n = 1;
        }
        i += n;
        if (cp >= 0x10000) {
            // Splits the 20 bits left after the subtraction: 0x1F600 becomes 0xF600, giving D800 +
            // 0x3D and DC00 + 0x200.
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// Folds only A to Z, whatever the locale; other bytes, including those of accented letters, must
// match exactly.
bool iequals_ascii(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

std::string lower_ascii(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    return out;
}

// substr clamps to the length of s, so a prefix longer than s compares unequal.
bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool ends_with(std::string_view s, std::string_view suffix)
{
    // The size test must come first, or the subtraction would wrap and substr would throw.
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

std::string hex_lower(std::string_view bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string fill_braces(std::string_view templ, std::initializer_list<std::string_view> args)
{
    std::string out;
    auto it = args.begin();
    for (size_t i = 0; i < templ.size(); ++i) {
        // Placeholders are filled in order, and inserted text is not scanned again, so an argument
        // may itself contain "{}". When the arguments run out, the braces stay: "{} of {}" with
        // just "3" gives "3 of {}".
        if (templ[i] == '{' && i + 1 < templ.size() && templ[i + 1] == '}' && it != args.end()) {
            out += *it++;
            ++i;
        } else {
            out += templ[i];
        }
    }
    return out;
}

std::string replace_all(std::string_view text, std::string_view from, std::string_view to)
{
    // An empty pattern would match at the same place forever, as at would not advance.
    if (from.empty())
        fault("replace_all with an empty pattern");
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    // Matches are taken from left to right without overlap and the inserted text is not searched:
    // "aaa" with "aa" replaced by "b" gives "ba".
    for (size_t hit; (hit = text.find(from, at)) != std::string_view::npos; at = hit + from.size()) {
        out.append(text, at, hit - at);
        out.append(to);
    }
    out.append(text, at);
    return out;
}

}  // namespace qm
