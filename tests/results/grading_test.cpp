// Grades: the exact rounding of decimal inputs, the float path for the
// rest, the cases that give no grade, validation, the grade text and the
// built-in profiles.
#include "results/grading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "core/i18n.h"

namespace {

using qm::GradeScale;

// The fields are profile, worst grade, best grade, passing grade and decimals.
const GradeScale nl{"NL", 1, 10, 5.5, 1};
// The worst grade is the larger number here, so grades fall as scores rise. This covers code that
// must not assume worst < best.
const GradeScale de{"DE", 6, 1, 4, 0};
const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

// A grade is worst + (best - worst) * score / maximum, rounded half away from zero to the decimals
// of the scale. For NL 7/20 that is 1 + 9 * 0.35 = 4.15, so 4.2; for DE 10/20 it is 6 - 5 * 0.5 =
// 3.5, so 4.
TEST(Grading, ComputeGradeTable)
{
    struct Case {
        const char* what;
        GradeScale scale;
        double score, maximum;
        std::optional<double> grade;
    };
    // The entries with nullopt are inputs that give no grade at all: a score outside 0 to the
    // maximum, a maximum that is not positive and finite, or a scale with equal or infinite ends
    // or more than three decimals.
    const Case cases[] = {
        // 4.15 and 9.55 are exact halves; binary arithmetic gives 4.1 and 9.5.
        {"NL 7/20", nl, 7, 20, 4.2},
        {"NL 19/20", nl, 19, 20, 9.6},
        {"NL 0", nl, 0, 20, 1.0},
        {"NL full", nl, 20, 20, 10.0},
        {"NL 11/20 is 5.95", nl, 11, 20, 6.0},
        {"NL half points", nl, 12.5, 20, 6.6},  // 6.625 -> 6.6
        {"DE 10/20 is 3.5", de, 10, 20, 4.0},
        {"DE 9/20 is 3.75", de, 9, 20, 4.0},
        {"DE 8/20 is 4.0", de, 8, 20, 4.0},
        {"DE 0", de, 0, 20, 6.0},
        {"DE full", de, 20, 20, 1.0},
        {"ends are rounded too", {"custom", 1.25, 10, 5.5, 1}, 0, 20, 1.3},
        {"negative ends", {"custom", -2.5, 2.5, 0, 0}, 1, 4, -1.0},  // -1.25 -> -1
        {"negative tie away", {"custom", -2.5, 2.5, 0, 1}, 1, 4, -1.3},  // -1.25 -> -1.3
        {"third takes the float path", nl, 1.0 / 3.0, 1, 4.0},
        {"two thirds, 2 decimals", {"custom", 0, 10, 5.5, 2}, 2.0 / 3.0, 1, 6.67},
        {"three decimals", {"custom", 0, 1, 0.5, 3}, 1, 8, 0.125},
        {"maximum 0", nl, 0, 0, std::nullopt},
        {"maximum negative", nl, 0, -1, std::nullopt},
        {"maximum infinite", nl, 1, inf, std::nullopt},
        {"negative score", nl, -1, 20, std::nullopt},
        {"score above maximum", nl, 21, 20, std::nullopt},
        {"NaN score", nl, nan, 20, std::nullopt},
        {"equal ends", {"custom", 5, 5, 5, 1}, 1, 2, std::nullopt},
        {"infinite end", {"custom", 0, inf, 5, 1}, 1, 2, std::nullopt},
        {"four decimals", {"custom", 0, 10, 5, 4}, 1, 2, std::nullopt},
    };
    for (const auto& c : cases) {
        auto g = qm::compute_grade(c.scale, c.score, c.maximum);
        // Optionals are compared exactly, without a tolerance, so the result must be the very
        // double that the decimal literal stands for. An empty result equals only nullopt.
        EXPECT_EQ(g, c.grade) << c.what << ": got " << (g ? std::to_string(*g) : "none");
    }
}

// The exact path agrees with the rational value rounded half away from
// zero for every score in halves out of every maximum up to 40, on each
// built-in scale. The oracle works in integers of tenths of a point.
TEST(Grading, ExactPathMatchesRationalRounding)
{
    for (const GradeScale& s : qm::builtin_grade_scales()) {
        // The integer oracle needs whole-number ends. The built-in scales have them; a scale
        // ending in 5.5 would be rounded here and give wrong expectations.
        const long w = std::lround(s.worst_grade), b = std::lround(s.best_grade);
        // Covers scales with no or one decimal, as the built-in ones have. A profile with two
        // decimals would need a unit of 100.
        const long unit = s.decimals == 0 ? 1 : 10;
        // Starts at half a point, because a maximum of 0 gives no grade and would divide by zero
        // below.
        for (long m2 = 1; m2 <= 80; ++m2)          // maximum in halves
            for (long s2 = 0; s2 <= m2; ++s2) {  // score in halves
                // grade * unit = unit * (w (m - s) + b s) / m
                long num = unit * (w * (m2 - s2) + b * s2), den = m2;
                // Integer division cuts toward zero and the remainder takes the sign of num, hence
                // the absolute value in the next test. NL 7/20 has m2 = 40 and s2 = 14: num = 10 *
                // (26 + 140) = 1660, q = 41, r = 20.
                long q = num / den, r = num % den;
                // A remainder of exactly half counts as rounding outward: 2 * 20 >= 40 lifts 41 to
                // 42, the grade 4.2.
                if (2 * std::labs(r) >= den)
                    q += num > 0 ? 1 : -1;
                // A single division of two exact integers gives the double nearest to the decimal
                // value, which is what allows the exact comparison below.
                double want = double(q) / double(unit);
                // Halves are exact in binary, so the inputs carry no rounding error of their own.
                auto got = qm::compute_grade(s, s2 / 2.0, m2 / 2.0);
                ASSERT_TRUE(got) << s.profile;
                ASSERT_EQ(*got, want) << s.profile << " " << s2 / 2.0 << "/" << m2 / 2.0;
            }
    }
}

TEST(Grading, CommonDecimalScale)
{
    struct Case {
        double x, y;
        bool found;
        long long a, b, scale;
    };
    // At most six decimal places are accepted, and whole values up to 2^52. Where no scale is
    // found, the three zeros are fillers that the loop never compares.
    const Case cases[] = {
        {7, 20, true, 7, 20, 1},
        {0.5, 20, true, 5, 200, 10},
        {1.25, 0.1, true, 125, 10, 100},
        {0.000001, 1, true, 1, 1000000, 1000000},
        {0.0000001, 1, false, 0, 0, 0},         // seven places
        {1.0 / 3.0, 1, false, 0, 0, 0},
        {4503599627370496.0, 1, true, 4503599627370496LL, 1, 1},  // 2^52 itself
        {4503599627370498.0, 1, false, 0, 0, 0},                  // beyond 2^52
        {inf, 1, false, 0, 0, 0},
        {nan, 1, false, 0, 0, 0},
        {-2.5, 2.5, true, -25, 25, 10},
    };
    for (const auto& c : cases) {
        auto r = qm::common_decimal_scale(c.x, c.y);
        ASSERT_EQ(bool(r), c.found) << c.x << " " << c.y;
        if (!r)
            continue;
        EXPECT_EQ((long long)r->a, c.a) << c.x;
        EXPECT_EQ((long long)r->b, c.b) << c.x;
        EXPECT_EQ((long long)r->scale, c.scale) << c.x;
    }
}

TEST(Grading, UnroundedGradeAndPassing)
{
    // Fused multiply-add rounds once, at the end. Writing the formula as a separate product and
    // sum could change the last bit and fail this exact comparison.
    EXPECT_EQ(qm::unrounded_grade(nl, 7, 20), std::fma(9.0, 7.0 / 20.0, 1.0));
    EXPECT_EQ(qm::unrounded_grade(nl, 0, 20), 1.0);
    EXPECT_EQ(qm::unrounded_grade(nl, 20, 20), 10.0);
    EXPECT_EQ(qm::unrounded_grade({"custom", 0, 5, 1, 9}, 1, 2), 2.5);  // decimals do not matter here
    EXPECT_EQ(qm::unrounded_grade(nl, 21, 20), std::nullopt);
    // A span that overflows still lies between the ends.
    GradeScale wide{"custom", -1.7e308, 1.7e308, 0, 0};
    auto mid = qm::unrounded_grade(wide, 1, 2);
    ASSERT_TRUE(mid);
    EXPECT_TRUE(std::isfinite(*mid));
    EXPECT_EQ(*mid, 0.0);

    // The passing grade itself passes, on rising and falling scales alike.
    EXPECT_TRUE(qm::grade_passes(nl, 5.5));
    EXPECT_FALSE(qm::grade_passes(nl, 5.4));
    EXPECT_TRUE(qm::grade_passes(de, 4));  // lower is better on this scale
    EXPECT_TRUE(qm::grade_passes(de, 1));
    EXPECT_FALSE(qm::grade_passes(de, 5));
}

TEST(Grading, ValidationReportsTheFirstBrokenRule)
{
    // The language must be set before the messages are fetched, since both sides are compared as
    // translated text.
    qm::set_language("en");
    const std::string profile = qm::message_error("scale.profile_invalid").text();
    const std::string range = qm::message_error("scale.range_invalid").text();
    const std::string precision = qm::message_error("scale.precision_invalid").text();
    struct Case {
        GradeScale s;
        std::string error;  // empty: valid
    };
    // The rules run in the order profile, range, precision. The passing grade may equal either end
    // but not lie outside, also on a falling scale, where 0.5 is beyond the best grade 1. It must
    // also fit the decimals: 5.55 does not fit one.
    const Case cases[] = {
        {{"NL", 1, 10, 5.5, 1}, ""},
        {{"DE", 6, 1, 4, 0}, ""},
        {{"custom", 0, 10, 0, 3}, ""},
        {{"custom", 0, 10, 10, 0}, ""},
        {{"nl", 1, 10, 5.5, 1}, profile},
        {{"", 1, 10, 5.5, 1}, profile},
        {{"custom", 10, 10, 10, 1}, range},
        {{"custom", 1, 10, 11, 1}, range},
        {{"custom", 6, 1, 0.5, 1}, range},
        {{"custom", 1, inf, 5, 1}, range},
        {{"custom", 1, 10, nan, 1}, range},
        {{"custom", 1, 10, 5.55, 1}, precision},
        {{"custom", 1, 10, 5.5, 0}, precision},
        {{"custom", 1, 10, 5, 4}, precision},
        {{"nl", 10, 10, 5.55, 4}, profile},  // several broken rules: the first counts
        {{"custom", 10, 10, 5.55, 4}, range},
    };
    for (const auto& c : cases) {
        auto r = qm::validate_grade_scale(c.s);
        // A valid scale is mapped to the empty string, so one comparison covers both outcomes.
        EXPECT_EQ(r.ok() ? "" : r.error().text(), c.error) << c.s.profile << " " << c.s.worst_grade << " "
                                                           << c.s.passing_grade << " " << int(c.s.decimals);
    }
    for (const GradeScale& s : qm::builtin_grade_scales())
        EXPECT_TRUE(qm::validate_grade_scale(s).ok()) << s.profile;
}

TEST(Grading, FormatGradeInTheInterfaceLanguage)
{
    struct Case {
        const char* lang;
        uint8_t decimals;
        double grade;
        const char* text;
    };
    // The language decides the decimal separator, and zeros fill up to the number of decimals.
    // 0.125 is an exact half in binary and must become 0.13; rounding half to even would give
    // 0.12.
    const Case cases[] = {
        {"en", 1, 5.5, "5.5"}, {"nl", 1, 5.5, "5,5"}, {"de", 1, 5.5, "5,5"}, {"en", 0, 7, "7"},
        {"en", 2, 7, "7.00"},  {"fr", 2, 7, "7,00"},  {"en", 2, 0.125, "0.13"},  {"en", 1, 9.55, "9.6"},
    };
    for (const auto& c : cases) {
        qm::set_language(c.lang);
        EXPECT_EQ(qm::format_grade({"custom", 0, 10, 5, c.decimals}, c.grade), c.text) << c.lang << c.grade;
    }
    // The language setting outlasts this test, so English is put back for whatever runs next in
    // the same process.
    qm::set_language("en");
}

TEST(Grading, BuiltInProfilesAndTheirJson)
{
    // All profiles are joined into one text, so their number and order are checked along with
    // their values.
    std::string all;
    for (const GradeScale& s : qm::builtin_grade_scales())
        all += qm::json::write(qm::grade_scale_json(s)) + "\n";
    EXPECT_EQ(all,
              "{\"bestGrade\":10.0,\"decimals\":1,\"passingGrade\":5.5,\"profile\":\"NL\",\"worstGrade\":1.0}\n"
              "{\"bestGrade\":1.0,\"decimals\":0,\"passingGrade\":4.0,\"profile\":\"DE\",\"worstGrade\":6.0}\n"
              "{\"bestGrade\":10.0,\"decimals\":1,\"passingGrade\":5.0,\"profile\":\"ES\",\"worstGrade\":0.0}\n"
              "{\"bestGrade\":20.0,\"decimals\":1,\"passingGrade\":10.0,\"profile\":\"FR\",\"worstGrade\":0.0}\n"
              "{\"bestGrade\":10.0,\"decimals\":0,\"passingGrade\":6.0,\"profile\":\"IT\",\"worstGrade\":1.0}\n"
              "{\"bestGrade\":9.0,\"decimals\":0,\"passingGrade\":4.0,\"profile\":\"GB-ENG\",\"worstGrade\":1.0}\n");
    // The default is tied to the first built-in profile, so putting another profile in front
    // breaks this check unless the fallback changes too.
    EXPECT_EQ(qm::fallback_default_grade_scale(), qm::builtin_grade_scales()[0]);
    EXPECT_EQ(qm::fallback_administration_grade_scale(), (GradeScale{"custom", 0, 10, 5.5, 1}));
}

}  // namespace
