// Trimming, the strict integer reader, UTF-16 conversion and number forms.
#include "core/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/numbers.h"

// Checks the text helpers on small inputs, with a weight on the awkward ones: Unicode white space,
// broken UTF-8 and UTF-16, numbers at the edge of their type, and NaN in a sort. Trimming and
// splitting agree on what white space is, so a no-break space counts for both and a zero-width
// space for neither. Malformed UTF-8 bytes are left in place by those two, whereas broken
// surrogates are replaced on conversion. The integer readers return a result that holds either the
// number or a message.
TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly)
{
    EXPECT_EQ(qm::trim(" \t\r\n x y \n"), "x y");
    EXPECT_EQ(qm::trim("\xc2\xa0name\xe3\x80\x80"), "name");        // NBSP, ideographic space
    EXPECT_EQ(qm::trim("\xe2\x80\x8bname"), "\xe2\x80\x8bname");    // zero-width space is not white space
    EXPECT_EQ(qm::trim("\xe2\x80\xafx\xc2\x85"), "x");              // narrow NBSP, NEL
    EXPECT_EQ(qm::trim(""), "");
    EXPECT_TRUE(qm::is_blank(" \xe2\x80\x83 "));
    EXPECT_FALSE(qm::is_blank(" a "));
    EXPECT_EQ(qm::trim("\xff x"), "\xff x");  // invalid bytes stay
}

TEST(Text, SplitsAtRunsOfWhiteSpace)
{
    using W = std::vector<std::string>;
    struct Case {
        const char* text;
        W words;
    };
    // A run of white space at an end or in the middle gives no empty words. The literals are
    // broken before b and c because those letters are hex digits and would join the escape. The
    // final \xc2 begins a character that never ends, and it still stays in its word.
    const Case cases[] = {
        {"", W{}},
        {" \t\n ", W{}},
        {"scores", W{"scores"}},
        {"  scores   appendix\t", W{"scores", "appendix"}},
        {"a\xc2\xa0" "b\xe3\x80\x80" "c", W{"a", "b", "c"}},      // NBSP, ideographic space split
        {"a\xe2\x80\x8b" "b", W{"a\xe2\x80\x8b" "b"}},          // zero-width space does not
        {"\xff \xfe\xc2", W{"\xff", "\xfe\xc2"}},                // invalid bytes stay in their word
    };
    for (const Case& c : cases)
        EXPECT_EQ(qm::split_white_space(c.text), c.words) << c.text;
}

TEST(Text, StrictUnsignedIntegers)
{
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"0", "0"},
        {"+7", "7"},
        {"007", "7"},
        {"4294967295", "4294967295"},
        {"", "cannot parse integer from empty string"},
        {"+", "invalid digit found in string"},
        {"-1", "invalid digit found in string"},
        {" 1", "invalid digit found in string"},
        {"1 ", "invalid digit found in string"},
        {"1.0", "invalid digit found in string"},
        {"4294967296", "number too large to fit in target type"},
        {"99999999999999999999x", "invalid digit found in string"},
    };
    for (const auto& c : cases) {
        auto r = qm::parse_u32(c.in);
        // Folds both outcomes into one text, so a row needs a single expected string whether it
        // succeeds or not. "4294967296" is 2 to the power 32, one more than fits. In the row
        // ending in x the number is too large well before the x, yet the bad digit is what gets
        // reported.
        EXPECT_EQ(r.ok() ? std::to_string(*r) : r.error().text(), c.out) << '"' << c.in << '"';
    }
    // 2 to the power 64, less 1, is the last value that fits; one more must fail and not wrap to
    // 0.
    EXPECT_EQ(*qm::parse_unsigned("18446744073709551615"), UINT64_MAX);
    EXPECT_FALSE(qm::parse_unsigned("18446744073709551616").ok());
}

TEST(Text, Utf16BrokenPairsBecomeReplacement)
{
    // D83D and DE00 form a pair: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, four bytes in UTF-8.
    // D800 has no low half after it and DC00 no high half before it, so each becomes U+FFFD, and
    // the b between them is kept.
    std::u16string s = {u'a', 0xD83D, 0xDE00, 0xD800, u'b', 0xDC00};
    EXPECT_EQ(qm::utf16_to_utf8(s), "a\xf0\x9f\x98\x80\xef\xbf\xbd" "b\xef\xbf\xbd");
    EXPECT_EQ(qm::utf8_to_utf16("\xf0\x9f\x98\x80"), (std::u16string{0xD83D, 0xDE00}));
}

TEST(Numbers, FixedRoundingAndTotalOrder)
{
    EXPECT_EQ(qm::format_fixed(56.6929133858, 3), "56.693");
    // 58 * 72 / 25.4 is about 164.409, which leaves 677.4803; the closing zero of the third
    // decimal is written out.
    EXPECT_EQ(qm::format_fixed(841.8897637795277 - 58 * 72 / 25.4, 3), "677.480");
    EXPECT_EQ(qm::round_half_away(2.5), 3.0);
    EXPECT_EQ(qm::round_half_away(-2.5), -3.0);
    EXPECT_EQ(qm::trunc_saturate(-1.9), -1);
    // Casting NaN or 1e300 straight to an integer is undefined in C++, so these two need fixed
    // answers: 0 and the largest value.
    EXPECT_EQ(qm::trunc_saturate(NAN), 0);
    EXPECT_EQ(qm::trunc_saturate(1e300), INT64_MAX);
    std::vector<double> v = {3, NAN, -0.0, 0.0, -INFINITY, 1, -NAN};
    // std::sort needs a consistent order, which plain < does not give once NaN is present.
    // total_less puts negative NaN first, then -infinity, -0, +0, the positive numbers and
    // positive NaN last.
    std::sort(v.begin(), v.end(), qm::total_less);
    EXPECT_TRUE(std::isnan(v[0]) && std::signbit(v[0]));
    EXPECT_EQ(v[1], -INFINITY);
    EXPECT_TRUE(v[2] == 0 && std::signbit(v[2]));
    EXPECT_TRUE(v[3] == 0 && !std::signbit(v[3]));
    EXPECT_TRUE(std::isnan(v[6]) && !std::signbit(v[6]));
}

namespace {

TEST(Text, ReplaceAllInOnePass)
{
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        const char* out;
    };
    // In "%%dd" the match starts at the second %, so the first % and the last d stay around the x.
    const Case cases[] = {
        {"Item %d has %d", "%d", "7", "Item 7 has 7"},
        {"no marks", "%d", "7", "no marks"},
        {"%d", "%d", "%d%d", "%d%d"},     // what the replacement brings in is not searched again
        {"%%dd", "%d", "x", "%xd"},
        {"1.5", ".", ",", "1,5"},
        {"", ".", ",", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qm::replace_all(c.text, c.from, c.to), c.out) << c.text;
}

}  // namespace
