// Number formatting built on std::to_chars, which is exact and locale-free.
#include "core/numbers.h"

#include "core/i18n.h"
#include "core/text.h"


#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace qm {

// Splits the scientific text of to_chars into bare digits and a power of ten, then places the
// point itself. `v` must be finite, because the split relies on an 'e' being in the text.
void append_shortest(std::string& out, double v)
{
    // Testing the sign bit rather than `v < 0` keeps the minus of negative zero.
    if (std::signbit(v))
        out += '-';
    v = std::fabs(v);
    if (v == 0) {
        out += "0.0";
        return;
    }
    // Scientific form of to_chars without a precision gives the shortest
    // round-trip digits: "d.ddde+xx".
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
    size_t e = s.find('e');
    std::string digits;
    for (char c : s.substr(0, e))
        if (c != '.')
            digits += c;
    int exp = 0;
    // from_chars does not accept a leading '+', so it is stepped over; a '-' is left for it to
    // read.
    std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exp);

    if (exp >= -5 && exp <= 15) {
        int n = static_cast<int>(digits.size());
        // 0.00123 has digits "123" and exp -3, so two zeros follow "0.".
        if (exp < 0) {
            out += "0.";
            out.append(static_cast<size_t>(-exp - 1), '0');
            out += digits;
        } else if (exp + 1 >= n) {
            // All digits lie left of the point: 1500 has digits "15" and exp 3, so two zeros are
            // added and the result is "1500.0".
            out += digits;
            out.append(static_cast<size_t>(exp + 1 - n), '0');
            out += ".0";
        } else {
            // The point falls inside the digits: 12.5 has digits "125" and exp 1, so two digits go
            // before it.
            out.append(digits, 0, static_cast<size_t>(exp + 1));
            out += '.';
            out.append(digits, static_cast<size_t>(exp + 1));
        }
        return;
    }
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out.append(digits, 1);
    }
    out += 'e';
    out += exp < 0 ? '-' : '+';
    // Writing the parsed number drops the padding zero of to_chars: "e-06" becomes "e-6".
    out += std::to_string(exp < 0 ? -exp : exp);
}

std::string format_shortest(double v)
{
    std::string out;
    append_shortest(out, v);
    return out;
}

std::string format_fixed(double v, int decimals)
{
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, res.ptr);
}

std::string number_text(double v)
{
    char buf[400];  // the longest fixed form of a double has 309 integral digits
    // Without a precision argument, to_chars picks the fewest digits that read back as `v`. Tiny
    // values need the most room: 5e-324 takes 326 characters, which still fits.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (r.ec != std::errc())
        fault("number does not fit its buffer");
    return std::string(buf, r.ptr);
}

std::string format_decimals(double v, int decimals)
{
    // The text of an infinity or NaN has no point, which the digit work below depends on, so these
    // values leave here.
    if (!std::isfinite(v) || decimals < 0)
        return format_fixed(v, decimals < 0 ? 0 : decimals);
    // Every double is a finite binary fraction, so 1074 digits after the
    // point write it exactly; the first dropped digit then decides alone:
    // 5 or more means at least half a unit, and a tie goes away from zero.
    constexpr int exact = 1074;
    // The 330 extra characters hold the sign, up to 309 integral digits and the point.
    char buf[330 + exact];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, exact);
    std::string_view all(buf, static_cast<size_t>(res.ptr - buf));
    size_t point = all.find('.');
    // With zero decimals the point is cut off too. For 0.125 and two decimals, point is 1 and keep
    // is 4, leaving "0.12".
    size_t keep = point + (decimals > 0 ? 1 + static_cast<size_t>(decimals) : 0);
    std::string out(all.substr(0, keep));
    if (decimals > exact)
        out.append(static_cast<size_t>(decimals - exact), '0');
    // For 0.125 and two decimals this is index 4, the '5'. Past the end of the exact text each
    // further digit is zero, so nothing rounds up.
    char dropped = point + 1 + static_cast<size_t>(decimals) < all.size() ? all[point + 1 + decimals] : '0';
    if (dropped < '5')
        return out;
    size_t first = out[0] == '-' ? 1 : 0;
    // Adds one unit to the last kept digit in the text itself, carrying leftward through nines and
    // stepping over the point and the sign.
    for (size_t i = out.size(); i-- > first;) {
        if (out[i] == '.')
            continue;
        if (out[i] != '9') {
            ++out[i];
            return out;
        }
        out[i] = '0';
    }
    // Reached only when each kept digit was a nine: 9.96 to one decimal is cut to "9.9", turns
    // into "0.0" and becomes "10.0". The new digit goes after a minus sign.
    out.insert(first, 1, '1');
    return out;
}

std::string format_u64(uint64_t v)
{
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

std::string format_i64(int64_t v)
{
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, res.ptr);
}

double round_half_away(double v) { return std::round(v); }

