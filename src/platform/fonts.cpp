// Font loading, glyph lookup, text measuring and wrapping, text drawing and
// font embedding for the program's PDFs.
//
// FreeType opens the face and hands over its tables; the character-map walk
// and the metrics follow the program's own rules, so the same font file gives
// the same glyphs and widths wherever the program runs.
#include "platform/fonts.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

#include "core/numbers.h"
#include "core/text.h"
#include "platform/dist.h"
#include "core/i18n.h"

namespace qm {

// Turns a TrueType file held in memory into a font object that maps characters to glyphs and
// glyphs to advances, then measures, wraps, draws and embeds text with it. FreeType is needed just
// while parsing: the metrics, the advances and the character map are copied out, and later lookups
// read those copies. Text is decoded to code points, looked up through the stored character-map
// subtables, and measured in integer font units that are scaled to a size at the end. Drawing
// writes glyph ids and records each glyph with its character; embedding builds its width list and
// text-extraction map from that record, so a font has to be embedded after its last text is drawn.
// A character without a glyph is an error for measuring, wrapping and drawing alike.
std::string pdf_num(double v) { return format_fixed(v, 3); }

void append_pdf_num(std::string& out, double v)
{
    // The longest finite double in fixed notation has 309 integer digits; with a sign, the point
    // and 3 decimals that makes 314 characters, so the conversion always fits and its error code
    // needs no test.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    out.append(buf, res.ptr);
}

namespace {

// Reads two bytes, high byte first: 0x01 0xF4 gives 500. There is no bounds check, so the caller
// must know that at + 1 lies inside d. The casts to unsigned char keep a byte of 0x80 or more from
// being extended as a negative number.
uint16_t be16(std::string_view d, size_t at)
{
    return static_cast<uint16_t>((static_cast<unsigned char>(d[at]) << 8) |
                                 static_cast<unsigned char>(d[at + 1]));
}

uint32_t be32(std::string_view d, size_t at)
{
    return (static_cast<uint32_t>(be16(d, at)) << 16) | be16(d, at + 2);
}

// Owns the FreeType library for one scope. When initialisation fails, lib stays null, which parse
// tests and the destructor skips. Copying is deleted because two owners would release the same
// library twice.
struct FtLibrary {
    FT_Library lib = nullptr;
    FtLibrary() { FT_Init_FreeType(&lib); }
    ~FtLibrary()
    {
        if (lib)
            FT_Done_FreeType(lib);
    }
    FtLibrary(const FtLibrary&) = delete;
    FtLibrary& operator=(const FtLibrary&) = delete;
};

// Owns one open face. It must be declared after the FtLibrary it came from, so that it is
// destroyed first: closing the library also destroys its faces, and a later FT_Done_Face would
// touch freed memory.
struct FtFace {
    FT_Face face = nullptr;
    ~FtFace()
    {
        if (face)
            FT_Done_Face(face);
    }
};

// Copies one raw table out of the face. The first call, with no buffer, asks for the length, and
// the second fills a string of that size. A table that is absent or can't be loaded gives an empty
// optional, while a table of zero length gives an empty string.
std::optional<std::string> sfnt_table(FT_Face face, FT_ULong tag)
{
    FT_ULong len = 0;
    if (FT_Load_Sfnt_Table(face, tag, 0, nullptr, &len) != 0)
        return std::nullopt;
    std::string out(len, '\0');
    if (len && FT_Load_Sfnt_Table(face, tag, 0, reinterpret_cast<FT_Byte*>(out.data()), &len) != 0)
        return std::nullopt;
    return out;
}

}  // namespace

// Builds the font from a whole file in memory and returns nothing when a required table is absent
// or a value is out of range. A missing hmtx or cmap is not a refusal: the font then has no
// advances or no mapped characters. FreeType reads straight from bytes without copying, so bytes
// has to stay unchanged until the last table has been fetched.
std::optional<PdfFont> PdfFont::parse(std::string bytes)
{
    FtLibrary lib;
    if (!lib.lib)
        return std::nullopt;
    FtFace f;
    if (FT_New_Memory_Face(lib.lib, reinterpret_cast<const FT_Byte*>(bytes.data()),
                           static_cast<FT_Long>(bytes.size()), 0, &f.face) != 0)
        return std::nullopt;
    FT_Face face = f.face;
    if (!FT_IS_SFNT(face))
        return std::nullopt;
    // These pointers lead into memory owned by the face, so the values are copied into font before
    // the face is closed.
    auto* head = static_cast<TT_Header*>(FT_Get_Sfnt_Table(face, FT_SFNT_HEAD));
    auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    if (!head || !hhea)
        return std::nullopt;
    // The font file goes whole into the PDF as a TrueType program, so the
    // outlines must be TrueType ones (a CFF-flavoured OpenType font would give
    // a broken document).
    if (!sfnt_table(face, TTAG_glyf) || !sfnt_table(face, TTAG_loca))
        return std::nullopt;
    // The lower bound also keeps units per em from being zero, which the width scaling and
    // embed_font divide by.
    if (head->Units_Per_EM < 16 || head->Units_Per_EM > 16384)
        return std::nullopt;

    PdfFont font;
    font.units_per_em_ = head->Units_Per_EM;
    font.bbox_ = {static_cast<int16_t>(head->xMin), static_cast<int16_t>(head->yMin),
                  static_cast<int16_t>(head->xMax), static_cast<int16_t>(head->yMax)};
    font.ascender_ = static_cast<int16_t>(hhea->Ascender);
    font.descender_ = static_cast<int16_t>(hhea->Descender);
    auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // FreeType marks an absent OS/2 table with version 0xFFFF. The hhea ascender and descender set
    // above then stay in force.
    if (os2 && os2->version != 0xFFFF) {
        // fsSelection bit 7 (USE_TYPO_METRICS, defined from version 4 on)
        // asks for the typographic ascender and descender.
        if (os2->version >= 4 && (os2->fsSelection & 0x80)) {
            font.ascender_ = static_cast<int16_t>(os2->sTypoAscender);
            font.descender_ = static_cast<int16_t>(os2->sTypoDescender);
        }
        // Older table versions have no cap height. The field then stays unset, and embed_font uses
        // the ascender in its place.
        if (os2->version >= 2)
            font.cap_height_ = static_cast<int16_t>(os2->sCapHeight);
    }

    // Advances: the first numberOfHMetrics glyphs have their own, the rest
    // repeat the last one; glyphs beyond the font's count have none.
    size_t num_glyphs = face->num_glyphs > 0 ? static_cast<size_t>(face->num_glyphs) : 0;
    if (auto hmtx = sfnt_table(face, TTAG_hmtx)) {
        size_t metrics = hhea->number_Of_HMetrics;
        // Each full record takes 4 bytes with the advance in the first two, so a count larger than
        // the table can hold is cut to what is there and the reads below stay inside it. With 3
        // records, glyph 1 reads at byte 4 and glyph 7 reads at byte 8, the last record.
        metrics = std::min(metrics, hmtx->size() / 4);
        if (metrics > 0) {
            font.advances_.resize(num_glyphs);
            for (size_t g = 0; g < num_glyphs; ++g)
                font.advances_[g] = be16(*hmtx, 4 * std::min(g, metrics - 1));
        }
    }

    if (auto cmap = sfnt_table(face, TTAG_cmap)) {
        font.cmap_ = std::move(*cmap);
        std::string_view d = font.cmap_;
        if (d.size() >= 4) {
            size_t count = be16(d, 2);
            // Each directory entry takes 8 bytes after the 4-byte header. The second condition
            // ends the walk at the end of the data when the stated count is too large.
            for (size_t i = 0; i < count && 4 + 8 * i + 8 <= d.size(); ++i) {
                uint16_t platform = be16(d, 4 + 8 * i);
                uint16_t encoding = be16(d, 4 + 8 * i + 2);
                uint32_t offset = be32(d, 4 + 8 * i + 4);
                // The subtable must have room for its two-byte format word, which is read next. An
                // entry pointing past the end is skipped and the others still count.
                if (static_cast<size_t>(offset) + 2 > d.size())
                    continue;
                uint16_t format = be16(d, offset);
                // Accepts platform 0 with any encoding, and platform 3 with encoding 1, or with
                // encoding 10 if the subtable has format 12 or 13. Symbol and legacy encodings are
                // passed over, since their codes aren't Unicode characters.
                bool unicode = platform == 0 || (platform == 3 && encoding == 1) ||
                               (platform == 3 && encoding == 10 && (format == 12 || format == 13));
                // The subtable is kept as an offset into cmap_, not as a pointer or view, so it
                // stays valid when the font object is moved.
                if (unicode)
                    font.unicode_tables_.push_back({format, offset});
            }
        }
    }
    font.bytes_ = std::move(bytes);
    return font;
}

// Gives the advance in font units. Glyphs beyond the list have none, and the measuring code and
// embed_font count them as zero.
std::optional<uint16_t> PdfFont::advance(uint16_t glyph) const
{
    if (glyph < advances_.size())
        return advances_[glyph];
    return std::nullopt;
}

// Tries the Unicode subtables in the order the file lists them, and the first one that maps the
// character decides. A subtable that is cut short or has an unsupported format gives nothing, so
// the search goes on to the next.
std::optional<uint16_t> PdfFont::lookup(char32_t c) const
{
    for (const auto& t : unicode_tables_)
        if (auto g = lookup_in(t, c))
            return g;
    return std::nullopt;
}

std::optional<uint16_t> PdfFont::lookup_in(const CmapTable& t, char32_t c) const
{
    // The view runs from the subtable to the end of the whole cmap table. The checks with has
    // therefore keep reads inside the table data, not inside the length the subtable states for
    // itself.
    std::string_view d = std::string_view(cmap_).substr(t.offset);
    auto has = [&](size_t at, size_t n) { return at + n <= d.size(); };
    switch (t.format) {
    case 0: {
        // A byte map; glyph 0 means the character is not mapped.
        if (c >= 256 || !has(6 + c, 1))
            return std::nullopt;
        uint8_t g = static_cast<uint8_t>(d[6 + c]);
        if (g == 0)
            return std::nullopt;
        return g;
    }
    case 4: {
        if (c > 0xFFFF || !has(0, 14))
            return std::nullopt;
        // The header stores twice the segment count. Four parallel arrays of two-byte values
        // follow, with two bytes of padding after the first: with 2 segments, ends is 14, starts
        // 20, deltas 24 and ranges 28.
        size_t segs = be16(d, 6) / 2;
        size_t ends = 14, starts = ends + 2 * segs + 2, deltas = starts + 2 * segs,
               ranges = deltas + 2 * segs;
        if (!has(ranges, 2 * segs))
            return std::nullopt;
        // Segments are sorted by end code: the first whose end is not below c.
        size_t lo = 0, hi = segs;
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            if (be16(d, ends + 2 * mid) < c)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo == segs)
            return std::nullopt;
        uint16_t start = be16(d, starts + 2 * lo);
        // The search looked at end codes alone, so the character may still fall in the gap before
        // the segment it found.
        if (start > c)
            return std::nullopt;
        uint16_t delta = be16(d, deltas + 2 * lo);
        uint16_t range = be16(d, ranges + 2 * lo);
        // The sum wraps modulo 65536, which is how a negative delta is stored: character 65 with
        // delta 65507 gives 65572, cut to glyph 36.
        if (range == 0)
            return static_cast<uint16_t>(c + delta);
        if (range == 0xFFFF)  // a broken last segment some fonts carry
            return std::nullopt;
        // The range value counts bytes from its own position in the ranges array, not from the
        // start of the subtable. With ranges at 28, segment 0, range 4 and a character 3 past the
        // start, the glyph is read at 28 + 0 + 4 + 6 = 38.
        size_t at = ranges + 2 * lo + range + 2 * (c - start);
        if (!has(at, 2))
            return std::nullopt;
        // Zero here means that the character is not mapped, so it is tested before the delta is
        // added; afterwards it would look like a real glyph.
        uint16_t g = be16(d, at);
        if (g == 0)
            return std::nullopt;
        return static_cast<uint16_t>(g + delta);
    }
    case 6: {
        if (!has(0, 10))
            return std::nullopt;
        uint16_t first = be16(d, 6), count = be16(d, 8);
        // The order of the tests matters: c - first is unsigned and would wrap to a huge value if
        // c were below first.
        if (c < first || c - first >= count || !has(10 + 2 * (c - first), 2))
            return std::nullopt;
        return be16(d, 10 + 2 * (c - first));
    }
    case 10: {
        if (!has(0, 20))
            return std::nullopt;
        uint32_t first = be32(d, 12), count = be32(d, 16);
        if (c < first || c - first >= count || !has(20 + 2 * size_t(c - first), 2))
            return std::nullopt;
        return be16(d, 20 + 2 * size_t(c - first));
    }
    case 12:
    case 13: {
        if (!has(0, 16))
            return std::nullopt;
        size_t groups = be32(d, 12);
        // A group count larger than the data is cut to the whole groups that fit. With 100 bytes,
        // (100 - 16) / 12 leaves 7.
        if (!has(16, 12 * groups))
            groups = (d.size() - 16) / 12;
        // Groups are sorted by start code.
        size_t lo = 0, hi = groups;
        while (lo < hi) {
            size_t mid = (lo + hi) / 2;
            // Compares the end code, the second field of a group, to find the first group that
            // ends at or after c. The start code is tested below, because c may lie between two
            // groups.
            if (be32(d, 16 + 12 * mid + 4) < c)
                lo = mid + 1;
            else
                hi = mid;
        }
        if (lo == groups)
            return std::nullopt;
        size_t g = 16 + 12 * lo;
        uint32_t start = be32(d, g), glyph = be32(d, g + 8);
        if (start > c)
            return std::nullopt;
        // Format 12 numbers the glyphs of a group upwards, while format 13 gives the whole group
        // one glyph. For a group starting at 0x1F600 with glyph 500, character 0x1F602 gives 502
        // in format 12 and 500 in format 13. The 64-bit sum can't wrap back into the 16-bit range
        // and slip past the test below.
        uint64_t id = t.format == 12 ? uint64_t(glyph) + (c - start) : glyph;
        if (id > 0xFFFF)
            return std::nullopt;
        return static_cast<uint16_t>(id);
    }
    default:
        return std::nullopt;
    }
}

