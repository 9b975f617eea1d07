// The sheet code: the payloads the sheet writers put into QR codes and the
// parser that scanning applies to them.
#include "records/sheet_code.h"

#include <gtest/gtest.h>

#include "core/i18n.h"

namespace {

// Reduces a parse to one string, "ok" or the error text, so that the table in ParserRules can hold
// accepted and refused payloads in the same column.
std::string failure(std::string_view payload)
{
    auto r = qm::parse_sheet_code(payload);
    return r.ok() ? "ok" : r.error().text();
}

// Compares the raw text, because the order of the fields is part of what is fixed here:
// with_layout puts LAYOUT|1 after the fields of each document.
TEST(SheetCode, PayloadsOfTheThreeDocuments)
{
    EXPECT_EQ(qm::with_layout(qm::answer_sheet_payload("0123456789abcdef", "fedcba9876543210", "e1", 2)),
              "QUIREMARK|ADMIN|0123456789abcdef|STUDENT|fedcba9876543210|EXAM|e1|PAGE|2|LAYOUT|1");
    EXPECT_EQ(qm::with_layout(qm::proof_payload("e1", 10)), "QUIREMARK|EXAM|e1|PAGE|10|LAYOUT|1");
    EXPECT_EQ(qm::with_layout(qm::answer_key_payload("e1", 1)), "QUIREMARK|MODEL|e1|PAGE|1|LAYOUT|1");
}

TEST(SheetCode, EveryWrittenPayloadParsesBack)
{
    qm::set_language("en");
    auto sheet = qm::parse_sheet_code(
        qm::with_layout(qm::answer_sheet_payload("0123456789abcdef", "fedcba9876543210", "9a8b7c6d5e4f3a2b", 3)));
    ASSERT_TRUE(sheet.ok());
    // The expected fields stand in key order, not in payload order, and the leading QUIREMARK is
    // not a field.
    EXPECT_EQ(*sheet, (qm::SheetCode{{"ADMIN", "0123456789abcdef"},
                                     {"EXAM", "9a8b7c6d5e4f3a2b"},
                                     {"LAYOUT", "1"},
                                     {"PAGE", "3"},
                                     {"STUDENT", "fedcba9876543210"}}));
    auto proof = qm::parse_sheet_code(qm::with_layout(qm::proof_payload("9a8b7c6d5e4f3a2b", 1)));
    ASSERT_TRUE(proof.ok());
    EXPECT_EQ(*proof, (qm::SheetCode{{"EXAM", "9a8b7c6d5e4f3a2b"}, {"LAYOUT", "1"}, {"PAGE", "1"}}));
    auto key = qm::parse_sheet_code(qm::with_layout(qm::answer_key_payload("9a8b7c6d5e4f3a2b", 12)));
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(*key, (qm::SheetCode{{"LAYOUT", "1"}, {"MODEL", "9a8b7c6d5e4f3a2b"}, {"PAGE", "12"}}));
}

TEST(SheetCode, ParserRules)
{
    // The messages are compared as text, so the language has to be fixed first.
    qm::set_language("en");
    const std::string missing = "The QR code has no sheet version. Export and print the test PDF again.";
    // After the exact, case-sensitive prefix the parts are read as key and value pairs.
    // "QUIREMARK|" has one empty part and no value for it, hence incomplete, while a bare
    // "QUIREMARK" has no pairs and only lacks the version. The version is compared untrimmed, so "
    // 1" is refused.
    struct Case {
        const char* payload;
        std::string result;
    } cases[] = {
        {"QUIREMARK", missing},
        {"QUIREMARK|", "Incomplete QR code"},
        {"QUIREMARKS|LAYOUT|1", "Not a Quiremark code"},
        {"quiremark|LAYOUT|1", "Not a Quiremark code"},
        {"", "Not a Quiremark code"},
        {"|QUIREMARK|LAYOUT|1", "Not a Quiremark code"},
        {"QUIREMARK|LAYOUT|1", "ok"},
        {"QUIREMARK|ADMIN||LAYOUT|1", "Ambiguous QR code"},
        {"QUIREMARK|LAYOUT|1|LAYOUT|1", "Ambiguous QR code"},
        {"QUIREMARK|LAYOUT|2", "Sheet version \u20182\u2019 is not supported. Check the Quiremark version."},
        {"QUIREMARK|LAYOUT| 1", "Sheet version \u2018 1\u2019 is not supported. Check the Quiremark version."},
        {"QUIREMARK|EXAM|e1|PAGE|1|LAYOUT|1|X", "Incomplete QR code"},
        {"QUIREMARK|EXAM|e1|PAGE|1|LAYOUT|1|", "Incomplete QR code"},
        {"QUIREMARK|EXAM|e1|EXAM|e2|PAGE", "Ambiguous QR code"},  // the repeat is seen first
        {"QUIREMARK|EXAM|e1|PAGE|1", missing},
        {"QUIREMARK||v|LAYOUT|1", "ok"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(failure(c.payload), c.result) << c.payload;
    // The table only shows that this payload is accepted; here the stored value is checked too. An
    // empty key is kept, whereas the empty ADMIN value above is refused.
    auto empty_key = qm::parse_sheet_code("QUIREMARK||v|LAYOUT|1");
    ASSERT_TRUE(empty_key.ok());
    EXPECT_EQ(empty_key->at(""), "v");
}

}  // namespace