int64_t trunc_saturate(double v)
{
    if (std::isnan(v))
        return 0;
    // The literal rounds to 2^63 as a double, so `>=` catches each value too large for the cast
    // below, whose result would be undefined.
    if (v >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (v <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(v);
}

int32_t trunc_saturate_i32(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

bool total_less(double a, double b)
{
    int64_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    // Flip the magnitude bits of negatives so that integer order is totalOrder.
    x ^= static_cast<int64_t>(static_cast<uint64_t>(x >> 63) >> 1);
    // For a negative number the signed shift gives all ones and the unsigned shift clears the top
    // bit, so the mask flips all bits but the sign; otherwise the mask is zero. Thus -0.0 becomes
    // -1 and sorts just before +0.0, which is 0.
    y ^= static_cast<int64_t>(static_cast<uint64_t>(y >> 63) >> 1);
    return x < y;
}

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Folds only `a`, so `b` must be given in lower case.
bool equals_ascii_nocase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (x != b[i])
            return false;
    }
    return true;
}

}  // namespace

bool parse_double(std::string_view text, double& out)
{
    std::string why;
    return parse_double(text, out, why);
}

// Checks the whole grammar by hand before from_chars converts the text. `out` is written only on
// success, whereas `why` holds the failure text from the start and is meaningful only when false
// is returned.
bool parse_double(std::string_view text, double& out, std::string& why)
{
    if (text.empty()) {
        why = "cannot parse float from empty string";
        return false;
    }
    why = "invalid float literal";
    size_t i = 0;
    bool negative = false;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    // Only one sign is removed, so "+-5" leaves "-5", which has no digit where the mantissa must
    // start and is refused.
    const std::string_view body = text.substr(i);
    if (equals_ascii_nocase(body, "inf") || equals_ascii_nocase(body, "infinity")) {
        out = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return true;
    }
    if (equals_ascii_nocase(body, "nan")) {
        out = negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
        return true;
    }
    // Mantissa: digits, an optional point, digits; at least one digit.
    size_t int_digits = 0, frac_digits = 0;
    size_t j = 0;
    while (j < body.size() && is_digit(body[j]))
        ++j, ++int_digits;
    if (j < body.size() && body[j] == '.') {
        ++j;
        while (j < body.size() && is_digit(body[j]))
            ++j, ++frac_digits;
    }
    if (int_digits + frac_digits == 0)
        return false;
    const size_t mantissa_end = j;
    int64_t exponent = 0;
    if (j < body.size() && (body[j] == 'e' || body[j] == 'E')) {
        ++j;
        bool exp_negative = false;
        if (j < body.size() && (body[j] == '+' || body[j] == '-'))
            exp_negative = body[j++] == '-';
        if (j >= body.size() || !is_digit(body[j]))
            return false;
        while (j < body.size() && is_digit(body[j])) {
            // Stops accumulating once the exponent is huge, so a long run of digits cannot
            // overflow; the remaining digits are still consumed.
            if (exponent < 100000000)
                exponent = exponent * 10 + (body[j] - '0');
            ++j;
        }
        if (exp_negative)
            exponent = -exponent;
    }
    if (j != body.size())
        return false;
    double v = 0;
    auto res = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
    // This error code covers both too large and too small, and `v` is left unset, so the text has
    // to tell which it was.
    if (res.ec == std::errc::result_out_of_range) {
        // The decimal power of the first significant digit decides: above the
        // range of a double the value is infinite, below it zero.
        int64_t first = -1;
        bool zero = true;
        for (size_t k = 0, pos = 0; k < mantissa_end; ++k) {
            if (body[k] == '.')
                continue;
            if (body[k] != '0') {
                // `pos` counts digits without the point. 1e400 gives 0, and 0 + 400 is positive,
                // so infinity; 0.001e-400 gives 1 - 1 - 3 = -3, and -403 means zero.
                first = int64_t(int_digits) - 1 - int64_t(pos);
                zero = false;
                break;
            }
            ++pos;
        }
        const bool huge = !zero && first + exponent > 0;
        v = huge ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (res.ec != std::errc() || res.ptr != body.data() + body.size()) {
        return false;
    }
    // Negating after the conversion also gives "-0" its negative zero.
    out = negative ? -v : v;
    return true;
}

Result<double> parse_user_number(std::string_view text)
{
    std::string s(trim(text));
    // Each comma is replaced, so "1,5" reads as 1.5, while "1,234.5" becomes "1.234.5" and is
    // refused.
    for (char& c : s)
        if (c == ',')
            c = '.';
    double v = 0;
    std::string why;
    if (!parse_double(s, v, why))
        return Error(why).context(std::string(translate("desk_valid_number")));
    // parse_double accepts "inf" and "nan" and turns "1e400" into infinity, so these have to be
    // refused separately.
    if (!std::isfinite(v))
        return message_error("desk_finite_number");
    return v;
}

}  // namespace qm