// Finds the file name and PDF name for a key. The reference points into a static table and stays
// valid for the whole run. An unknown key goes to fault instead of an error result, so callers
// must pass one of the listed keys.
const SourceFontInfo& source_font_info(char key)
{
    static const SourceFontInfo fonts[] = {
        {'B', "arialbd.ttf", "Arial-BoldMT"},
        {'I', "ariali.ttf", "Arial-ItalicMT"},
        {'C', "consola.ttf", "Consolas"},
    };
    for (const auto& f : fonts)
        if (f.key == key)
            return f;
    fault(std::string("unknown source font key ") + key);
}

std::string_view source_font_name(char key) { return source_font_info(key).pdf_name; }

Result<std::string> load_arial(const fs::Path& windows_dir)
{
    auto bytes = fs::read_file(windows_dir / "Fonts" / "arial.ttf");
    if (!bytes.ok())
        return std::move(bytes).context(std::string(translate("doc_install_arial")));
    return bytes;
}

Result<std::string> load_arial()
{
    QM_TRY_ASSIGN(fs::Path dir, windows_dir());
    return load_arial(dir);
}

// Reads and parses one of the listed fonts. A file that can't be read keeps its system error under
// a message naming the file, while one that reads but is refused by PdfFont::parse gets a separate
// message.
Result<PdfFont> load_source_font(const fs::Path& windows_dir, char key)
{
    const auto& info = source_font_info(key);
    auto bytes = fs::read_file(windows_dir / "Fonts" / info.file);
    if (!bytes.ok())
        return std::move(bytes).error().context(
            translate_with("doc_missing_source_font", {info.file}));
    auto font = PdfFont::parse(std::move(bytes).value());
    if (!font)
        return Error(std::string(translate("doc_invalid_source_font")));
    return std::move(*font);
}

