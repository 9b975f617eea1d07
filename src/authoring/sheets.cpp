// Answer sheets, proof and answer key: page marks, question blocks, the
// pagination of a test into booklet pages, page assembly per participant and
// the finishing of every PDF the program writes.
#include "authoring/sheets.h"

#include <qrencode.h>

#include <climits>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#pragma GCC diagnostic pop

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "authoring/maker.h"
#include "authoring/source_pdf.h"
#include "core/numbers.h"
#include "core/text.h"
#include "platform/dist.h"
#include "platform/quiet_libraries.h"
#include "records/sheet_code.h"
#include "core/i18n.h"

namespace qm {

// Builds the PDF pages of a test as text appended to content strings: marks, QR codes, headers,
// question blocks and pictures. Vertical positions are kept as distances from the top of the page
// and flipped only when a number is written out. layout_sheet_pages turns the questions into
// finished page bodies once; build_sheets_pdf repeats those bodies for each participant and adds
// the marks, title and header around them. The answer key goes its own way, as a flat list of
// lines cut into pages. Fonts and pictures have to be ready before layout, and fonts are embedded
// after drawing.
std::string participant_label(const Participant& p) { return p.name + " (" + p.number + ")"; }

// ---- Drawing operations ---------------------------------------------------------


namespace {

// "X Y " with three decimals, Y turned into a PDF height.
void append_point(std::string& out, double x, double y_from_top)
{
    append_pdf_num(out, x);
    out += ' ';
    append_pdf_num(out, pdf_page_height - y_from_top);
}

void append_line(std::string& out, double x1, double y1, double x2, double y2)
{
    append_point(out, x1, y1);
    out += " m ";
    append_point(out, x2, y2);
    out += " l S\n";
}

// "X Y W H re <op>" for a rectangle given by its left x and top height.
void append_rect(std::string& out, double x, double top, double w, double h, std::string_view op)
{
    append_pdf_num(out, x);
    out += ' ';
    // PDF's re operator starts from the lower left corner, so the height is subtracted as well as
    // the top.
    append_pdf_num(out, pdf_page_height - top - h);
    out += ' ';
    append_pdf_num(out, w);
    out += ' ';
    append_pdf_num(out, h);
    out += " re ";
    out += op;
    out += '\n';
}


}  // namespace

// The horizontal span is fixed at 20 to 190 mm; passing two different heights gives a sloping
// line.
void draw_rule(std::string& content, double y_start, double y_end)
{
    append_line(content, mm(20), y_start, mm(190), y_end);
}

void draw_box(std::string& content, double x, double top, double width, double height)
{
    append_rect(content, x, top, width, height, "S");
}



// ---- Page marks ------------------------------------------------------------------

void draw_corner_marks(std::string& content)
{
    struct Mark {
        double left, top;
        bool hollow;
    };
    // Three marks are hollow and the bottom right one is solid, so the pattern looks different in
    // each orientation of the page.
    static const Mark marks[] = {{7, 7, true}, {197, 7, true}, {7, 284, true}, {197, 284, false}};
    for (const auto& m : marks) {
        append_rect(content, mm(m.left), mm(m.top), mm(6), mm(6), "f");
        if (m.hollow) {
            // Paints a white 3 mm hole, centred in the 6 mm square by the 1.5 mm offset. The fill
            // goes back to black afterwards, because whatever is drawn next in this content
            // inherits it.
            content += "1 g\n";
            append_rect(content, mm(m.left + 1.5), mm(m.top + 1.5), mm(3), mm(3), "f");
            content += "0 g\n";
        }
    }
}

Result<QrModules> encode_qr(std::string_view text)
{
    // The payload goes in with its length, as bytes: a C string would end it
    // at a NUL, and the printed code would lack its page and layout parts.
    if (text.size() > size_t(INT_MAX))
        return Error("QR code: input data is too large");
    // Cleared so that a value read after a failure stems from this call and not from an earlier
    // one.
    errno = 0;
    // Version 0 leaves the symbol size to the library, which picks one that holds the data at
    // error correction level M; the width is therefore known only afterwards.
    QRcode* code = QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()),
                                     0, QR_ECLEVEL_M);
    if (!code) {
        int err = errno;
        if (err == ERANGE)
            return Error("QR code: input data is too large");
        if (err == EINVAL)
            return Error("QR code: invalid input");
        return Error("QR code: " + fs::os_error_text(err));
    }
    QrModules qr;
    qr.width = code->width;
    qr.dark.resize(static_cast<size_t>(code->width) * code->width);
    // The library uses the lowest bit of each module byte for dark or light and the other bits for
    // the module's role, so these are masked off. The modules are copied before the library's
    // structure is released.
    for (size_t i = 0; i < qr.dark.size(); ++i)
        qr.dark[i] = (code->data[i] & 1) != 0;
    QRcode_free(code);
    return qr;
}

// Writes the code as a one-bit inline image instead of many rectangles. The image always measures
// 27 mm, so a longer payload gives smaller modules rather than a larger code.
void draw_qr_modules(std::string& content, const QrModules& qr)
{
    static const char hex[] = "0123456789ABCDEF";
    // Four light modules are added on every side as the quiet zone a reader needs: a 21-module
    // code becomes a 29 by 29 image.
    int w = qr.width, n = w + 8;
    content += "q ";
    append_pdf_num(content, mm(27));
    content += " 0 0 ";
    append_pdf_num(content, mm(27));
    content += ' ';
    // The matrix places the image's lower left corner 34 mm from the top, so at 27 mm high it
    // covers 7 to 34 mm, level at the top with the corner marks.
    append_point(content, mm(141), mm(34));
    content += " cm\n";
    std::string size = std::to_string(n);
    content += "BI /W " + size + " /H " + size + " /BPC 1 /CS /G /I false /F /AHx ID\n";
    // Each image row has to fill whole bytes. With 29 modules that is 4 bytes, and the 3 spare
    // bits fall outside the tested range and come out white.
    int bytes = (n + 7) / 8;
    for (int r = 0; r < n; ++r) {
        for (int b = 0; b < bytes; ++b) {
            unsigned v = 0;
            for (int bit = 0; bit < 8; ++bit) {
                int x = b * 8 + bit;
                bool black = x >= 4 && x < w + 4 && r >= 4 && r < w + 4 &&
                             qr.dark[static_cast<size_t>(r - 4) * w + (x - 4)];
                // In a one-bit grey image 0 is black and 1 is white, hence the inversion.
                v = (v << 1) | (black ? 0u : 1u);
            }
            content += hex[v >> 4];
            content += hex[v & 15];
        }
        content += '\n';
    }
    // The > ends the hexadecimal data, EI the image, and Q undoes the scaling matrix set at the
    // start.
    content += ">\nEI Q\n";
}

