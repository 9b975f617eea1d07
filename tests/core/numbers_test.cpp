// Reading the numbers a teacher types: the float grammar and its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/i18n.h"
#include "core/numbers.h"

namespace {

// Feeds tables of typed text and of doubles to the number functions and compares the results with
// expected texts and values. Reading comes in two layers: parse_double takes a point as its
// decimal mark and lets infinity and NaN through, while parse_user_number also takes a comma,
// trims white space and refuses what is not finite. Writing has two forms as well: number_text
// gives the digits a double needs, and format_decimals rounds to a given count of decimals. In the
// first table a non-null error marks a row that must be refused, and the value of that row is then
// not read.
struct Typed {
    const char* text;
    double value;        // when ok
    const char* error;   // else the message
};

TEST(Numbers, ParseUserNumber)
{
    // The expected messages are English and compared whole, so the language is set before the
    // first parse.
    qm::set_language("en");
    const double inf = std::numeric_limits<double>::infinity();
    (void)inf;
    // A comma is a decimal mark and never groups thousands: "1,000" reads as 1, and "1.000,5" is
    // refused for having two marks. Size is treated unevenly: 1e-400 is too small for a double and
    // reads as 0, but 1e400 becomes infinite and is refused. The no-break space stands in a
    // literal of its own because a hex escape takes in as many hex digits as follow it, and would
    // swallow the 0 of "0,5".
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
            // ASSERT ends the test here, so error() is not asked of a result that holds a value;
            // the other branch guards *r in the same way.
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error().text(), c.error) << c.text;
        } else {
            ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().text();
            EXPECT_EQ(*r, c.value) << c.text;
            // -0.0 == 0.0 is true, so the comparison above cannot tell whether "-0" kept its sign;
            // the sign bit can.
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
    // NaN is unequal to itself, so an EXPECT_EQ could not pass here.
    EXPECT_TRUE(std::isnan(v));
    // Overflow counts as a successful read that yields infinity. parse_user_number refuses the
    // same text, so a caller of parse_double that needs a finite number has to check for it.
    EXPECT_TRUE(qm::parse_double("1e400", v));
    EXPECT_EQ(v, std::numeric_limits<double>::infinity());
    // Underflow also succeeds and keeps the sign: the result is negative zero, which takes both
    // checks below to establish.
    EXPECT_TRUE(qm::parse_double("-1e-400", v));
    EXPECT_EQ(v, 0.0);
    EXPECT_TRUE(std::signbit(v));
    EXPECT_FALSE(qm::parse_double("1,5", v));
}

// The form of numbers inside sentences ("Points must be between 0 and 2")
// and CSV cells: no exponent, no ".0", every digit the double needs.
TEST(Numbers, NumberTextIsPlainAndShortest)
{
    // The sum 0.1 + 0.2 is a different double from 0.3, so its text needs 17 digits to read back
    // as the same value. Negative zero keeps its minus sign.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {2, "2"},
        {1.5, "1.5"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0.75, "0.75"},
        {1e20, "100000000000000000000"},
        {1e-7, "0.0000001"},
        {-3.25, "-3.25"},
        {-0.0, "-0"},
        {0, "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qm::number_text(c.value), c.text) << c.text;
    // The largest double is about 1.8 times 10 to the power 308, so its plain form has 308 + 1 =
    // 309 digits, with no exponent and no decimal part.
    EXPECT_EQ(qm::number_text(1.7976931348623157e308).size(), 309u);
}

}  // namespace

namespace {

// The rounding a teacher reads: of the exact binary value, ties away from
// zero. Python's Decimal(x).quantize(..., ROUND_HALF_UP) gives the same
// texts (it works on the exact value too).
TEST(Numbers, FormatDecimalsRoundsTheExactValueHalfAwayFromZero)
{
    struct Case {
        double v;
        int decimals;
        const char* text;
    };
    // Two things decide a row: whether the stored double is exactly a tie, and which side of it
    // the double lies on otherwise. 0.125 is one eighth, so 12.5 hundredths is a true tie and goes
    // to 13; 1.005 is stored slightly below its tie and stays at 1.00. For 9.9951 the part after
    // 9.99 is above half, so 1 is added to the last 9 and carries through to 10.00. A negative
    // value that rounds to nothing keeps its sign, as in "-0.00".
    const Case cases[] = {
        {0.125, 2, "0.13"},     // an exact tie: away from zero, not to even
        {-0.125, 2, "-0.13"},
        {0.375, 2, "0.38"},
        {2.675, 2, "2.67"},     // the double is 2.67499999999999982236431605997495353221893310546875
        {1.005, 2, "1.00"},     // 1.00499999999999989341858963598497211933135986328125
        {0.25, 1, "0.3"},
        {0.35, 1, "0.3"},       // 0.34999999999999997779553950749686919152736663818359375
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {0.5, 0, "1"},
        {0.4999999999999999, 0, "0"},
        {9.995, 2, "9.99"},     // below the tie
        {9.9951, 2, "10.00"},   // the carry runs through every digit
        {-99.5, 0, "-100"},
        {7, 0, "7"},
        {7, 2, "7.00"},
        {0, 3, "0.000"},
        {-0.001, 2, "-0.00"},
        {1e21, 1, "1000000000000000000000.0"},
        {5e-324, 3, "0.000"},
        {0.5263, 2, "0.53"},
        {4.15, 1, "4.2"},       // 4.1500000000000003552713678800500929355621337890625
        {1e-5, 5, "0.00001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qm::format_decimals(c.v, c.decimals), c.text) << c.v << " to " << c.decimals;
    // Infinity has no digits to round, so the count of decimals leaves no trace in the text.
    EXPECT_EQ(qm::format_decimals(std::numeric_limits<double>::infinity(), 2), "inf");
    EXPECT_EQ(qm::format_decimals(-std::numeric_limits<double>::infinity(), 2), "-inf");
}

}  // namespace