// Decodes UTF-8 to code points without failing. A byte that can't be decoded becomes U+FFFD and is
// stepped over alone, so the loop always advances: "a", the byte 0xFF and "b" give three
// characters. Measuring, wrapping and drawing all use it and so see the same characters.
std::u32string utf8_chars(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t c;
        size_t n = decode_utf8(text, c);
        if (n == 0) {
            c = 0xFFFD;
            n = 1;
        }
        out += c;
        text.remove_prefix(n);
    }
    return out;
}

namespace {

std::string char_text(char32_t c)
{
    std::string s;
    append_utf8(s, c);
    return s;
}

Error missing_glyph(char32_t c) { return Error(translate_with("doc_missing_glyph", {char_text(c)})); }

// Sum of the advances of the characters, in font units.
Result<uint64_t> advance_sum(const PdfFont& font, std::u32string_view chars)
{
    uint64_t sum = 0;
    for (char32_t c : chars) {
        auto g = font.lookup(c);
        if (!g)
            return missing_glyph(c);
        // A glyph that exists but has no advance counts as zero width; a character with no glyph
        // at all ends the sum with an error.
        sum += font.advance(*g).value_or(0);
    }
    return sum;
}

// Converts font units to the unit of size: a sum of 1024 at size 12 with 2048 units per em is 6.
double scaled_width(const PdfFont& font, uint64_t sum, double size)
{
    return static_cast<double>(sum) * size / static_cast<double>(font.units_per_em());
}

// White space a line may break at. The no-break spaces are white space too,
// but they hold their neighbours together (French puts one before ":" and
// "?" and inside « »), so they stay inside the word as the character they are.
bool breaks_line(char32_t c)
{
    return is_white_space(c) && c != 0xA0 && c != 0x2007 && c != 0x202F;
}

}  // namespace