Status draw_sheet_qr(std::string& content, std::string_view payload)
{
    // Encoding comes first, so a failure returns before anything has been added to the content.
    QM_TRY_ASSIGN(QrModules qr, encode_qr(with_layout(payload)));
    draw_qr_modules(content, qr);
    return ok();
}

// Draws a number as nine cells in three rows, lowest bit first, left to right and top to bottom. A
// filled cell is a 1: number 5, binary 101, fills the first and third cells of the top row and
// leaves the others as outlines.
void draw_page_code_grid(std::string& content, uint32_t number, double y0)
{
    content += "0.45 w\n";
    append_rect(content, mm(180.3), y0 - mm(1.75), mm(8.75), mm(8.75), "S");
    content += "0.25 w\n";
    for (int i = 0; i < 9; ++i) {
        double x = mm(181 + 2.6 * (i % 3));
        double top = y0 - mm(1.05) + mm(2.6 * (i / 3));
        append_rect(content, x, top, mm(2.15), mm(2.15), (number >> i) & 1 ? "f" : "S");
    }
    // Puts back the line width layout_question had set before the call, since the rest of the
    // block is drawn with it.
    content += "0.8 w\n";
}

Result<HeaderLayout> layout_header(const PdfFont& arial, std::string_view name,
                                   std::string_view number, std::string_view class_name,
                                   std::string_view date)
{
    const double width = mm(102);
    // The room is judged on fixed Dutch labels, so that whether a header fits
    // does not depend on the interface language.
    std::string reference = "Naam: " + std::string(name) + " | Nummer: " + std::string(number) +
                            "\nKlas: " + std::string(class_name) + " | Datum: " + std::string(date);
    QM_TRY_ASSIGN(auto ref_lines, wrap_text(arial, reference, 8.5, width));
    // Four lines is the limit because the caller sets them 4 mm apart from 25 mm down: the fourth
    // stands at 37 mm, just above the rule at 40 mm.
    if (ref_lines.size() >= 5)
        return message_error("doc_header_too_long");

    std::string text = translate_with("doc_name_field", {std::string(name)}) + " | " +
                       translate_with("doc_number_field", {std::string(number)}) + "\n" +
                       translate_with("doc_class_field", {std::string(class_name)}) + " | " +
                       translate_with("doc_date_field", {std::string(date)});
    double size = 8.5;
    QM_TRY_ASSIGN(auto lines, wrap_text(arial, text, size, width));
    while (lines.size() >= 5) {
        // Cannot go on for long: the text has at most four forced lines, and
        // at a small enough size each fits the width. A translation with line
        // feeds of its own is stopped here rather than shrunk forever.
        if (size < 0.5)
            return message_error("doc_header_too_long");
        // Shrinks by five percent a round, 8.5 to 8.075 to about 7.67, and wraps again, as a
        // smaller size may join lines that were split.
        size *= 0.95;
        QM_TRY_ASSIGN(auto next, wrap_text(arial, text, size, width));
        lines = std::move(next);
    }
    return HeaderLayout{size, std::move(lines)};
}

Status draw_write_in_labels(PdfFont& arial, std::string& content)
{
    struct Label {
        const char* key;
        double x, baseline, x_end, line_y;
    };
    static const Label labels[] = {{"doc_name", 36, 23, 98, 28.8},
                                   {"doc_number", 104, 23, 138, 28.8},
                                   {"doc_class", 36, 32, 98, 37.8},
                                   {"doc_date", 104, 32, 138, 37.8}};
    // Saves the graphics state so that the 0.6 line width does not leak into the rest of the page;
    // the Q below restores it.
    content += "q 0.6 w\n";
    for (const auto& l : labels) {
        QM_TRY(draw_text(arial, content, mm(l.x), mm(l.baseline), 9, translate(l.key), "F"));
        append_line(content, mm(l.x), mm(l.line_y), mm(l.x_end), mm(l.line_y));
    }
    content += "Q\n";
    return ok();
}

// ---- Question blocks ------------------------------------------------------------

