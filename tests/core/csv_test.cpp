// The CSV writer: quoting only where a spreadsheet needs it, and the
// formula guard of text cells.
#include <gtest/gtest.h>

#include "core/csv.h"

namespace {

TEST(Csv, QuotesOnlyFieldsThatNeedIt)
{
    struct Case {
        const char* field;
        const char* written;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a;b", "\"a;b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {"a,b", "a,b"},  // only the writer's own delimiter counts
        {"'=1", "'=1"},
    };
    for (const auto& c : cases) {
        qm::CsvWriter w(';');
        w.field(c.field);
        EXPECT_EQ(w.bytes(), c.written) << c.field;
    }
}

TEST(Csv, RecordsAndPrefix)
{
    qm::CsvWriter w(';', "\xEF\xBB\xBF");
    w.field("a");
    w.field("");
    w.field("c");
    w.end_record();
    w.end_record();
    w.field("d");
    w.end_record();
    EXPECT_EQ(std::move(w).take(), "\xEF\xBB\xBF" "a;;c\n\nd\n");
}

}  // namespace