Result<uint16_t> glyph_for_char(const PdfFont& font, char32_t c)
{
    if (auto g = font.lookup(c))
        return *g;
    return missing_glyph(c);
}

// Measures the text as a single line. Line feeds get no special treatment and are looked up like
// other characters.
Result<double> text_width(const PdfFont& font, std::string_view text, double size)
{
    std::u32string chars = utf8_chars(text);
    QM_TRY_ASSIGN(uint64_t sum, advance_sum(font, chars));
    return scaled_width(font, sum, size);
}

// Fills lines greedily, word by word, within each input line. Leading, trailing and repeated
// breaking spaces disappear, and words that share a line are joined by one plain space. Empty text
// gives no lines. One character without a glyph fails the whole call.
Result<std::vector<std::string>> wrap_text(const PdfFont& font, std::string_view text, double size,
                                           double width)
{
    std::vector<std::string> out;
    // The views in lines and word point into this string, so it must live unchanged until the
    // loops are done.
    std::u32string all = utf8_chars(text);
    // Input lines: split at line feeds, a carriage return before one dropped,
    // no further line after a final line feed.
    std::vector<std::u32string_view> lines;
    std::u32string_view rest = all;
    while (!rest.empty()) {
        size_t lf = rest.find(U'\n');
        // Without a line feed, lf is npos and the whole rest is taken. "a\r\nb\n" gives "a" and
        // "b", and a lone line feed gives one empty line.
        std::u32string_view line = rest.substr(0, lf);
        if (lf != std::u32string_view::npos && !line.empty() && line.back() == U'\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::u32string_view::npos)
            break;
        rest.remove_prefix(lf + 1);
    }
    auto to_utf8 = [](const std::u32string& s) {
        std::string r;
        for (char32_t c : s)
            append_utf8(r, c);
        return r;
    };
    // Widths are compared as (sum of advances) × size ÷ units per em, the
    // line's sum kept as an integer so that no rounding accumulates.
    auto adv = [&](char32_t c) -> Result<uint64_t> {
        auto g = font.lookup(c);
        if (!g)
            return missing_glyph(c);
        return uint64_t{font.advance(*g).value_or(0)};
    };
    for (std::u32string_view line : lines) {
        std::u32string current;
        uint64_t current_sum = 0;
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && breaks_line(line[i]))
                ++i;
            if (i >= line.size())
                break;
            size_t j = i;
            while (j < line.size() && !breaks_line(line[j]))
                ++j;
            std::u32string_view word = line.substr(i, j - i);
            i = j;
            if (!current.empty()) {
                QM_TRY_ASSIGN(uint64_t space, adv(U' '));
                QM_TRY_ASSIGN(uint64_t word_sum, advance_sum(font, word));
                // The space and the whole word are tested together before either is added. With 30
                // used, a space of 3, a word of 10 and a width of 40, the total of 43 sends the
                // word to a new line and the space is dropped.
                if (scaled_width(font, current_sum + space + word_sum, size) > width) {
                    out.push_back(to_utf8(current));
                    current.clear();
                    current_sum = 0;
                } else {
                    current += U' ';
                    current_sum += space;
                }
            }
            // Adding the word one character at a time splits a word that is wider than a full
            // line: five characters of width 4 in a width of 10 come out as 2, 2 and 1. The test
            // for an empty line lets a character wider than the whole width stand alone instead of
            // pushing empty lines.
            for (char32_t c : word) {
                QM_TRY_ASSIGN(uint64_t one, adv(c));
                if (!current.empty() &&
                    scaled_width(font, current_sum, size) + scaled_width(font, one, size) > width) {
                    out.push_back(to_utf8(current));
                    current.clear();
                    current_sum = 0;
                }
                current += c;
                current_sum += one;
            }
        }
        // This also runs when the input line held no words, so blank lines survive as empty
        // strings.
        out.push_back(to_utf8(current));
    }
    return out;
}

