// Fonts for the PDFs: glyph lookup through the Unicode character maps,
// widths, wrapping, the bytes of one drawn line, the ToUnicode CMap and the
// objects of an embedded font.
#include "platform/fonts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "core/pdf_writer.h"
#include "platform/dist.h"
#include "core/i18n.h"
#include "support/temp.h"

namespace {

// The fonts are read from the dist folder fixed at build time, so most tests here do not depend on
// WINDIR; the last test covers the lookup through it.
const qm::fs::Path fonts_root = qm::fs::Path(QM_DIST_DIR) / "windows";

// Parses a fresh font on each call, so the record of used glyphs starts empty and the counts
// checked below hold whatever ran before. ASSERT cannot stand here, as it needs a function that
// returns void.
qm::PdfFont arial()
{
    auto bytes = qm::load_arial(fonts_root);
    EXPECT_TRUE(bytes.ok());
    auto font = qm::PdfFont::parse(std::move(bytes).value());
    EXPECT_TRUE(font.has_value());
    return std::move(*font);
}

// Width comes before size here, the reverse of wrap_text, so that size can default to 10. A failed
// call marks the test as failed and gives no lines, so cases that must fail call wrap_text
// directly.
std::vector<std::string> wrap(const qm::PdfFont& f, const std::string& text, double width, double size = 10)
{
    auto r = qm::wrap_text(f, text, size, width);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().text());
    return r.ok() ? *r : std::vector<std::string>{};
}

TEST(Fonts, ArialStandInParsesWithItsMetrics)
{
    qm::set_language("en");
    qm::PdfFont f = arial();
    // Advances are in units of 1/2048 of the font size, the divisor in the width sums below.
    EXPECT_EQ(f.units_per_em(), 2048);
    EXPECT_GT(f.ascender(), 0);
    // The descender is signed: it lies below the baseline and must stay negative.
    EXPECT_LT(f.descender(), 0);
    // The metric-compatible stand-in has Arial's advances: "A" 1366, space 569.
    EXPECT_EQ(f.advance(*f.lookup(U'A')), 1366);
    EXPECT_EQ(f.advance(*f.lookup(U' ')), 569);
    // A glyph number beyond the font gives no value rather than an advance of 0, which would hide
    // the mistake in a width.
    EXPECT_FALSE(f.advance(65535).has_value());
    // Looking up characters and reading advances does not count as use.
    EXPECT_TRUE(f.used().empty());
}

TEST(Fonts, NotAFontIsRefused)
{
    EXPECT_FALSE(qm::PdfFont::parse("").has_value());
    EXPECT_FALSE(qm::PdfFont::parse("not a font at all, just text").has_value());
    // The opening bytes are those of a real font while the bulk of the data is gone, so a check of
    // the signature alone would not refuse it.
    std::string truncated = arial().bytes().substr(0, 200);
    EXPECT_FALSE(qm::PdfFont::parse(truncated).has_value());
}

TEST(Fonts, GlyphLookupAndMissingGlyph)
{
    qm::set_language("en");
    qm::PdfFont f = arial();
    auto a = qm::glyph_for_char(f, U'A');
    ASSERT_TRUE(a.ok());
    // 36 is 0x24 and 69 is 0x45; the same glyph numbers return as hex in the drawn bytes and as
    // keys of the width array.
    EXPECT_EQ(*a, 36);
    EXPECT_EQ(*qm::glyph_for_char(f, U'b'), 69);
    EXPECT_TRUE(qm::glyph_for_char(f, U'é').ok());
    EXPECT_TRUE(qm::glyph_for_char(f, U'€').ok());
    auto missing = qm::glyph_for_char(f, U'\U0001F600');
    ASSERT_FALSE(missing.ok());
    // The text depends on the language, which is why it is set to English first.
    EXPECT_EQ(missing.error().text(), "The font does not support \u2018\U0001F600\u2019");
    // Nothing falls back to glyph 0.
    EXPECT_FALSE(qm::glyph_for_char(f, U'\u4E2D').ok());
}

