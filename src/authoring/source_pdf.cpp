// Source texts on the answer sheets: line styles, runs, wrapping in 159 mm
// and the chunks that carry the lines onto the pages.
#include "authoring/source_pdf.h"

#include "core/numbers.h"
#include "core/text.h"
#include "core/i18n.h"

namespace qm {

// Turns a source text into page content in two steps. source_text_lines splits the text at line
// feeds, cuts each line into runs of one font, and has a LineSetter wrap them into drawing bytes
// that hold no place on the page. Those lines are then placed inside a chunk: open, place each
// line at its height, close, in that order, because opening saves a graphics state that closing
// restores. Both steps stop at a font key that is unknown or not loaded.
PdfFont& SourceFonts::by_key(char key)
{
    std::optional<PdfFont>* slot = nullptr;
    switch (key) {
    case 'F':
        return *arial;
    case 'B': slot = &bold; break;
    case 'I': slot = &italic; break;
    case 'C': slot = &code; break;
    default: fault(std::string("unknown source font key ") + key);
    }
    // The document loads bold and italic for every "text" source and the code
    // font for every "code" source before any line is set.
    if (!slot->has_value())
        fault(std::string("source font not loaded: ") + key);
    return **slot;
}

bool has_source_text(std::string_view source_text) { return !is_blank(source_text); }

std::string expand_tabs(std::string_view piece)
{
    std::string out;
    size_t column = 0;
    for (char32_t c : utf8_chars(piece)) {
        if (c == U'\t') {
            // At column 5 a tab gives 4 - 1 = 3 spaces and ends at column 8; on a multiple of 4 it
            // gives a full 4, never 0.
            size_t n = 4 - column % 4;
            out.append(n, ' ');
            column += n;
        } else {
            append_utf8(out, c);
            ++column;
        }
    }
    return out;
}

// "a **b** c" gives F "a ", B "b", F " c". The text after the last marker is added even when
// empty, so the result has at least one run.
std::vector<SourceRun> plain_runs(std::string_view text)
{
    std::vector<SourceRun> runs;
    size_t pos = 0;
    for (;;) {
        size_t star = text.find('*', pos);
        if (star == std::string_view::npos)
            break;
        if (star > pos)
            runs.push_back({'F', std::string(text.substr(pos, star - pos))});
        // The double star is tested first; taken singly, its second star would close an empty
        // italic run.
        bool bold = text.substr(star, 2) == "**";
        std::string_view marker = bold ? "**" : "*";
        size_t open_end = star + marker.size();
        size_t close = text.find(marker, open_end);
        if (close == std::string_view::npos) {
            // Only the marker is consumed, so later markers still count: in "**a *b*" the two
            // stars print and b is italic.
            runs.push_back({'F', std::string(marker)});
            pos = open_end;
        } else {
            runs.push_back({bold ? 'B' : 'I', std::string(text.substr(open_end, close - open_end))});
            pos = close + marker.size();
        }
    }
    runs.push_back({'F', std::string(text.substr(pos))});
    return runs;
}

namespace {

// The lines under construction and the pen position on the current one.
struct LineSetter {
    SourceFonts& fonts;
    double size;
    bool code;
    double limit = mm(159);
    std::vector<std::string> lines;
    std::string current;
    double x = 0;

    void close_line()
    {
        lines.push_back(std::move(current));
        // A moved-from string has unspecified content, so it is emptied before the next line is
        // built in it.
        current.clear();
        x = 0;
    }

    Status draw(PdfFont& font, char key, double at, const std::string& text)
    {
        if (text.empty())
            return ok();
        // Heights count from the top of the page, so the full page height puts the baseline at PDF
        // height 0, where place_source_line expects it.
        return draw_text(font, current, at, pdf_page_height, size, text, std::string_view(&key, 1));
    }

    Status add_run(const SourceRun& run)
    {
        PdfFont& font = fonts.by_key(run.font);
        std::string_view rest = run.text;
        while (!rest.empty()) {
            // A piece is a word with the space after it; runs of spaces give
            // one-space pieces.
            size_t space = rest.find(' ');
            size_t len = space == std::string_view::npos ? rest.size() : space + 1;
            std::string_view piece = rest.substr(0, len);
            rest.remove_prefix(len);

            std::string_view core = piece;
            while (!core.empty() && core.back() == ' ')
                core.remove_suffix(1);
            QM_TRY_ASSIGN(double w, text_width(font, core, size));
            // Outside code, a word that fits a whole line moves down rather than being split: with
            // 150 mm used, a 12 mm word starts the next line. A 170 mm word fits nowhere, so it
            // starts at 150 mm and is split below. Code is split at the limit wherever that falls.
            if (!code && x > 0 && w <= limit && x + w > limit)
                close_line();

            double start = x;
            std::string collected;
            for (char32_t c : utf8_chars(piece)) {
                std::string one;
                append_utf8(one, c);
                QM_TRY_ASSIGN(double cw, text_width(font, one, size));
                if (x + cw > limit) {
                    // What was collected belongs to the old line, so it must be drawn before
                    // close_line stores that line and resets the pen.
                    QM_TRY(draw(font, run.font, start, collected));
                    collected.clear();
                    close_line();
                    start = 0;
                }
                collected += one;
                x += cw;
            }
            QM_TRY(draw(font, run.font, start, collected));
        }
        return ok();
    }
};

}  // namespace

Result<std::vector<std::string>> source_text_lines(std::string_view source_text,
                                                   std::string_view style, SourceFonts& fonts)
{
    std::vector<std::string> out;
    bool code = style == "code";
    std::string_view rest = source_text;
    for (;;) {
        size_t lf = rest.find('\n');
        std::string_view piece = rest.substr(0, lf);
        if (!piece.empty() && piece.back() == '\r')
            piece.remove_suffix(1);

        std::vector<SourceRun> runs;
        double size = 10;
        if (code) {
            size = 9.5;
            runs.push_back({'C', expand_tabs(piece)});
        } else if (piece.size() >= 2 && piece.substr(0, 2) == "# ") {
            size = 12;
            // The "# " is cut off after expansion, so tab stops still count from the start of the
            // source line.
            runs.push_back({'B', expand_tabs(piece).substr(2)});
        } else {
            runs = plain_runs(expand_tabs(piece));
        }

        LineSetter setter{fonts, size, code, mm(159), {}, {}, 0};
        for (const auto& run : runs)
            QM_TRY(setter.add_run(run));
        // Stores the line still being built. An empty source line also gives one empty output line
        // here, which keeps blank lines in the passage.
        setter.close_line();
        for (auto& l : setter.lines)
            out.push_back(std::move(l));

        if (lf == std::string_view::npos)
            break;
        rest.remove_prefix(lf + 1);
    }
    return out;
}

Status open_source_chunk(std::string& content, PdfFont& arial, uint32_t number, bool continued,
                         double y)
{
    content += "q 0.12 0.22 0.30 rg\n";
    std::string heading = translate_with(continued ? "doc_source_continued" : "doc_source_heading",
                                         {format_u64(number)});
    return draw_text(arial, content, mm(20), y, 9, heading, "F");
}

void place_source_line(std::string& content, double y, std::string_view line)
{
    // The inner q and Q confine the shift to this line; without them the shifts of successive
    // lines would add up.
    content += "\nq 1 0 0 1 ";
    append_pdf_num(content, mm(23));
    content += ' ';
    append_pdf_num(content, pdf_page_height - y);
    content += " cm\n";
    content += line;
    content += "Q\n";
}

void close_source_chunk(std::string& content) { content += "Q\n"; }

}  // namespace qm