// Appends one complete text object to the page content. On a missing glyph it returns after some
// operators have already been appended, so content is usable just when the status is ok.
Status draw_text(PdfFont& font, std::string& content, double x, double y, double size,
                 std::string_view text, std::string_view resource)
{
    static const char hex[] = "0123456789ABCDEF";
    content += "BT /";
    content += resource;
    content += ' ';
    append_pdf_num(content, size);
    content += " Tf ";
    append_pdf_num(content, x);
    content += ' ';
    // Callers give y downwards from the top of the page, while PDF counts upwards from the bottom.
    append_pdf_num(content, pdf_page_height - y);
    content += " Td <";
    for (char32_t c : utf8_chars(text)) {
        QM_TRY_ASSIGN(uint16_t g, glyph_for_char(font, c));
        // Each glyph id is written as exactly four hex digits, matching the two-byte codes of the
        // Identity-H encoding that embed_font declares.
        content += hex[(g >> 12) & 15];
        content += hex[(g >> 8) & 15];
        content += hex[(g >> 4) & 15];
        content += hex[g & 15];
        // Without this record the glyph would be drawn but would lack its width and its text
        // mapping in the embedded font.
        font.record(g, c);
    }
    content += "> Tj ET\n";
    return ok();
}

namespace {

void append_hex4(std::string& out, uint32_t v)
{
    static const char hex[] = "0123456789ABCDEF";
    out += hex[(v >> 12) & 15];
    out += hex[(v >> 8) & 15];
    out += hex[(v >> 4) & 15];
    out += hex[v & 15];
}

}  // namespace

