// Source texts on the sheets: line styles, runs, tab expansion, wrapping in
// 159 mm and the bytes of a chunk.
#include "authoring/source_pdf.h"

#include <gtest/gtest.h>

#include "authoring/pdf_oracles.h"
#include "core/numbers.h"
#include "core/i18n.h"

namespace {

using qm::SourceRun;

const qm::fs::Path fonts_root = qm::fs::Path(QM_DIST_DIR) / "windows";

struct Fonts {
    qm::PdfFont arial = *qm::PdfFont::parse(*qm::load_arial(fonts_root));
    qm::SourceFonts source;
    Fonts()
    {
        source.arial = &arial;
        source.bold = *qm::load_source_font(fonts_root, 'B');
        source.italic = *qm::load_source_font(fonts_root, 'I');
        source.code = *qm::load_source_font(fonts_root, 'C');
    }
};

std::vector<std::string> lines(Fonts& f, const std::string& text, const std::string& style = "text")
{
    auto r = qm::source_text_lines(text, style, f.source);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text());
    return r.ok() ? *r : std::vector<std::string>{};
}

// The number of text-drawing operations in a line, and the x of each.
std::vector<std::string> draw_positions(const std::string& line)
{
    std::vector<std::string> xs;
    size_t at = 0;
    while ((at = line.find(" Tf ", at)) != std::string::npos) {
        at += 4;
        xs.push_back(line.substr(at, line.find(' ', at) - at));
    }
    return xs;
}

