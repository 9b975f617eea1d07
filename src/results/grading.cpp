// Grade scales (see grading.h).
#include "results/grading.h"

#include <algorithm>
#include <cmath>

#include "core/i18n.h"
#include "core/numbers.h"
#include "core/text.h"

namespace qm {

namespace {

// The match is exact and case-sensitive, so "nl" or an empty profile is refused.
bool known_profile(std::string_view p)
{
    for (std::string_view k : {"NL", "DE", "ES", "FR", "IT", "GB-ENG", "custom"})
        if (p == k)
            return true;
    return false;
}

// From 2^52 upward a double has no fractional bits, and whole numbers up to it are held exactly.
// It bounds the integers of a DecimalPair and marks where rounding has nothing left to do.
constexpr double two_52 = 4503599627370496.0;

__int128 pow10_i128(int k)
{
    __int128 p = 1;
    while (k-- > 0)
        p *= 10;
    return p;
}

// A NaN score is refused too, since both of its comparisons are false. The number of decimals is
// not looked at here; compute_grade checks it separately.
bool gradable(const GradeScale& s, double score, double maximum)
{
    return std::isfinite(maximum) && maximum > 0 && score >= 0 && score <= maximum && s.worst_grade != s.best_grade &&
           std::isfinite(s.worst_grade) && std::isfinite(s.best_grade);
}

// The linear value between the ends, before rounding; only for gradable input.
double linear_grade(const GradeScale& s, double score, double maximum)
{
    const double worst = s.worst_grade, best = s.best_grade;
    // Both ends are returned as they stand, so zero and full points give exactly the scale's own
    // grades without any rounding error.
    if (score == 0)
        return worst;
    if (score == maximum)
        return best;
    const double t = score / maximum;
    // Two huge ends of opposite sign can overflow this difference to infinity; the weighted sum
    // below then takes over, as it never forms the difference.
    const double span = best - worst;
    // Fused on purpose: the build forbids contraction, so a plain a*b+c
    // would round twice.
    double v = std::isfinite(span) ? std::fma(span, t, worst) : t * best + (1 - t) * worst;
    // Rounding may step just past an end. The bounds go through min and max because the worst
    // grade can be the higher number, as on DE.
    return std::clamp(v, std::min(worst, best), std::max(worst, best));
}

}  // namespace

GradeScale fallback_default_grade_scale() { return GradeScale{"NL", 1.0, 10.0, 5.5, 1}; }
// Half the points give 5.0 here and fail at 5.5, while on the NL scale above they give 5.5 and
// pass.
GradeScale fallback_administration_grade_scale() { return GradeScale{"custom", 0.0, 10.0, 5.5, 1}; }

std::span<const GradeScale> builtin_grade_scales()
{
    // The table is static because the returned span only points into it.
    static const GradeScale table[] = {
        {"NL", 1.0, 10.0, 5.5, 1}, {"DE", 6.0, 1.0, 4.0, 0}, {"ES", 0.0, 10.0, 5.0, 1},
        {"FR", 0.0, 20.0, 10.0, 1}, {"IT", 1.0, 10.0, 6.0, 0}, {"GB-ENG", 1.0, 9.0, 4.0, 0},
    };
    return table;
}

Status validate_grade_scale(const GradeScale& s)
{
    if (!known_profile(s.profile))
        return message_error("scale.profile_invalid");
    bool finite = std::isfinite(s.worst_grade) && std::isfinite(s.best_grade) && std::isfinite(s.passing_grade);
    double lo = std::min(s.worst_grade, s.best_grade);
    double hi = std::max(s.worst_grade, s.best_grade);
    if (!finite || s.worst_grade == s.best_grade || !(lo <= s.passing_grade && s.passing_grade <= hi))
        return message_error("scale.range_invalid");
    // This has to come before the formatting below, which takes the decimals as its digit count.
    if (s.decimals > 3)
        return message_error("scale.precision_invalid");
    // The passing grade must survive being written with the scale's decimals.
    double back = 0;
    // A passing grade of 5.5 with 0 decimals cannot read back as 5.5, so it is refused; with 1
    // decimal it does.
    if (!parse_double(format_fixed(s.passing_grade, s.decimals), back) || back != s.passing_grade)
        return message_error("scale.precision_invalid");
    return ok();
}

std::optional<DecimalPair> common_decimal_scale(double x, double y)
{
    double p = 1;
    for (int k = 0; k <= 6; ++k, p *= 10) {
        const double a = round_half_away(x * p);
        const double b = round_half_away(y * p);
        // Dividing back must return the very same double. For 0.15 and 20, k = 0 and k = 1 fail on
        // 0.15, and k = 2 gives 15 and 2000 over 100.
        const bool exact = k == 0 ? (a == x && b == y) : (a / p == x && b / p == y);
        // The bound also keeps infinities away from the integer casts.
        if (exact && std::fabs(a) <= two_52 && std::fabs(b) <= two_52)
            return DecimalPair{static_cast<__int128>(a), static_cast<__int128>(b), pow10_i128(k)};
    }
    return std::nullopt;
}

std::optional<double> compute_grade(const GradeScale& s, double score, double maximum)
{
    // The decimals are checked before they index the units table, which ends at 3.
    if (!gradable(s, score, maximum) || s.decimals > 3)
        return std::nullopt;
    static constexpr double units[] = {1, 10, 100, 1000};
    const double unit = units[s.decimals];
    // The two pairs may have different scales. That of the points cancels in S / M, so only the
    // scale of the ends enters the divisor.
    auto points = common_decimal_scale(score, maximum);
    auto ends = common_decimal_scale(s.worst_grade, s.best_grade);
    if (points && ends) {
        // grade = (W(M - S) + B S) / (M s2) with every factor an integer
        // below 2^72, so the 128-bit products cannot overflow.
        const __int128 S = points->a, M = points->b, W = ends->a, B = ends->b;
        // For 7 of 20 on 1-10 with one decimal: N = 10 * (1 * 13 + 10 * 7) = 830 and D = 20, so q
        // = 41 and r = 10.
        const __int128 N = pow10_i128(s.decimals) * (W * (M - S) + B * S);
        const __int128 D = M * ends->scale;
        __int128 q = N / D;
        const __int128 r = N - q * D;
        // Division truncates toward zero and D is positive, so the sign of N tells which way is
        // away from zero. In the example 2 * 10 >= 20 lifts q to 42, giving 4.2.
        if (2 * (r < 0 ? -r : r) >= D)
            q += N > 0 ? 1 : -1;
        return static_cast<double>(q) / unit;
    }
    const double v = linear_grade(s, score, maximum);
    // Such a value is already whole, and multiplying it by the unit could overflow.
    if (std::fabs(v) >= two_52)
        return v;
    return round_half_away(v * unit) / unit;
}

std::optional<double> unrounded_grade(const GradeScale& s, double score, double maximum)
{
    if (!gradable(s, score, maximum))
        return std::nullopt;
    return linear_grade(s, score, maximum);
}

bool grade_passes(const GradeScale& s, double grade)
{
    // On DE, with 4.0 to pass, a 3 passes and a 5 fails.
    return s.worst_grade > s.best_grade ? grade <= s.passing_grade : grade >= s.passing_grade;
}

std::string format_grade(const GradeScale& s, double grade)
{
    return replace_all(format_decimals(grade, s.decimals), ".", translate("analysis_decimal"));
}

json::Value grade_scale_json(const GradeScale& s)
{
    json::Value v = json::Value::object();
    v.set("bestGrade", s.best_grade);
    // uint8_t is in practice a character type; the cast hands over a plain integer.
    v.set("decimals", static_cast<unsigned>(s.decimals));
    v.set("passingGrade", s.passing_grade);
    v.set("profile", s.profile);
    v.set("worstGrade", s.worst_grade);
    return v;
}

}  // namespace qm
