// Locale-independent number formatting and the rounding rules every part shares.
// Nothing here goes through the C locale: Tk may call setlocale at any time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace qm {

// Shortest text that reads back as exactly `v`: positional when the power of
// ten of the first digit is from -5 to 15 (with at least one digit after the
// point: 1.0, 0.00001), otherwise d.ddde±x (1e+16, 1.5e-6). Negative zero is
// -0.0. Non-finite values are the caller's business (JSON writes null).
std::string format_shortest(double v);
void append_shortest(std::string& out, double v);

// Exactly `decimals` digits after the point, correctly rounded from the
// binary value, point as decimal mark, no grouping.
std::string format_fixed(double v, int decimals);

// The shortest text that reads back as `v` in plain positional form: a point
// only when the value has a fractional part, never an exponent (2, 1.5,
// 0.75, 100000000000000000000). For numbers shown inside sentences and
// written to CSV cells. Negative zero is "-0"; non-finite values are the
// caller's business.
std::string number_text(double v);

// Exactly `decimals` digits after the point, the exact binary value rounded
// half away from zero: 0.125 -> "0.13", -0.125 -> "-0.13", but 2.675 ->
// "2.67" because the double nearest 2.675 lies below it. This is the
// rounding of every number a teacher reads (grades, report figures);
// format_fixed and printf round ties to even. A negative value keeps its
// sign even when it rounds to zero ("-0.00"). Non-finite values give "inf",
// "-inf" or "nan".
std::string format_decimals(double v, int decimals);

std::string format_u64(uint64_t v);
std::string format_i64(int64_t v);

// Half away from zero.
double round_half_away(double v);

// A real pixel position to an integer: truncation toward zero, saturated to
// the range of int64; NaN gives 0.
int64_t trunc_saturate(double v);
int32_t trunc_saturate_i32(double v);

// Total order on doubles (IEEE totalOrder): -NaN < -inf < ... < -0 < +0 < ... < inf < NaN.
// Use it as the comparator whenever doubles are sorted.
bool total_less(double a, double b);

// Parses a complete decimal float text: one optional sign, digits with an
// optional point (digits may be missing on one side of it: "5.", ".5"), an
// optional exponent; or inf, infinity, nan in any letter case with an
// optional sign. Nothing else may follow: "+-5", "nan(1)", hexadecimal and
// inner blanks are refused. An exponent beyond the range of a double gives
// +-inf or (+-)0. On failure `why` is the parser's text: "cannot parse float
// from empty string" or "invalid float literal".
bool parse_double(std::string_view text, double& out);
bool parse_double(std::string_view text, double& out, std::string& why);

// A number the teacher typed (points, grade-scale values, analysis
// settings): trimmed of white space, "," read as the decimal point, then
// parse_double. "desk_valid_number" above the parser's text when it does not
// parse, "desk_finite_number" when it is infinite or not a number.
Result<double> parse_user_number(std::string_view text);

}  // namespace qm