Result<QuestionBlock> layout_question(const Q& q, double y0, uint32_t page, PdfFont& arial,
                                      const ImageMap& images)
{
    // Works down the page with a running height, t for the text part and then l for the answer
    // area. Heights are written into the content as absolute positions and the page number into
    // the geometry, so a finished block cannot be shifted: to move a question, call this again
    // with the new y0 and page.
    QuestionBlock block;
    std::string& c = block.content;
    // Resets colours and line width, because the block before this one on the page ends with a
    // grey, thinner stroke.
    c += "0 g 0 G 0.8 w\n";
    draw_page_code_grid(c, q.number, y0);
    QM_TRY(draw_text(arial, c, mm(20), y0, 10.5, format_u64(q.number), "F"));

    std::string score = translate_with("doc_score", {format_points(q.max_points)});
    // The width is measured at the same size 8 as the drawing, so that the score ends at 176 mm,
    // clear of the code grid that starts at 180.3 mm.
    QM_TRY_ASSIGN(double score_width, text_width(arial, score, 8));
    QM_TRY(draw_text(arial, c, mm(176) - score_width, y0, 8, score, "F"));

    QM_TRY_ASSIGN(auto text_lines, wrap_text(arial, q.text, 10.5, mm(119)));
    for (size_t k = 0; k < text_lines.size(); ++k)
        QM_TRY(draw_text(arial, c, mm(29), y0 + mm(5.2) * static_cast<double>(k), 10.5,
                         text_lines[k], "F"));
    // First free height below the text: two lines end at y0 plus 10.4 mm.
    double t = y0 + mm(5.2) * static_cast<double>(text_lines.size());

    if (q.kind == "multiple") {
        QM_TRY(draw_text(arial, c, mm(29), t, 9, translate("doc_multiple"), "F"));
        t += mm(5);
    }

    // An empty path and a path absent from the map both end up at end(), and the question is then
    // drawn without a picture.
    auto picture = q.image_path.empty() ? images.end() : images.find(q.image_path);
    if (picture != images.end()) {
        const SheetImage& img = picture->second;
        // The smaller ratio keeps the proportions within 133 by 38 mm. A picture of 1000 by 500
        // pixels is bound by its height, 0.076 mm per pixel, and becomes 76 by 38 mm. Small
        // pictures are enlarged to the same limits.
        double s = std::min(mm(133) / img.width, mm(38) / img.height);
        double w = s * img.width, h = s * img.height;
        c += "q ";
        append_pdf_num(c, w);
        c += " 0 0 ";
        append_pdf_num(c, h);
        c += ' ';
        // An image is placed by its lower left corner, so the height passed is that of its foot, t
        // + h.
        append_point(c, mm(29), t + h);
        c += " cm /" + img.name + " Do Q\n";
        t += h + mm(4);
    }

    // The answer area starts at least 10 mm below y0. The code grid reaches 7 mm below y0, and
    // after a one-line question a full-width box would otherwise run into it.
    double l = std::max(t + mm(1.5), y0 + mm(10));
    Question& out = block.question;
    if (q.kind == "open") {
        double n = q.answer_lines;
        draw_box(c, mm(20), l, mm(170), n * mm(6.5));
        c += "0.8 G\n";
        // Starts at 1 because the box itself supplies the first and last line: 4 answer lines give
        // a 26 mm box with 3 rules inside.
        for (uint32_t j = 1; j < q.answer_lines; ++j) {
            double y = l + mm(6.5) * j;
            append_line(c, mm(20), y, mm(190), y);
        }
        l += n * mm(6.5) + mm(4);
    } else if (q.kind == "drawing") {
        double w = mm(q.drawing_width_mm), d = mm(q.drawing_height_mm);
        draw_box(c, mm(20), l, w, d);
        // Any other grid value gives step 0 and so an empty box.
        double step = q.drawing_grid == "10mm" ? mm(10) : q.drawing_grid == "5mm" ? mm(5) : 0;
        if (step > 0) {
            c += "0.8 G 0.3 w\n";
            for (int k = 1; k * step < w - 0.1; ++k) {
                double x = mm(20) + k * step;
                append_line(c, x, l, x, l + d);
            }
            for (int k = 1; k * step < d - 0.1; ++k) {
                double y = l + k * step;
                append_line(c, mm(20), y, mm(20) + w, y);
            }
        }
        l += d + mm(4);
    } else {
        bool multiple = q.kind == "multiple";
        for (const auto& [letter, text] : q.options) {
            // Centre height of the mark, a little above the height of the text line. The same m is
            // stored as the option's position and used to draw the box or circle, so the recorded
            // geometry matches the print; change both together.
            double m = l - mm(1.15);
            out.geometry.option_positions[letter] = m;
            // Multiple choice gets square boxes and single choice circles. The box starts 2.1 mm
            // above m and is 4.2 mm high, which centres it on m.
            if (multiple)
                append_rect(c, mm(26.9), m - mm(2.1), mm(4.2), mm(4.2), "S");
            else
                draw_circle(c, option_mark_x, m, mm(2.3));
            QM_TRY(draw_text(arial, c, mm(36), l, 10, letter, "F"));
            QM_TRY_ASSIGN(auto option_lines, wrap_text(arial, text, 10, mm(145)));
            for (const auto& line : option_lines) {
                QM_TRY(draw_text(arial, c, mm(44), l, 10, line, "F"));
                // The height grows per wrapped line, so a long option pushes down the marks of
                // those after it. A one-line option takes 4.8 + 0.7 = 5.5 mm in all.
                l += mm(4.8);
            }
            l += mm(0.7);
        }
        l += mm(5);
    }

    c += "0.85 G 0.5 w\n";
    draw_rule(c, l, l);

    out.number = q.number;
    out.kind = q.kind;
    out.max_points = q.max_points;
    for (const auto& [letter, text] : q.options)
        out.options.push_back(letter);
    out.correct = q.correct;
    out.model_answer = q.model_answer;
    out.geometry.page_number = page;
    // The crop runs over the full page width from 3 mm above the question to 0.4 mm above the
    // closing rule, which keeps the rule itself out of it.
    out.geometry.crop_box = {0, y0 - mm(3), pdf_page_width, l - mm(0.4)};
    // The 4 mm gap keeps neighbouring crops apart: the next block's crop begins 3 mm above its own
    // y0, so 1 mm below this rule.
    block.next_y = l + mm(4);
    return block;
}

// ---- Question pictures -------------------------------------------------------

