// Source texts reproduced on the answer sheets before their question: a
// reading passage (plain text with **bold**, *italic* and "# " headings) or a
// piece of code, broken into lines of at most 159 mm, and the chunks in
// which the pagination places those lines under their heading.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fonts.h"
#include "core/error.h"

namespace qm {

// The fonts a source text is set in: Arial ("F") always, bold ("B") and
// italic ("I") for style "text", code ("C") for style "code".
struct SourceFonts {
    PdfFont* arial = nullptr;
    std::optional<PdfFont> bold;
    std::optional<PdfFont> italic;
    std::optional<PdfFont> code;
    PdfFont& by_key(char key);
};

// One stretch of a source line in one font.
struct SourceRun {
    char font = 'F';
    std::string text;
    bool operator==(const SourceRun&) const = default;
};

// A source line's tabs expanded to the next multiple of 4 characters.
std::string expand_tabs(std::string_view piece);
// The runs of one plain-text line ("**" bold, "*" italic; an unmatched
// marker prints as it stands).
std::vector<SourceRun> plain_runs(std::string_view text);

// The output lines of a source text, each the text-drawing bytes of one line
// with its baseline at PDF height 0 and starting at x 0.
Result<std::vector<std::string>> source_text_lines(std::string_view source_text,
                                                   std::string_view style, SourceFonts& fonts);

// A chunk: its heading ("doc_source_heading" for the first chunk of a
// question, "doc_source_continued" after a page break) at height y, its lines
// placed one by one, then the close.
Status open_source_chunk(std::string& content, PdfFont& arial, uint32_t number, bool continued,
                         double y);
void place_source_line(std::string& content, double y, std::string_view line);
void close_source_chunk(std::string& content);

// True when the question's source text is shown (not blank).
bool has_source_text(std::string_view source_text);

}  // namespace qm
