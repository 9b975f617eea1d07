// Grade scales: the record and its validity rules, the grade of a score
// (exact for decimal inputs), the grade text, the built-in national
// profiles and the JSON form the script receives. Pure functions; the two
// library tables live in library/grade_scales.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/error.h"
#include "core/json.h"

namespace qm {

struct GradeScale {
    std::string profile;  // "NL", "DE", "ES", "FR", "IT", "GB-ENG" or "custom"
    double worst_grade = 0;    // the grade for zero points
    double best_grade = 0;     // the grade for full points
    double passing_grade = 0;  // inclusive
    uint8_t decimals = 0;      // 0 to 3 are valid
    bool operator==(const GradeScale&) const = default;
};

// The library's default when none is stored: the Dutch scale.
GradeScale fallback_default_grade_scale();
// An administration's scale when none is stored.
GradeScale fallback_administration_grade_scale();

// The six national profiles in the order the grade-scale dialog lists them:
// NL, DE, ES, FR, IT, GB-ENG.
std::span<const GradeScale> builtin_grade_scales();

// The first rule the scale breaks, as "scale.profile_invalid",
// "scale.range_invalid" or "scale.precision_invalid".
Status validate_grade_scale(const GradeScale& s);

// Two numbers as integers over one power of ten (x = a/scale, y = b/scale),
// for the smallest power up to 10^6 that holds both exactly, with |a| and
// |b| at most 2^52; nullopt when none does.
struct DecimalPair {
    __int128 a = 0;
    __int128 b = 0;
    __int128 scale = 1;
};
std::optional<DecimalPair> common_decimal_scale(double x, double y);

// The grade of `score` out of `maximum`, rounded half away from zero to the
// scale's decimals. When score, maximum and both ends are decimals of at
// most six places the rounding is exact (7 of 20 on 1-10 is 4.15, which
// gives 4.2, where binary arithmetic would give 4.1). nullopt when the
// maximum is not finite and positive, the score lies outside 0..maximum, the
// ends are equal or not finite, or the scale has more than 3 decimals.
std::optional<double> compute_grade(const GradeScale& s, double score, double maximum);

// The grade before rounding, worst + (best - worst) * score / maximum
// clamped between the ends (exactly the ends at 0 and full points); nullopt
// under the same conditions as compute_grade but for the decimals. Means
// are taken over these.
std::optional<double> unrounded_grade(const GradeScale& s, double score, double maximum);

// Whether a (rounded) grade passes: at least the passing grade, or at most
// it on a scale whose worst grade lies above its best.
bool grade_passes(const GradeScale& s, double grade);

// The grade with exactly the scale's decimals and the interface language's
// decimal mark ("5.5" in English, "5,5" in Dutch).
std::string format_grade(const GradeScale& s, double grade);

// {"bestGrade","decimals","passingGrade","profile","worstGrade"}, keys sorted.
json::Value grade_scale_json(const GradeScale& s);

}  // namespace qm