namespace {

// These readers do no bounds check; the caller must have made sure that the bytes exist. Each char
// goes through uint8_t first, because a signed char of 0x80 or more would otherwise spread its
// sign into the upper bits.
uint32_t be32_at(std::string_view d, size_t at)
{
    return (uint32_t(uint8_t(d[at])) << 24) | (uint32_t(uint8_t(d[at + 1])) << 16) |
           (uint32_t(uint8_t(d[at + 2])) << 8) | uint32_t(uint8_t(d[at + 3]));
}
uint32_t le32_at(std::string_view d, size_t at)
{
    return (uint32_t(uint8_t(d[at + 3])) << 24) | (uint32_t(uint8_t(d[at + 2])) << 16) |
           (uint32_t(uint8_t(d[at + 1])) << 8) | uint32_t(uint8_t(d[at]));
}
uint32_t be16_at(std::string_view d, size_t at) { return (uint32_t(uint8_t(d[at])) << 8) | uint8_t(d[at + 1]); }
uint32_t le16_at(std::string_view d, size_t at) { return (uint32_t(uint8_t(d[at + 1])) << 8) | uint8_t(d[at]); }
uint32_t le24_at(std::string_view d, size_t at) { return le16_at(d, at) | (uint32_t(uint8_t(d[at + 2])) << 16); }

enum class PictureFormat { Unknown, Png, Jpeg, WebP, Bmp };

// Recognises the format by the leading bytes and not by a file name. Input too short for a
// signature fails that test and falls through to the next, and in the end to Unknown.
PictureFormat picture_format(std::string_view d)
{
    if (d.size() >= 8 && d.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8))
        return PictureFormat::Png;
    if (d.size() >= 3 && d.substr(0, 3) == "\xFF\xD8\xFF")
        return PictureFormat::Jpeg;
    if (d.size() >= 12 && d.substr(0, 4) == "RIFF" && d.substr(8, 4) == "WEBP")
        return PictureFormat::WebP;
    if (d.size() >= 2 && d.substr(0, 2) == "BM")
        return PictureFormat::Bmp;
    return PictureFormat::Unknown;
}

struct Dimensions {
    uint64_t width = 0, height = 0;
};

// The size a picture declares in its header, read without decoding it; nothing
// when the header cannot be read (the decoder then reports the damage).
std::optional<Dimensions> declared_size(std::string_view d, PictureFormat f)
{
    switch (f) {
    case PictureFormat::Png:
        // IHDR is the first chunk: 8 signature bytes, 4 of length and 4 of type put the width at
        // 16 and the height at 20, so 24 bytes are needed.
        if (d.size() >= 24 && d.substr(12, 4) == "IHDR")
            return Dimensions{be32_at(d, 16), be32_at(d, 20)};
        return std::nullopt;
    case PictureFormat::Jpeg: {
        // Walks the segments from just after the two-byte start marker until a frame header turns
        // up. Each round moves forward by at least one byte, so damaged data cannot keep the loop
        // going.
        size_t at = 2;
        while (at + 4 <= d.size()) {
            if (uint8_t(d[at]) != 0xFF)
                return std::nullopt;
            uint8_t marker = uint8_t(d[at + 1]);
            if (marker == 0xFF) {  // fill byte
                ++at;
                continue;
            }
            // These markers stand alone, without a length field; reading one would take the next
            // marker for a length.
            if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
                at += 2;
                continue;
            }
            uint32_t len = be16_at(d, at + 2);
            // Frame headers use C0 to CF, except C4, C8 and CC, which have other meanings in that
            // range.
            bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                       marker != 0xCC;
            if (sof) {
                if (at + 9 > d.size())
                    return std::nullopt;
                // After the marker come 2 bytes of length and 1 of precision, then the height and
                // only then the width, which is why the offsets look swapped.
                return Dimensions{be16_at(d, at + 7), be16_at(d, at + 5)};
            }
            // The length counts its own two bytes, so a smaller value is damage. A segment with
            // length 16 takes 18 bytes together with its marker.
            if (len < 2)
                return std::nullopt;
            at += 2 + len;
        }
        return std::nullopt;
    }
    case PictureFormat::WebP: {
        // 30 bytes cover the furthest field read below, the three-byte height at offset 27.
        if (d.size() < 30)
            return std::nullopt;
        std::string_view chunk = d.substr(12, 4);
        // The extended header stores each dimension less one, in 24 bits.
        if (chunk == "VP8X")
            return Dimensions{uint64_t(le24_at(d, 24)) + 1, uint64_t(le24_at(d, 27)) + 1};
        // The lower 14 bits hold the size; the two above them are a scaling hint and are masked
        // off.
        if (chunk == "VP8 ")
            return Dimensions{le16_at(d, 26) & 0x3FFF, le16_at(d, 28) & 0x3FFF};
        if (chunk == "VP8L" && uint8_t(d[20]) == 0x2F) {
            // The lossless form packs both values, each less one, into one number: width in bits 0
            // to 13, height in bits 14 to 27.
            uint32_t bits = le32_at(d, 21);
            return Dimensions{uint64_t(bits & 0x3FFF) + 1, uint64_t((bits >> 14) & 0x3FFF) + 1};
        }
        return std::nullopt;
    }
    case PictureFormat::Bmp: {
        if (d.size() < 26)
            return std::nullopt;
        uint32_t header = le32_at(d, 14);
        // The old 12-byte header has 16-bit dimensions; the later ones use signed 32-bit values.
        if (header == 12)
            return Dimensions{le16_at(d, 18), le16_at(d, 20)};
        int32_t w = static_cast<int32_t>(le32_at(d, 18)), h = static_cast<int32_t>(le32_at(d, 22));
        // A negative height only means that the rows run from top to bottom, so the magnitude
        // counts. llabs works in a wider type, where even the lowest 32-bit value has a positive
        // counterpart.
        return Dimensions{uint64_t(std::llabs(w)), uint64_t(std::llabs(h))};
    }
    case PictureFormat::Unknown:
        break;
    }
    return std::nullopt;
}

