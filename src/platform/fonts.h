// TrueType fonts for the PDFs the program writes: loading the font files from
// the Windows font folder, glyph lookup, measuring and wrapping text, one line
// of text into a content stream, and embedding a font as a composite (Type0,
// Identity-H) font with widths and a ToUnicode map.
//
// Text is addressed by glyph id, so every character the font covers prints;
// there is no fallback glyph and no fallback font.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/pdf_writer.h"
#include "core/error.h"
#include "platform/files.h"

namespace qm {

// Heights given from the top of the A4 page become PDF coordinates as this
// height minus y.
constexpr double pdf_page_height = 841.8897637795277;
constexpr double pdf_page_width = 595.2755905511812;
constexpr double points_per_mm = 72.0 / 25.4;
constexpr double mm(double v) { return v * points_per_mm; }

// Exactly three decimals, point as decimal mark, as every content-stream
// coordinate, size and width is written ("56.693", "-1.000").
std::string pdf_num(double v);
void append_pdf_num(std::string& out, double v);

class PdfFont {
public:
    // Parses face 0 of a TrueType font file; nothing when the bytes are not a
    // usable TrueType font (the caller chooses the message).
    static std::optional<PdfFont> parse(std::string bytes);

    const std::string& bytes() const { return bytes_; }
    uint16_t units_per_em() const { return units_per_em_; }
    // x min, y min, x max, y max in font units.
    const std::array<int16_t, 4>& bbox() const { return bbox_; }
    int16_t ascender() const { return ascender_; }
    int16_t descender() const { return descender_; }
    std::optional<int16_t> cap_height() const { return cap_height_; }
    // Horizontal advance of a glyph in font units; nothing when the font has none.
    std::optional<uint16_t> advance(uint16_t glyph) const;
    // The glyph of a character through the Unicode character maps, or nothing.
    std::optional<uint16_t> lookup(char32_t c) const;

    // Glyphs drawn so far, by glyph id, with the character last drawn with each.
    const std::map<uint16_t, char32_t>& used() const { return used_; }
    void record(uint16_t glyph, char32_t c) { used_[glyph] = c; }

private:
    struct CmapTable {
        uint16_t format = 0;
        size_t offset = 0;  // of the subtable within the raw table
    };
    PdfFont() = default;
    std::optional<uint16_t> lookup_in(const CmapTable& t, char32_t c) const;

    std::string bytes_;
    uint16_t units_per_em_ = 1000;
    std::array<int16_t, 4> bbox_{};
    int16_t ascender_ = 0;
    int16_t descender_ = 0;
    std::optional<int16_t> cap_height_;
    std::vector<uint16_t> advances_;  // one per glyph of the font; empty without hmtx
    std::string cmap_;                // the raw "cmap" table
    std::vector<CmapTable> unicode_tables_;  // Unicode subtables in file order
    std::map<uint16_t, char32_t> used_;
};

// The source-text fonts by key: B (bold), I (italic), C (code).
struct SourceFontInfo {
    char key;
    const char* file;
    const char* pdf_name;
};
const SourceFontInfo& source_font_info(char key);
// PDF font name of a source font key; any other key is an internal fault.
std::string_view source_font_name(char key);

// The bytes of "arial.ttf" in the "Fonts" folder of the Windows folder:
// "doc_install_arial" with the system's text when it cannot be read.
Result<std::string> load_arial(const fs::Path& windows_dir);
// The same through the WINDIR stand-in ("doc_no_windir" when none).
Result<std::string> load_arial();
// A source font's bytes ("doc_missing_source_font" with the file name and
// the system's text) parsed ("doc_invalid_source_font").
Result<PdfFont> load_source_font(const fs::Path& windows_dir, char key);

// Glyph of one character, or "doc_missing_glyph" naming it.
Result<uint16_t> glyph_for_char(const PdfFont& font, char32_t c);
// Sum of the advances (no kerning) × size ÷ units per em.
Result<double> text_width(const PdfFont& font, std::string_view text, double size);
// Lines of at most `width` points: breaks at line feeds, then between words,
// and inside a word that is wider than the line. Words are separated by
// white space other than the no-break spaces, which belong to their word.
Result<std::vector<std::string>> wrap_text(const PdfFont& font, std::string_view text, double size,
                                           double width);
// Appends "BT /R size Tf x y Td <glyphs> Tj ET\n" with y from the top of the
// page, recording every glyph in the font's used map.
Status draw_text(PdfFont& font, std::string& content, double x, double y, double size,
                 std::string_view text, std::string_view resource);

// The ToUnicode CMap text of the used glyphs.
std::string to_unicode_cmap(const std::map<uint16_t, char32_t>& used);
// Adds the five objects of the embedded font (font file, descriptor,
// ToUnicode, CID font, Type0 font) under the next numbers and returns the
// Type0 font's reference. Called once, after all text of the document is drawn.
pdf::Ref embed_font(const PdfFont& font, pdf::Document& doc, std::string font_file,
                    std::string_view pdf_name);

// The characters of a UTF-8 text; invalid bytes become U+FFFD.
std::u32string utf8_chars(std::string_view text);

}  // namespace qm