TEST(SourcePdf, PlainTextRuns)
{
    struct Case {
        const char* text;
        std::vector<SourceRun> runs;
    } cases[] = {
        {"**bold** and *it*", {{'B', "bold"}, {'F', " and "}, {'I', "it"}, {'F', ""}}},
        {"a * b", {{'F', "a "}, {'F', "*"}, {'F', " b"}}},
        {"*", {{'F', "*"}, {'F', ""}}},
        {"x**", {{'F', "x"}, {'F', "**"}, {'F', ""}}},
        {"**a*b**", {{'B', "a*b"}, {'F', ""}}},
        {"*a**", {{'I', "a"}, {'F', "*"}, {'F', ""}}},
        {"plain", {{'F', "plain"}}},
        {"", {{'F', ""}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qm::plain_runs(c.text), c.runs) << c.text;
}

TEST(SourcePdf, TabsGoToTheNextMultipleOfFour)
{
    EXPECT_EQ(qm::expand_tabs("abc\tx"), "abc x");
    EXPECT_EQ(qm::expand_tabs("\tx"), "    x");
    EXPECT_EQ(qm::expand_tabs("ab\t\tc"), "ab      c");
    EXPECT_EQ(qm::expand_tabs("\xc3\xa9\xc3\xa9\t|"), "\xc3\xa9\xc3\xa9  |");  // columns count characters
}

TEST(SourcePdf, LineStylesAndSizes)
{
    Fonts f;
    auto heading = lines(f, "# Title");
    ASSERT_EQ(heading.size(), 1u);
    EXPECT_EQ(heading[0].rfind("BT /B 12.000 Tf 0.000 0.000 Td <", 0), 0u) << heading[0];
    // "Title" in bold: five glyphs, the "# " not printed.
    EXPECT_EQ(heading[0].size(), std::string("BT /B 12.000 Tf 0.000 0.000 Td <> Tj ET\n").size() + 20);

    auto mixed = lines(f, "**bold** and *it*");
    ASSERT_EQ(mixed.size(), 1u);
    EXPECT_NE(mixed[0].find("BT /B 10.000 Tf 0.000 0.000 Td"), std::string::npos);
    EXPECT_NE(mixed[0].find("BT /F 10.000 Tf"), std::string::npos);
    EXPECT_NE(mixed[0].find("BT /I 10.000 Tf"), std::string::npos);

    auto code = lines(f, "# not a heading", "code");
    ASSERT_EQ(code.size(), 1u);
    EXPECT_EQ(code[0].rfind("BT /C 9.500 Tf 0.000 0.000 Td <", 0), 0u);

    // Fewer than two bytes is plain text; "#" without a space is plain.
    EXPECT_EQ(lines(f, "#")[0].rfind("BT /F 10.000 Tf", 0), 0u);
    EXPECT_EQ(lines(f, "#x")[0].rfind("BT /F 10.000 Tf", 0), 0u);
}

TEST(SourcePdf, LineFeedsAndEmptyLines)
{
    Fonts f;
    auto l = lines(f, "a\r\n\nb\n");
    ASSERT_EQ(l.size(), 4u);
    EXPECT_FALSE(l[0].empty());
    EXPECT_EQ(l[1], "");
    EXPECT_FALSE(l[2].empty());
    EXPECT_EQ(l[3], "");
}

TEST(SourcePdf, WrappingIn159mm)
{
    Fonts f;
    double space = *qm::text_width(f.arial, " ", 10);
    double limit = qm::mm(159);

    // Words move whole to the next line; every line starts at x 0.
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "word" + std::to_string(i) + " ";
    auto wrapped = lines(f, text);
    ASSERT_GT(wrapped.size(), 1u);
    for (const auto& l : wrapped)
        EXPECT_EQ(draw_positions(l).front(), "0.000");

    // A line of spaces wraps where a space would cross the limit.
    int fit = static_cast<int>(limit / space);
    EXPECT_EQ(lines(f, std::string(fit, ' ')).size(), 1u);
    EXPECT_EQ(lines(f, std::string(fit + 1, ' ')).size(), 2u);

    // A word wider than the line is broken between characters.
    double w = *qm::text_width(f.arial, "W", 10);
    int per_line = static_cast<int>(limit / w);
    auto cut = lines(f, std::string(per_line + 3, 'W'));
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(draw_positions(cut[1]).front(), "0.000");

    // Code is broken only between characters: the word is not moved whole.
    double cw = *qm::text_width(*f.source.code, "x", 9.5);
    int code_fit = static_cast<int>(limit / cw);
    std::string code_line = std::string(code_fit - 3, 'x') + " yyyyyy";
    auto code = lines(f, code_line, "code");
    ASSERT_EQ(code.size(), 2u);
    auto first = draw_positions(code[0]);
    EXPECT_EQ(first.size(), 2u);  // "xxx… " and the start of "yyyyyy" on the first line
    auto text_lines = lines(f, std::string(static_cast<int>(limit / *qm::text_width(f.arial, "x", 10)) - 3, 'x') +
                                   " yyyyyy");
    ASSERT_EQ(text_lines.size(), 2u);
    EXPECT_EQ(draw_positions(text_lines[0]).size(), 1u);  // plain text moves the word
}

TEST(SourcePdf, ChunkBytes)
{
    qm::set_language("en");
    Fonts f;
    std::string c;
    ASSERT_TRUE(qm::open_source_chunk(c, f.arial, 3, false, 100).ok());
    qm::place_source_line(c, 116, "BT /F 10.000 Tf 0.000 0.000 Td <0024> Tj ET\n");
    qm::close_source_chunk(c);
    std::string heading;
    ASSERT_TRUE(qm::draw_text(f.arial, heading, qm::mm(20), 100, 9, "Source for question 3", "F").ok());
    EXPECT_EQ(c, "q 0.12 0.22 0.30 rg\n" + heading +
                     "\nq 1 0 0 1 65.197 725.890 cm\nBT /F 10.000 Tf 0.000 0.000 Td <0024> Tj ET\nQ\nQ\n");
    std::string cont;
    ASSERT_TRUE(qm::open_source_chunk(cont, f.arial, 3, true, 100).ok());
    std::string expected;
    ASSERT_TRUE(qm::draw_text(f.arial, expected, qm::mm(20), 100, 9, "Source for question 3 (continued)", "F").ok());
    EXPECT_EQ(cont, "q 0.12 0.22 0.30 rg\n" + expected);
}

TEST(SourcePdf, MissingGlyphFailsTheText)
{
    qm::set_language("en");
    Fonts f;
    auto r = qm::source_text_lines("fine\n\xe4\xb8\xad", "text", f.source);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "The font does not support \u2018\u4E2D\u2019");
}

}  // namespace