// The transparent grey of a greyscale PNG (colour type 0) with a tRNS chunk,
// as the decoder hands the samples back: 16-bit values unchanged, smaller
// depths scaled to 8 bits (v × 255 / (2^depth − 1)). The decoder returns such
// a picture as one grey channel and drops the transparency; every other
// colour type comes back with its alpha.
std::optional<unsigned> png_transparent_grey(std::string_view d)
{
    // 33 bytes are the 8-byte signature plus the whole IHDR chunk, 12 bytes of framing and 13 of
    // data, so the reads at 24 and 25 stay within bounds.
    if (d.size() < 33 || d.substr(12, 4) != "IHDR")
        return std::nullopt;
    const unsigned depth = uint8_t(d[24]);
    const unsigned colour_type = uint8_t(d[25]);
    if (colour_type != 0 || (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16))
        return std::nullopt;
    // Chunks from the one after IHDR up to the first IDAT (tRNS must precede it).
    size_t at = 33;
    while (at + 8 <= d.size()) {
        const uint32_t len = be32_at(d, at);
        const std::string_view type = d.substr(at + 4, 4);
        if (type == "IDAT" || type == "IEND")
            return std::nullopt;
        if (type == "tRNS") {
            // For greyscale the chunk holds exactly one 16-bit value, whatever the bit depth.
            if (len != 2 || at + 10 > d.size())
                return std::nullopt;
            const unsigned value = be16_at(d, at + 8);
            const unsigned max = (1u << depth) - 1;
            if (value > max)
                return std::nullopt;  // a grey that no pixel can have
            // Scales like the decoder's samples: at depth 4 the maximum is 15 and the factor 17,
            // so grey 5 becomes 85. Depths 8 and 16 need no scaling.
            return depth >= 8 ? value : value * (255 / max);
        }
        // Written as subtractions so that a huge declared length cannot wrap around; the loop
        // condition guarantees that size - at - 8 is not negative. The last 4 bytes are the
        // chunk's checksum.
        if (len > d.size() - at - 8 || d.size() - at - 8 - len < 4)
            return std::nullopt;
        at += 12 + size_t(len);
    }
    return std::nullopt;
}

}  // namespace