TEST(Fonts, WidthIsTheSumOfAdvances)
{
    qm::set_language("en");
    qm::PdfFont f = arial();
    EXPECT_EQ(*qm::text_width(f, "", 10), 0.0);
    // A plain sum, 3301 units at size 10, which is about 16.12; no kerning enters it.
    EXPECT_DOUBLE_EQ(*qm::text_width(f, "A A", 10), (1366 + 569 + 1366) * 10.0 / 2048);
    EXPECT_FALSE(qm::text_width(f, "ok \U0001F600", 10).ok());
}

TEST(Fonts, WrappingCases)
{
    qm::set_language("en");
    qm::PdfFont f = arial();
    // Wide enough that no line ends for lack of room, so the cases show only how line feeds split
    // and how blanks collapse. Empty text gives no lines, but a blank line closed by a line feed
    // gives one empty line, and a final line feed adds none.
    double wide = 1000;
    struct Case {
        std::string text;
        std::vector<std::string> lines;
    } cases[] = {
        {"", {}},
        {"a  b", {"a b"}},
        {"\n\nx", {"", "", "x"}},
        {"x\n", {"x"}},
        {"x\r\ny", {"x", "y"}},
        {"  lead\ttab\xe3\x80\x80ideo  ", {"lead tab ideo"}},
        // No-break spaces are not word breaks; they stay what they are.
        {"  lead\ttab\xc2\xa0nbsp\xe3\x80\x80ideo  ", {"lead tab\xc2\xa0nbsp ideo"}},
        {" \n", {""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrap(f, c.text, wide), c.lines) << c.text;
}

TEST(Fonts, LongWordsAreCutBetweenCharactersWithoutHyphen)
{
    qm::set_language("en");
    qm::PdfFont f = arial();
    // The line holds exactly ten of these, so thirty give three full lines with nothing left over.
    double w = *qm::text_width(f, "W", 10);
    auto lines = wrap(f, std::string(30, 'W'), 10 * w);
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& l : lines)
        EXPECT_EQ(l, std::string(10, 'W'));
    // A width exactly equal to the line width fits.
    double ab = *qm::text_width(f, "ab cd", 10);
    EXPECT_EQ(wrap(f, "ab cd", ab), (std::vector<std::string>{"ab cd"}));
    // A thousandth of a point too little already moves the second word, so any tolerance in the
    // comparison has to stay below that.
    EXPECT_EQ(wrap(f, "ab cd", ab - 0.001), (std::vector<std::string>{"ab", "cd"}));
    // A single character wider than the line stands alone.
    EXPECT_EQ(wrap(f, "WW", w / 2), (std::vector<std::string>{"W", "W"}));
    // Any missing character fails the whole call.
    EXPECT_FALSE(qm::wrap_text(f, "fine \u4E2D", 10, 100).ok());
}

TEST(Fonts, NoBreakSpacesHoldTheirNeighboursTogether)
{
    // French sets a no-break space before ":" and "?" and inside guillemets:
    // the line breaks before the word, never between it and its sign.
    qm::set_language("en");
    qm::PdfFont f = arial();
    // U+00A0, the narrow U+202F and the figure space U+2007 all have to hold a word together.
    const std::string nbsp = "\u00a0", thin = "\u202f", figure = "\u2007";
    auto width = [&](const std::string& s) { return *qm::text_width(f, s, 10); };
    // Widths are measured from the font instead of written as numbers. The extra 0.5 is too little
    // for another space, which takes 569 * 10 / 2048, about 2.78, so the sign after "Bonjour"
    // cannot fit on the first line.
    struct Case {
        std::string text;
        double width;
        std::vector<std::string> lines;
    } cases[] = {
        // An ordinary space lets "?" open the next line...
        {"Oui Bonjour ?", width("Oui Bonjour") + 0.5, {"Oui Bonjour", "?"}},
        // ...a no-break one takes the word along.
        {"Oui Bonjour" + thin + "?", width("Oui Bonjour") + 0.5, {"Oui", "Bonjour" + thin + "?"}},
        {"Oui Bonjour" + nbsp + "?", width("Oui Bonjour") + 0.5, {"Oui", "Bonjour" + nbsp + "?"}},
        {"Nom" + nbsp + ": Ada | Num\u00e9ro" + nbsp + ": 12", width("Nom" + nbsp + ": Ada | Num\u00e9ro"),
         {"Nom" + nbsp + ": Ada |", "Num\u00e9ro" + nbsp + ": 12"}},
        {"\u00ab" + nbsp + "Oui" + nbsp + "\u00bb et \u00ab" + nbsp + "Non" + nbsp + "\u00bb",
         width("\u00ab" + nbsp + "Oui" + nbsp + "\u00bb et"),
         {"\u00ab" + nbsp + "Oui" + nbsp + "\u00bb et", "\u00ab" + nbsp + "Non" + nbsp + "\u00bb"}},
        {"12" + figure + "500 points", 1000, {"12" + figure + "500 points"}},
        // At a line's edges they are part of the word, not trimmed.
        {nbsp + "x" + thin, 1000, {nbsp + "x" + thin}},
        // A word wider than the line is still cut between characters.
        {"WWW" + nbsp + "WWW", width("WWW" + nbsp), {"WWW" + nbsp, "WWW"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(wrap(f, c.text, c.width), c.lines) << c.text;
    // Measured with their own glyph, which the Arial stand-in has.
    EXPECT_DOUBLE_EQ(width("a" + nbsp + "b"), width("a b"));
    // The narrow space takes some room but less than an ordinary one, so it is neither dropped nor
    // measured as a plain space.
    EXPECT_GT(width("a" + thin + "b"), width("ab"));
    EXPECT_LT(width("a" + thin + "b"), width("a b"));
}

TEST(Fonts, DrawTextBytes)
{
    qm::set_language("en");
    qm::PdfFont f = arial();
    std::string c;
    ASSERT_TRUE(qm::draw_text(f, c, 56.6929, 60, 11, "Ab", "F").ok());
    // The caller counts y from the top of the page and PDF counts from the bottom: 841.890 - 60 =
    // 781.890. Numbers are rounded to three decimals, 56.6929 to 56.693, and each glyph is four
    // hex digits.
    EXPECT_EQ(c, "BT /F 11.000 Tf 56.693 781.890 Td <00240045> Tj ET\n");
    c.clear();
    ASSERT_TRUE(qm::draw_text(f, c, -1, 0, 8, "", "B").ok());
    // Empty text still writes a complete text object, and a position left of the page is passed on
    // as it is.
    EXPECT_EQ(c, "BT /B 8.000 Tf -1.000 841.890 Td <> Tj ET\n");
    EXPECT_EQ(f.used().size(), 2u);
    EXPECT_EQ(f.used().at(36), U'A');
    // A missing glyph leaves what was appended and records nothing more.
    c.clear();
    // "A" is written before the missing character is met, so the buffer ends inside the hex
    // string. "B" is never reached; recording it would raise the count to three.
    auto bad = qm::draw_text(f, c, 0, 0, 8, "A\u4E2DB", "F");
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(c, "BT /F 8.000 Tf 0.000 841.890 Td <0024");
    EXPECT_EQ(f.used().size(), 2u);
}

TEST(Fonts, ToUnicodeCMapBytes)
{
    const std::string header =
        "/CIDInit /ProcSet findresource begin\n12 dict begin begincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /QM-UCS def /CMapType 2 def\n"
        "1 begincodespacerange <0000> <FFFF> endcodespacerange\n";
    const std::string closing = "endcmap CMapName currentdict /CMap defineresource pop end end";
    // The lengths guard the expected text itself against a slip when it is edited.
    ASSERT_EQ(header.size(), 226u);
    ASSERT_EQ(closing.size(), 61u);
    EXPECT_EQ(qm::to_unicode_cmap({}), header + closing);

    std::map<uint16_t, char32_t> used;
    // 250 glyphs need three blocks of 100, 100 and 50, because a bfchar block may hold at most 100
    // entries.
    for (uint16_t g = 1; g <= 250; ++g)
        used[g] = 0x100 + g;
    std::string cmap = qm::to_unicode_cmap(used);
    std::string expected = header;
    for (int block = 0; block < 3; ++block) {
        int n = block < 2 ? 100 : 50;
        expected += std::to_string(n) + " beginbfchar\n";
        for (int k = 0; k < n; ++k) {
            // Glyphs start at 1 and run on across blocks: the last line, block 2 and k 49, is
            // glyph 250, written <00FA> <01FA>.
            int g = block * 100 + k + 1;
            char line[32];
            std::snprintf(line, sizeof line, "<%04X> <%04X>\n", g, 0x100 + g);
            expected += line;
        }
        expected += "endbfchar\n";
    }
    expected += closing;
    EXPECT_EQ(cmap, expected);

    // Characters above U+FFFF are written in UTF-16 as a surrogate pair: 0xF600 remains after
    // taking off 0x10000, which gives D83D and DE00.
    EXPECT_EQ(qm::to_unicode_cmap({{7, U'\U0001F600'}}),
              header + "1 beginbfchar\n<0007> <D83DDE00>\nendbfchar\n" + closing);
}

TEST(Fonts, SameGlyphKeepsTheCharacterDrawnLast)
{
    qm::set_language("en");
    qm::PdfFont f = arial();
    // The stand-in draws the no-break space with the glyph of the space.
    auto space = *qm::glyph_for_char(f, U' ');
    auto nbsp = *qm::glyph_for_char(f, U'\u00A0');
    std::string c;
    ASSERT_TRUE(qm::draw_text(f, c, 0, 0, 8, " ", "F").ok());
    ASSERT_TRUE(qm::draw_text(f, c, 0, 0, 8, "\u00A0", "F").ok());
    // Holds only for a font that shares one glyph between both characters; the direct calls to
    // record below test the rule for any font.
    if (space == nbsp) {
        EXPECT_EQ(f.used().at(space), U'\u00A0');
    }
    f.record(40, U'x');
    f.record(40, U'y');
    EXPECT_EQ(f.used().at(40), U'y');
}

TEST(Fonts, EmbeddingAddsFiveObjectsInOrder)
{
    qm::set_language("en");
    qm::PdfFont f = arial();
    std::string c;
    // Drawn as "b" then "A", yet the width array lists 36 before 69: it goes by glyph number, not
    // by order of drawing.
    ASSERT_TRUE(qm::draw_text(f, c, 0, 0, 8, "bA", "F").ok());
    qm::pdf::Document doc("1.5");
    // Two numbers taken beforehand move the font's objects to 3 through 7, so the references
    // between them cannot be right merely by counting from 1.
    doc.reserve();
    doc.reserve();
    // The returned reference is the last object, the Type0 font that a page's resources name; the
    // others are reached through it.
    qm::pdf::Ref type0 = qm::embed_font(f, doc, f.bytes(), "Arial");
    EXPECT_EQ(type0.number, 7u);

    const auto* file = doc.get(3);
    ASSERT_EQ(file->kind(), qm::pdf::Object::Kind::Stream);
    EXPECT_EQ(file->data(), f.bytes());
    EXPECT_EQ(file->dict().get("Length1")->as_int(), static_cast<int64_t>(f.bytes().size()));

    std::string desc, cid, t0;
    qm::pdf::write_object(desc, *doc.get(4));
    qm::pdf::write_object(cid, *doc.get(6));
    qm::pdf::write_object(t0, *doc.get(7));
    // Finding the text at position 0 makes this a prefix check. The box and the vertical metrics
    // that follow are left out of the comparison.
    EXPECT_EQ(desc.rfind("<< /Type /FontDescriptor /FontName /Arial /Flags 32 /FontBBox [", 0), 0u) << desc;
    EXPECT_NE(desc.find("/ItalicAngle 0 /StemV 80 /FontFile2 3 0 R >>"), std::string::npos) << desc;
    // Advances of b (1139) and A (1366) at 1000/2048, rounded half away from zero.
    EXPECT_EQ(cid,
              "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /Arial /CIDSystemInfo << /Registry "
              "(Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 4 0 R /CIDToGIDMap "
              "/Identity /W [36 [667] 69 [556]] >>");
    EXPECT_EQ(t0,
              "<< /Type /Font /Subtype /Type0 /BaseFont /Arial /Encoding /Identity-H "
              "/DescendantFonts [6 0 R] /ToUnicode 5 0 R >>");
    EXPECT_EQ(doc.get(5)->data(), qm::to_unicode_cmap(f.used()));
}

TEST(Fonts, EmbeddingWithoutTextHasEmptyWidths)
{
    qm::PdfFont f = arial();
    qm::pdf::Document doc("1.5");
    // Nothing was reserved here, so the font takes objects 1 to 5 and its widths are in 4 instead
    // of 6.
    qm::embed_font(f, doc, f.bytes(), "Arial");
    std::string cid;
    qm::pdf::write_object(cid, *doc.get(4));
    EXPECT_NE(cid.find("/W [] >>"), std::string::npos);
}

TEST(Fonts, LoadingFailuresNameTheirCause)
{
    qm::set_language("en");
    qmtest::Scratch dir;
    // The folder is empty. The front of the chain is the advice for the user, and the system's
    // cause must still show in the full text.
    auto arial_missing = qm::load_arial(dir.path());
    ASSERT_FALSE(arial_missing.ok());
    EXPECT_EQ(arial_missing.error().chain().front(), qm::translate("doc_install_arial"));
    EXPECT_NE(arial_missing.error().text().find("os error 2"), std::string::npos);

    auto code = qm::load_source_font(dir.path(), 'C');
    ASSERT_FALSE(code.ok());
    EXPECT_EQ(code.error().chain().front(), "Source material font consola.ttf is missing");

    ASSERT_TRUE(qm::fs::create_directories(dir / "Fonts").ok());
    // The file now exists but does not parse, which must give a different message from a missing
    // file.
    qmtest::write_text(dir / "Fonts" / "ariali.ttf", "garbage");
    auto italic = qm::load_source_font(dir.path(), 'I');
    ASSERT_FALSE(italic.ok());
    EXPECT_EQ(italic.error().text(), "Invalid source material font");

    EXPECT_TRUE(qm::load_source_font(fonts_root, 'B').ok());
    EXPECT_EQ(qm::source_font_name('B'), "Arial-BoldMT");
    EXPECT_EQ(qm::source_font_name('I'), "Arial-ItalicMT");
    EXPECT_EQ(qm::source_font_name('C'), "Consolas");
    // An unknown style letter is thrown, whereas a missing or broken file comes back as an error
    // value.
    EXPECT_THROW(qm::source_font_name('X'), qm::InternalFault);
}

}  // namespace

namespace {

TEST(Fonts, FontFolderFollowsWindirOrTheRuntimeFolder)
{
    qm::set_language("en");
    const char* saved = std::getenv("WINDIR");
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::optional<std::string> keep;
    if (saved)
        keep = saved;
    qmtest::Scratch dir;
    ::setenv("WINDIR", dir.path().c_str(), 1);
    EXPECT_EQ(*qm::windows_dir(), dir.path());
    auto missing = qm::load_arial();
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().chain().front(), qm::translate("doc_install_arial"));

    // Unset (or empty): the runtime folder's "windows", which the build fills.
    for (bool empty : {true, false}) {
        // An empty value counts as unset. The unset pass runs last, so a process that started
        // without WINDIR is left without it.
        if (empty)
            ::setenv("WINDIR", "", 1);
        else
            ::unsetenv("WINDIR");
        auto w = qm::windows_dir();
        ASSERT_TRUE(w.ok());
        // Both sides are made canonical because the same folder may be reached by differently
        // spelt paths.
        EXPECT_EQ(*qm::fs::canonical(*w), *qm::fs::canonical(fonts_root));
        EXPECT_TRUE(qm::load_arial().ok());
    }
    EXPECT_EQ(qm::windows_dir_in("/opt/qm"), qm::fs::Path("/opt/qm/windows"));
    if (keep)
        ::setenv("WINDIR", keep->c_str(), 1);
}

}  // namespace
