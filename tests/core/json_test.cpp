// The JSON reader's texts and positions, the writer's number and string
// forms, and the nesting limit.
#include "core/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using qm::json::Kind;
using qm::json::Value;

namespace {

// Success comes back as "ok", so a malformed text that parses shows up as a plain string mismatch.
std::string parse_error(std::string_view text)
{
    auto r = qm::json::parse(text);
    return r.ok() ? "ok" : r.error().text();
}

}  // namespace

TEST(JsonReader, SyntaxErrorsCarryTextAndPosition)
{
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"[1,2", "EOF while parsing a list at line 1 column 4"},
        {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 8"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"{}\n\n x", "trailing characters at line 3 column 2"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"nulx", "expected ident at line 1 column 4"},
        {"[x]", "expected value at line 1 column 2"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"1.x", "invalid number at line 1 column 3"},
        {"1e999", "number out of range at line 1 column 5"},
        {"\"a\\q\"", "invalid escape at line 1 column 4"},
        {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

TEST(JsonReader, KeepsNumberKindsOrderAndDuplicates)
{
    // The kind follows the spelling as well as the value: 1e2 is a Float although it is whole, and
    // 18446744073709551616 is 2^64, one more than an unsigned 64-bit integer holds. Members form a
    // list in source order, so both "b" entries remain.
    auto v = qm::json::parse(R"({"b":1,"a":-2,"b":1.5,"c":-0,"d":18446744073709551616,"e":1e2})");
    ASSERT_TRUE(v.ok()) << v.error().text();
    const auto& m = v->members();
    ASSERT_EQ(m.size(), 6u);
    EXPECT_EQ(m[0].first, "b");
    EXPECT_EQ(m[0].second.kind(), Kind::UInt);
    EXPECT_EQ(m[1].second.kind(), Kind::Int);
    EXPECT_EQ(m[1].second.as_int(), -2);
    EXPECT_EQ(m[2].first, "b");
    EXPECT_EQ(m[2].second.kind(), Kind::Float);
    EXPECT_EQ(m[3].second.kind(), Kind::Float);  // -0 is the float -0.0
    EXPECT_TRUE(std::signbit(m[3].second.as_double()));
    EXPECT_EQ(m[4].second.kind(), Kind::Float);  // beyond 64 bits
    EXPECT_EQ(m[5].second.kind(), Kind::Float);
}

TEST(JsonReader, DecodesEscapesAndSurrogatePairs)
{
    // The raw literal passes the backslashes to the parser untouched. The pair d83d de00 combines
    // to 0x10000 + 0x3d * 0x400 + 0x200 = 0x1F600, which takes four bytes in UTF-8; e9 takes two.
    auto v = qm::json::parse(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")");
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v->as_string(), "a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80");
}

TEST(JsonReader, NestingIsLimitedTo128Levels)
{
    // The limit is inclusive: 128 open brackets pass, and the 129th fails at its own column,
    // before any closing bracket is read.
    std::string ok_text = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(qm::json::parse(ok_text).ok());
    std::string deep = std::string(129, '[') + std::string(129, ']');
    EXPECT_EQ(parse_error(deep), "recursion limit exceeded at line 1 column 129");
    // Far deeper input fails the same way instead of exhausting the stack.
    std::string bomb(1000000, '[');
    EXPECT_NE(parse_error(bomb).find("recursion limit exceeded"), std::string::npos);
    // Objects count towards the same limit. These 200 are never closed, so the nesting error also
    // has to come before the end-of-input error.
    std::string objects;
    for (int i = 0; i < 200; ++i)
        objects += "{\"a\":";
    EXPECT_NE(parse_error(objects).find("recursion limit exceeded"), std::string::npos);
}

TEST(JsonWriter, FloatForms)
{
    // Whole values keep ".0", so that they read back as floats. Plain decimals are used from
    // 0.00001 up to but not including 1e16, and an exponent with an explicit sign outside that
    // range. The digits are the fewest that restore the same double, hence 0.30000000000000004 in
    // full. JSON has no infinity or NaN, so these become null.
    struct Case {
        double v;
        const char* text;
    } cases[] = {
        {1.0, "1.0"},
        {595.0, "595.0"},
        {0.5, "0.5"},
        {0.00001, "0.00001"},
        {1.5e-6, "1.5e-6"},
        {1000000000000000.0, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1.25e17, "1.25e+17"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {595.2755905511812, "595.2755905511812"},
        {0.30000000000000004, "0.30000000000000004"},
        {-2.5, "-2.5"},
        {123456.789, "123456.789"},
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
    };
    for (const auto& c : cases) {
        std::string out;
        qm::json::write_float(out, c.v);
        EXPECT_EQ(out, c.text);
        // Non-finite values were written as null and cannot be read back as numbers. The
        // comparison is exact, but -0.0 equals 0.0, so only the text check above guards the sign.
        if (std::isfinite(c.v)) {
            auto back = qm::json::parse(out);
            ASSERT_TRUE(back.ok());
            EXPECT_EQ(back->as_double(), c.v) << out;
        }
    }
}

TEST(JsonWriter, StringEscapesAreMinimal)
{
    std::string out;
    qm::json::write_string(out, "tab\t quote\" back\\ \x01 \x7f / \xc3\xa9 \b\f\n\r");
    EXPECT_EQ(out, "\"tab\\t quote\\\" back\\\\ \\u0001 \x7f / \xc3\xa9 \\b\\f\\n\\r\"");
}

TEST(JsonWriter, CompactPrettyAndSortedRoundTrip)
{
    const char* text = R"({"z":[1,-2,3.5,true,null,"x"],"a":{"k":{}},"m":[]})";
    auto v = qm::json::parse(text);
    ASSERT_TRUE(v.ok());
    // Compact output equals the input byte for byte, which works only because the text has no
    // spaces and the members keep their order.
    EXPECT_EQ(qm::json::write(*v), text);
    // Empty objects and arrays stay on one line even in the indented form.
    EXPECT_EQ(qm::json::write_pretty(*v),
              "{\n  \"z\": [\n    1,\n    -2,\n    3.5,\n    true,\n    null,\n    \"x\"\n  ],\n"
              "  \"a\": {\n    \"k\": {}\n  },\n  \"m\": []\n}");
    // Sorting works in place, so it is done on a copy. Only object keys move; the array under "z"
    // keeps its order.
    Value sorted = *v;
    sorted.sort_keys();
    EXPECT_EQ(qm::json::write(sorted), R"({"a":{"k":{}},"m":[],"z":[1,-2,3.5,true,null,"x"]})");
}

TEST(JsonRecords, TypedReadMessages)
{
    // A scalar's position is its last character: -1 ends at column 7. An array or object is placed
    // at its opening bracket, as "l" at column 58, and a missing field at the closing brace of its
    // object, column 77.
    auto v = qm::json::parse(R"({"n":-1,"big":4294967296,"f":1.5,"s":"x\"y","b":true,"l":[1],"o":{},"z":null})");
    ASSERT_TRUE(v.ok());
    // The lambda is generic so that one helper serves the number, string and list readers.
    auto msg = [&](auto r) { return r.ok() ? std::string("ok") : r.error().text(); };
    EXPECT_EQ(msg(qm::json::read_u32(*v->find("n"))), "invalid value: integer `-1`, expected u32 at line 1 column 7");
    // 4294967296 is 2^32, one past the largest u32. Like -1 it is an integer out of range, hence
    // "invalid value", while 1.5 is the wrong kind of number and gives "invalid type".
    EXPECT_EQ(msg(qm::json::read_u32(*v->find("big"))),
              "invalid value: integer `4294967296`, expected u32 at line 1 column 24");
    EXPECT_EQ(msg(qm::json::read_u32(*v->find("f"))),
              "invalid type: floating point `1.5`, expected u32 at line 1 column 32");
    EXPECT_EQ(msg(qm::json::read_f64(*v->find("s"))), "invalid type: string \"x\\\"y\", expected f64 at line 1 column 43");
    EXPECT_EQ(msg(qm::json::read_string(*v->find("b"))), "invalid type: boolean `true`, expected a string at line 1 column 52");
    EXPECT_EQ(msg(qm::json::read_string(*v->find("l"))), "invalid type: sequence, expected a string at line 1 column 58");
    EXPECT_EQ(msg(qm::json::read_string_list(*v->find("o"))), "invalid type: map, expected a sequence at line 1 column 66");
    EXPECT_EQ(msg(qm::json::read_f64(*v->find("z"))), "invalid type: null, expected f64 at line 1 column 76");
    EXPECT_EQ(qm::json::missing_field(*v, "title").text(), "missing field `title` at line 1 column 77");
    // Values built in memory carry no position.
    Value built = Value::object();
    EXPECT_EQ(qm::json::missing_field(built, "title").text(), "missing field `title`");
    EXPECT_EQ(qm::json::invalid_length(Value::array(), 0, "struct Draft with 3 elements").text(),
              "invalid length 0, expected struct Draft with 3 elements");
}