// Writes the map from glyph codes back to characters that lets a viewer search and copy the text.
// The ordered input lists glyphs in ascending order, each with one character. An empty map gives a
// valid frame without entries.
std::string to_unicode_cmap(const std::map<uint16_t, char32_t>& used)
{
    std::string out =
        "/CIDInit /ProcSet findresource begin\n12 dict begin begincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /QM-UCS def /CMapType 2 def\n"
        "1 begincodespacerange <0000> <FFFF> endcodespacerange\n";
    auto it = used.begin();
    while (it != used.end()) {
        // A bfchar block may hold at most 100 entries, so 250 glyphs become blocks of 100, 100 and
        // 50.
        size_t n = std::min<size_t>(100, static_cast<size_t>(std::distance(it, used.end())));
        out += std::to_string(n);
        out += " beginbfchar\n";
        for (size_t k = 0; k < n; ++k, ++it) {
            out += '<';
            append_hex4(out, it->first);
            out += "> <";
            char32_t c = it->second;
            // Characters above U+FFFF are written as a UTF-16 surrogate pair. For U+1F600, v is
            // 0xF600, which gives D83D and DE00.
            if (c > 0xFFFF) {
                uint32_t v = c - 0x10000;
                append_hex4(out, 0xD800 + (v >> 10));
                append_hex4(out, 0xDC00 + (v & 0x3FF));
            } else {
                append_hex4(out, c);
            }
            out += ">\n";
        }
        out += "endbfchar\n";
    }
    out += "endcmap CMapName currentdict /CMap defineresource pop end end";
    return out;
}