Result<RgbPicture> decode_question_picture(std::string_view bytes)
{
    // Turns picture bytes into plain 8-bit RGB. Transparency is blended onto white here, since the
    // image object made from the result carries no mask.
    PictureFormat format = picture_format(bytes);
    if (format == PictureFormat::Unknown)
        return Error("The image format could not be determined");
    // A small file can declare an enormous picture: refuse it before the
    // decoder allocates for it. Every picture of these formats states its
    // size in its header; one whose header cannot be read is not decoded.
    auto dims = declared_size(bytes, format);
    if (!dims)
        return Error("The image could not be decoded: its header is damaged");
    // The product cannot overflow 64 bits, as no header form read above yields a dimension over 32
    // bits.
    if (dims->width * dims->height > max_picture_pixels)
        return Error("The picture has " + format_u64(dims->width) + " × " +
                     format_u64(dims->height) + " pixels; at most " +
                     format_u64(max_picture_pixels) + " are allowed")
            .context(std::string(translate("maker.image_size")));
    silence_library_output();
    cv::Mat img;
    try {
        // The matrix only wraps the bytes without copying them; the const_cast is there because
        // its constructor takes a non-const pointer.
        cv::Mat buf(1, static_cast<int>(bytes.size()), CV_8U,
                    const_cast<char*>(bytes.data()));
        // Unchanged mode keeps the alpha channel and 16-bit samples, both of which the conversion
        // below handles itself.
        img = cv::imdecode(buf, cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception& e) {
        return Error(std::string("The image could not be decoded: ") + e.what());
    }
    if (img.empty() || img.cols <= 0 || img.rows <= 0)
        return Error("The image could not be decoded");
    // Checked again on the decoded result, whose size is what the allocation below depends on and
    // need not equal the declared one.
    if (uint64_t(img.cols) * uint64_t(img.rows) > max_picture_pixels)
        return Error("The picture has too many pixels").context(std::string(translate("maker.image_size")));
    int depth = img.depth(), channels = img.channels();
    if ((depth != CV_8U && depth != CV_16U) || channels < 1 || channels > 4)
        return Error("The image has an unsupported pixel format");

    const std::optional<unsigned> transparent_grey =
        format == PictureFormat::Png && channels == 1 ? png_transparent_grey(bytes) : std::nullopt;

    RgbPicture out;
    out.width = static_cast<uint32_t>(img.cols);
    out.height = static_cast<uint32_t>(img.rows);
    out.rgb.resize(size_t(out.width) * out.height * 3);
    char* dst = out.rgb.data();
    for (int r = 0; r < img.rows; ++r) {
        // Both pointers address the same row; only the one that matches the depth is read from.
        const uint8_t* row8 = img.ptr<uint8_t>(r);
        const uint16_t* row16 = img.ptr<uint16_t>(r);
        for (int x = 0; x < img.cols; ++x) {
            // Samples to 8 bits, then RGBA (OpenCV keeps colour as BGR).
            unsigned s[4] = {0, 0, 0, 255};
            bool transparent = false;
            for (int ch = 0; ch < channels; ++ch) {
                size_t i = size_t(x) * channels + ch;
                const unsigned raw = depth == CV_8U ? row8[i] : row16[i];
                // Compared before the reduction to 8 bits: several 16-bit greys share one 8-bit
                // value, and only the exact one is transparent.
                transparent = transparent_grey && raw == *transparent_grey;
                // Rounds 16 bits to 8, as 65535 / 257 is 255: 32768 gives 128 and 65535 gives 255.
                s[ch] = depth == CV_8U ? raw : (raw + 128) / 257;
            }
            unsigned rgba[4];
            switch (channels) {
            case 1: rgba[0] = rgba[1] = rgba[2] = s[0]; rgba[3] = transparent ? 0 : 255; break;
            case 2: rgba[0] = rgba[1] = rgba[2] = s[0]; rgba[3] = s[1]; break;
            case 3: rgba[0] = s[2]; rgba[1] = s[1]; rgba[2] = s[0]; rgba[3] = 255; break;
            default: rgba[0] = s[2]; rgba[1] = s[1]; rgba[2] = s[0]; rgba[3] = s[3]; break;
            }
            unsigned a = rgba[3];
            // Mixes each sample with white by its alpha. Alpha 0 gives 255, alpha 255 leaves the
            // sample as it is, and black at alpha 128 gives 127.
            for (int ch = 0; ch < 3; ++ch)
                *dst++ = static_cast<char>((rgba[ch] * a + (255 - a) * 255) / 255);
        }
    }
    return out;
}

// ---- Documents ------------------------------------------------------------------


namespace {

// Where the fonts come from: a folder given by the caller, or the WINDIR
// stand-in looked up when first needed.
struct FontFolder {
    // Not owned: the path must outlive this object. Null means that get() looks the folder up
    // itself.
    const fs::Path* given = nullptr;
    Result<fs::Path> get() const
    {
        if (given)
            return *given;
        return windows_dir();
    }
};

Result<PdfFont> load_arial_font(const FontFolder& folder)
{
    QM_TRY_ASSIGN(fs::Path dir, folder.get());
    QM_TRY_ASSIGN(std::string bytes, load_arial(dir));
    // The reading steps above pass on their own errors, while a file that was read but cannot be
    // parsed gets one fixed message.
    auto font = PdfFont::parse(std::move(bytes));
    if (!font)
        return message_error("doc_invalid_arial");
    return std::move(*font);
}


}  // namespace

// Fits the title into two lines of 102 mm by going down from 16 in steps of 0.5. The limit is
// tested before shrinking, so size 8 is still tried before the title is refused.
Result<TitleLayout> layout_sheet_title(const PdfFont& arial, std::string_view title)
{
    double size = 16;
    QM_TRY_ASSIGN(auto lines, wrap_text(arial, title, size, mm(102)));
    while (lines.size() >= 3) {
        if (size <= 8)
            return message_error("doc_long_title");
        size -= 0.5;
        QM_TRY_ASSIGN(auto next, wrap_text(arial, title, size, mm(102)));
        lines = std::move(next);
    }
    return TitleLayout{size, std::move(lines)};
}

// Fills pages from top to bottom in question order and never returns to an earlier page. The
// result holds no participant data, which is what lets every booklet share it.
Result<SheetLayout> layout_sheet_pages(const Draft& draft, PdfFont& arial, SourceFonts& fonts,
                                       const ImageMap& images)
{
    // Heights are sums of millimetre steps in points: a block whose foot is
    // meant to stand exactly at 280 mm can come out a rounding step below or
    // above it. Anything within a millionth of a point counts as on the line.
    auto beyond = [](double y) { return y > content_bottom + 1e-6; };
    SheetLayout out;
    // The first page exists from the start, so pages.back() is valid even before anything is
    // placed.
    out.pages.emplace_back();
    double y = content_top;
    auto new_page = [&] {
        out.pages.emplace_back();
        y = content_top;
    };
    for (const Q& q : draft.questions) {
        if (has_source_text(q.source_text)) {
            // The unit of source text and question is kept on one page when
            // it fits an empty one; the block's height is measured at the top.
            QM_TRY_ASSIGN(QuestionBlock trial, layout_question(q, content_top, 1, arial, images));
            double h = trial.next_y - content_top;
            QM_TRY_ASSIGN(auto lines, source_text_lines(q.source_text, q.source_style, fonts));
            // One step more than there are lines, because opening a chunk takes a step as well: 10
            // lines count as 11 steps, plus the gap and the question.
            double unit = static_cast<double>(lines.size() + 1) * source_line_step + source_gap + h;
            // Breaks early in two cases: there is too little room to start the source text, or the
            // whole unit would fit an empty page but not the rest of this one. A unit too long for
            // any page starts here and is split. At the top of a page no break is made, as it
            // would leave an empty page.
            if (y > content_top &&
                (beyond(y + source_room) || (!beyond(content_top + unit) && beyond(y + unit))))
                new_page();
            size_t next = 0;
            bool continued = false;
            // Each round writes one chunk, on one page. Lines are placed until the next would fall
            // below the content area; the chunk is then closed and the loop opens a continued one
            // on a new page.
            while (next < lines.size()) {
                if (beyond(y + source_room))
                    new_page();
                QM_TRY(open_source_chunk(out.pages.back(), arial, q.number, continued, y));
                y += source_line_step;
                while (next < lines.size() && !beyond(y)) {
                    place_source_line(out.pages.back(), y, lines[next++]);
                    y += source_line_step;
                }
                close_source_chunk(out.pages.back());
                continued = true;
            }
            y += source_gap;
        }
        // A function and not a value, so that the second layout below, after new_page, records the
        // new page number.
        auto page = [&] { return static_cast<uint32_t>(out.pages.size()); };
        QM_TRY_ASSIGN(QuestionBlock block, layout_question(q, y, page(), arial, images));
        if (y > content_top && beyond(block.next_y)) {
            new_page();
            // The block is laid out a second time rather than moved, because its heights and page
            // number are already fixed in it.
            QM_TRY_ASSIGN(QuestionBlock again, layout_question(q, y, page(), arial, images));
            block = std::move(again);
        }
        // Reached when the block does not fit even from the top of a page; the whole layout then
        // fails with the question's number.
        if (beyond(block.next_y))
            return Error(translate_with("doc_question_too_large", {format_u64(q.number)}));
        out.pages.back() += block.content;
        out.questions.push_back(std::move(block.question));
        y = block.next_y;
    }
    return out;
}

namespace {

// Puts the booklets of all participants into one document. The order matters: pictures and source
// fonts are loaded first because the layout measures with them, then come the pages, and the fonts
// are embedded last.
Result<SheetSet> build_sheets_pdf(const Draft& draft, std::string_view administration_id,
                                  std::string_view class_name, std::string_view date,
                                  const std::vector<Participant>& participants,
                                  const FontFolder& folder)
{
    QM_TRY(validate_draft(draft));
    if (participants.empty())
        return message_error("doc_no_participants");
    QM_TRY_ASSIGN(PdfFont arial, load_arial_font(folder));

    pdf::Document doc("1.5");
    // Numbers reserved ahead: add_pdf_page needs the page tree's number while kids, the list of
    // pages, is still growing.
    uint32_t pages_number = doc.reserve();
    uint32_t resources_number = doc.reserve();

    // Pictures: once per distinct path, in question order.
    ImageMap images;
    pdf::Dict xobjects;
    for (const Q& q : draft.questions) {
        // A picture used by several questions is decoded and stored once.
        if (q.image_path.empty() || images.count(q.image_path))
            continue;
        auto asset = draft.assets.find(q.image_path);
        if (asset == draft.assets.end())
            return Error(translate_with("maker.question_image", {format_u64(q.number)}));
        QM_TRY_ASSIGN(RgbPicture pic, decode_question_picture(asset->second));
        pdf::Dict d;
        d.set("Type", pdf::name("XObject"));
        d.set("Subtype", pdf::name("Image"));
        d.set("Width", static_cast<long long>(pic.width));
        d.set("Height", static_cast<long long>(pic.height));
        d.set("ColorSpace", pdf::name("DeviceRGB"));
        d.set("BitsPerComponent", 8);
        pdf::Ref ref = doc.add(pdf::Object::stream(std::move(d), std::move(pic.rgb)));
        // Taken before the insertion below, so the names run I0, I1 and so on. layout_question
        // writes this name into the content, and it must equal the key in xobjects.
        std::string name = "I" + std::to_string(images.size());
        xobjects.set(name, ref);
        images[q.image_path] = SheetImage{name, double(pic.width), double(pic.height)};
    }

    // Source fonts, only those some shown source text needs: all files read
    // first, then all parsed.
    SourceFonts fonts;
    fonts.arial = &arial;
    bool need_text = false, need_code = false;
    for (const Q& q : draft.questions) {
        // A style alone loads no font: without source text to show, a question needs no font file.
        if (!has_source_text(q.source_text))
            continue;
        need_text |= q.source_style == "text";
        need_code |= q.source_style == "code";
    }
    std::vector<char> keys;
    if (need_text)
        keys.insert(keys.end(), {'B', 'I'});
    if (need_code)
        keys.push_back('C');
    if (!keys.empty()) {
        QM_TRY_ASSIGN(fs::Path dir, folder.get());
        std::vector<std::string> files;
        for (char key : keys) {
            const auto& info = source_font_info(key);
            auto bytes = fs::read_file(dir / "Fonts" / info.file);
            if (!bytes.ok())
                return std::move(bytes).error().context(
                    translate_with("doc_missing_source_font", {info.file}));
            files.push_back(std::move(bytes).value());
        }
        for (size_t i = 0; i < keys.size(); ++i) {
            auto font = PdfFont::parse(std::move(files[i]));
            if (!font)
                return message_error("doc_invalid_source_font");
            (keys[i] == 'B' ? fonts.bold : keys[i] == 'I' ? fonts.italic : fonts.code) = std::move(*font);
        }
    }

    // Done once for everybody: only the QR code and the header differ between booklets, so
    // question positions hold for all of them.
    QM_TRY_ASSIGN(SheetLayout layout, layout_sheet_pages(draft, arial, fonts, images));
    uint32_t total = static_cast<uint32_t>(layout.pages.size());

    std::vector<pdf::Ref> kids;
    // An empty administration id is what marks a proof; it decides both the QR payload and whether
    // write-in lines replace the printed header.
    bool proof = administration_id.empty();
    for (const Participant& p : participants) {
        for (uint32_t i = 1; i <= total; ++i) {
            std::string c;
            draw_corner_marks(c);
            QM_TRY(draw_sheet_qr(c, proof ? proof_payload(draft.exam_id, i)
                                          : answer_sheet_payload(administration_id, p.student_id,
                                                                 draft.exam_id, i)));
            QM_TRY_ASSIGN(TitleLayout title, layout_sheet_title(arial, draft.title));
            for (size_t k = 0; k < title.lines.size(); ++k)
                QM_TRY(draw_text(arial, c, mm(36), mm(12 + 6.5 * double(k)), title.size,
                                 title.lines[k], "F"));
            if (!proof) {
                QM_TRY_ASSIGN(HeaderLayout header, layout_header(arial, p.name, p.number, class_name, date));
                for (size_t k = 0; k < header.lines.size(); ++k)
                    QM_TRY(draw_text(arial, c, mm(36), mm(25 + 4 * double(k)), header.size,
                                     header.lines[k], "F"));
            } else {
                QM_TRY(draw_write_in_labels(arial, c));
            }
            draw_rule(c, mm(40), mm(40));
            QM_TRY(draw_text(arial, c, mm(20), mm(47), 9, translate("doc_fill_instruction"), "F"));
            c += layout.pages[i - 1];
            QM_TRY(draw_text(arial, c, pdf_page_width / 2 - 25, mm(288), 8,
                             translate_with("doc_page_of", {format_u64(i), format_u64(total)}), "F"));
            add_pdf_page(doc, pages_number, kids, std::move(c));
        }
    }

    pdf::Dict font_dict;
    for (char key : {'B', 'C', 'I'}) {
        std::optional<PdfFont>& f = key == 'B' ? fonts.bold : key == 'C' ? fonts.code : fonts.italic;
        // Runs after the last page is drawn, when used() is complete. A font that was loaded but
        // left no glyph on a page is not embedded.
        if (f && !f->used().empty())
            font_dict.set(std::string(1, key), embed_font(*f, doc, f->bytes(), source_font_name(key)));
    }
    std::string arial_bytes = arial.bytes();
    QM_TRY_ASSIGN(std::string bytes, finish_pdf(doc, pages_number, resources_number, kids, arial,
                                                std::move(arial_bytes), std::move(xobjects),
                                                std::move(font_dict)));
    return SheetSet{std::move(bytes), std::move(layout.questions), total};
}

// First collects all lines of text, then cuts them into pages by count alone, so a question may
// continue on the next page.
Result<std::string> build_answer_key(const Draft& draft, const FontFolder& folder)
{
    QM_TRY(validate_draft(draft));
    QM_TRY_ASSIGN(PdfFont arial, load_arial_font(folder));
    pdf::Document doc("1.5");
    uint32_t pages_number = doc.reserve();
    uint32_t resources_number = doc.reserve();

    std::vector<std::string> lines;
    auto add_wrapped = [&](std::string_view text) -> Status {
        QM_TRY_ASSIGN(auto wrapped, wrap_text(arial, text, 10, mm(170)));
        for (auto& l : wrapped)
            lines.push_back(std::move(l));
        return ok();
    };
    for (const Q& q : draft.questions) {
        lines.push_back(translate_with("doc_key_question",
                                       {format_u64(q.number), format_points(q.max_points)}));
        QM_TRY(add_wrapped(q.text));
        std::string answer;
        // Choice questions show their correct letters, as in "A, C"; the other kinds show the
        // model answer.
        if (q.kind == "single" || q.kind == "multiple") {
            for (size_t i = 0; i < q.correct.size(); ++i)
                answer += (i ? ", " : "") + q.correct[i];
        } else {
            answer = q.model_answer;
        }
        // Covers both cases above: no correct letters and no model answer.
        if (answer.empty())
            answer = translate("doc_not_yet_set");
        QM_TRY(add_wrapped(translate_with("doc_model_answer", {answer})));
        // A blank line between questions; it counts towards the lines of a page.
        lines.emplace_back();
    }

    // Lines start at 43 mm and stand 5.3 mm apart, so the 43rd is at 265.6 mm, well above the
    // footer at 288 mm. Adjust this together with the spacing below.
    constexpr size_t per_page = 43;
    // Rounds up: 43 lines give 1 page and 44 give 2.
    uint32_t total = static_cast<uint32_t>((lines.size() + per_page - 1) / per_page);
    std::vector<pdf::Ref> kids;
    for (uint32_t page = 1; page <= total; ++page) {
        std::string c;
        draw_corner_marks(c);
        QM_TRY(draw_sheet_qr(c, answer_key_payload(draft.exam_id, page)));
        QM_TRY(draw_text(arial, c, mm(36), mm(15), 15, translate("doc_key_title"), "F"));
        QM_TRY_ASSIGN(auto title, wrap_text(arial, draft.title, 10, mm(102)));
        // Only the first two lines of the title are printed; a longer one is cut off here, where
        // the sheets would shrink it.
        for (size_t k = 0; k < title.size() && k < 2; ++k)
            QM_TRY(draw_text(arial, c, mm(36), mm(k == 0 ? 22 : 26), 10, title[k], "F"));
        size_t first = size_t(page - 1) * per_page;
        for (size_t k = 0; k < per_page && first + k < lines.size(); ++k)
            QM_TRY(draw_text(arial, c, mm(20), mm(43 + 5.3 * double(k)), 10, lines[first + k], "F"));
        QM_TRY(draw_text(arial, c, mm(20), mm(288), 8,
                         translate_with("doc_key_footer", {draft.exam_id, format_u64(page),
                                                           format_u64(total)}),
                         "F"));
        add_pdf_page(doc, pages_number, kids, std::move(c));
    }
    std::string arial_bytes = arial.bytes();
    return finish_pdf(doc, pages_number, resources_number, kids, arial, std::move(arial_bytes),
                      pdf::Dict(), pdf::Dict());
}

}  // namespace

Result<SheetSet> make_sheets_pdf(const Draft& draft, std::string_view administration_id,
                                 std::string_view class_name, std::string_view date,
                                 const std::vector<Participant>& participants,
                                 const fs::Path& windows_dir)
{
    // The folder is passed by address, which holds because it is used only during this call.
    return build_sheets_pdf(draft, administration_id, class_name, date, participants,
                            FontFolder{&windows_dir});
}

Result<SheetSet> make_sheets_pdf(const Draft& draft, std::string_view administration_id,
                                 std::string_view class_name, std::string_view date,
                                 const std::vector<Participant>& participants)
{
    return build_sheets_pdf(draft, administration_id, class_name, date, participants, FontFolder{});
}

Result<SheetSet> make_proof_pdf(const Draft& draft, const fs::Path& windows_dir)
{
    // One blank participant yields exactly one booklet, and the empty administration id turns it
    // into a proof.
    return make_sheets_pdf(draft, "", "", "", {Participant{}}, windows_dir);
}

Result<SheetSet> make_proof_pdf(const Draft& draft)
{
    return build_sheets_pdf(draft, "", "", "", {Participant{}}, FontFolder{});
}

Result<std::string> make_answer_key_pdf(const Draft& draft, const fs::Path& windows_dir)
{
    return build_answer_key(draft, FontFolder{&windows_dir});
}

Result<std::string> make_answer_key_pdf(const Draft& draft)
{
    return build_answer_key(draft, FontFolder{});
}

}  // namespace qm
