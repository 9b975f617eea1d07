// Reading the numbers a teacher types: the float grammar and its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/i18n.h"
#include "core/numbers.h"

namespace {

struct Typed {
    const char* text;
    double value;        // when ok
    const char* error;   // else the message
};

TEST(Numbers, ParseUserNumber)
{
    qm::set_language("en");
    const double inf = std::numeric_limits<double>::infinity();
    (void)inf;
    const Typed cases[] = {
        {"1.5", 1.5, nullptr},
        {" 1,5 ", 1.5, nullptr},
        {"\xC2\xA0" "0,5\t", 0.5, nullptr},
        {"1,000", 1.0, nullptr},
        {"5.", 5.0, nullptr},
        {".5", 0.5, nullptr},
        {"+2", 2.0, nullptr},
        {"-0", -0.0, nullptr},
        {"1e1", 10.0, nullptr},
        {"1E+2", 100.0, nullptr},
        {"1e-400", 0.0, nullptr},
        {"0.000e-99999999999", 0.0, nullptr},
        {"", 0, "Enter a valid number.: cannot parse float from empty string"},
        {"   ", 0, "Enter a valid number.: cannot parse float from empty string"},
        {"1.000,5", 0, "Enter a valid number.: invalid float literal"},
        {"+-5", 0, "Enter a valid number.: invalid float literal"},
        {"-+5", 0, "Enter a valid number.: invalid float literal"},
        {"nan(1)", 0, "Enter a valid number.: invalid float literal"},
        {"0x10", 0, "Enter a valid number.: invalid float literal"},
        {"1 5", 0, "Enter a valid number.: invalid float literal"},
        {".", 0, "Enter a valid number.: invalid float literal"},
        {"e5", 0, "Enter a valid number.: invalid float literal"},
        {"1e", 0, "Enter a valid number.: invalid float literal"},
        {"1e+", 0, "Enter a valid number.: invalid float literal"},
        {"abc", 0, "Enter a valid number.: invalid float literal"},
        {"inf", 0, "Enter a finite number."},
        {"-Infinity", 0, "Enter a finite number."},
        {"NaN", 0, "Enter a finite number."},
        {"1e400", 0, "Enter a finite number."},
        {"-1e400", 0, "Enter a finite number."},
        {"100000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000",
         0, "Enter a finite number."},
    };
    for (const auto& c : cases) {
        auto r = qm::parse_user_number(c.text);
        if (c.error) {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error().text(), c.error) << c.text;
        } else {
            ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().text();
            EXPECT_EQ(*r, c.value) << c.text;
            EXPECT_EQ(std::signbit(*r), std::signbit(c.value)) << c.text;
        }
    }
}

TEST(Numbers, ParseDoubleKeepsInfinityAndNanForItsCallers)
{
    double v = 0;
    EXPECT_TRUE(qm::parse_double("-inf", v));
    EXPECT_EQ(v, -std::numeric_limits<double>::infinity());
    EXPECT_TRUE(qm::parse_double("nAn", v));
    EXPECT_TRUE(std::isnan(v));
    EXPECT_TRUE(qm::parse_double("1e400", v));
    EXPECT_EQ(v, std::numeric_limits<double>::infinity());
    EXPECT_TRUE(qm::parse_double("-1e-400", v));
    EXPECT_EQ(v, 0.0);
    EXPECT_TRUE(std::signbit(v));
    EXPECT_FALSE(qm::parse_double("1,5", v));
}

}  // namespace