// Adds the font program, descriptor, text map, descendant font and outer font in that order,
// because the later objects hold references to earlier ones. It returns the outer font's reference
// for use in page resources. The font_file must be the file that font was parsed from, since the
// drawn codes are its glyph ids.
pdf::Ref embed_font(const PdfFont& font, pdf::Document& doc, std::string font_file,
                    std::string_view pdf_name)
{
    using pdf::Dict;
    using pdf::Object;
    // PDF font metrics are in thousandths of an em: an advance of 1139 with 2048 units per em is
    // 556.15 and is written as 556.
    double s = 1000.0 / font.units_per_em();
    auto scaled = [s](double v) { return static_cast<long long>(round_half_away(v * s)); };

    // The length is taken before font_file is moved into the stream, after which its size no
    // longer holds.
    long long file_len = static_cast<long long>(font_file.size());
    pdf::Ref file = doc.add(Object::stream(Dict().set("Length1", file_len), std::move(font_file)));

    const auto& bb = font.bbox();
    Dict desc;
    desc.set("Type", pdf::name("FontDescriptor"));
    desc.set("FontName", pdf::name(std::string(pdf_name)));
    desc.set("Flags", 32);
    desc.set("FontBBox", std::vector<Object>{scaled(bb[0]), scaled(bb[1]), scaled(bb[2]), scaled(bb[3])});
    desc.set("Ascent", scaled(font.ascender()));
    desc.set("Descent", scaled(font.descender()));
    desc.set("CapHeight", scaled(font.cap_height().value_or(font.ascender())));
    desc.set("ItalicAngle", 0);
    desc.set("StemV", 80);
    desc.set("FontFile2", file);
    pdf::Ref descriptor = doc.add(Object(std::move(desc)));

    pdf::Ref to_unicode = doc.add(Object::stream(Dict(), to_unicode_cmap(font.used())));

    // The list alternates a glyph id with an array holding its one width, such as 36 [667], and
    // covers just the recorded glyphs.
    std::vector<Object> widths;
    for (const auto& [g, c] : font.used()) {
        widths.emplace_back(static_cast<long long>(g));
        widths.emplace_back(std::vector<Object>{scaled(font.advance(g).value_or(0))});
    }
    Dict cid;
    cid.set("Type", pdf::name("Font"));
    cid.set("Subtype", pdf::name("CIDFontType2"));
    cid.set("BaseFont", pdf::name(std::string(pdf_name)));
    cid.set("CIDSystemInfo", Dict()
                                 .set("Registry", Object::string("Adobe"))
                                 .set("Ordering", Object::string("Identity"))
                                 .set("Supplement", 0));
    cid.set("FontDescriptor", descriptor);
    // Character ids equal glyph ids, so the codes written by draw_text select glyphs directly.
    cid.set("CIDToGIDMap", pdf::name("Identity"));
    cid.set("W", std::move(widths));
    pdf::Ref cid_font = doc.add(Object(std::move(cid)));

    Dict type0;
    type0.set("Type", pdf::name("Font"));
    type0.set("Subtype", pdf::name("Type0"));
    type0.set("BaseFont", pdf::name(std::string(pdf_name)));
    type0.set("Encoding", pdf::name("Identity-H"));
    type0.set("DescendantFonts", std::vector<Object>{cid_font});
    type0.set("ToUnicode", to_unicode);
    return doc.add(Object(std::move(type0)));
}

}  // namespace qm
