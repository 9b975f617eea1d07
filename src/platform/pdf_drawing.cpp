// Drawing operations and document finishing shared by every PDF the program
// writes (see pdf_drawing.h).
#include "platform/pdf_drawing.h"

#include <charconv>

#include "core/i18n.h"

namespace qm {

std::string pdf_shortest(double v)
{
    // Fixed notation because PDF numbers have no exponent form. The longest shortest-form double,
    // a tiny negative one with over 300 zeros after the point, stays below 400 characters, so the
    // conversion always fits.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return std::string(buf, res.ptr);
}

void draw_circle(std::string& content, double cx, double cy, double r)
{
    // PDF measures y from the bottom of the page, so the centre is flipped. k is how far the
    // control points stand from the arc ends for a cubic curve to follow a quarter circle:
    // 5.5228475 for a radius of 10.
    double a = cx, b = pdf_page_height - cy, k = 0.55228475 * r;
    const double pts[26] = {a + r, b,                                      //
                            a + r, b + k, a + k, b + r, a, b + r,          //
                            a - k, b + r, a - r, b + k, a - r, b,          //
                            a - r, b - k, a - k, b - r, a, b - r,          //
                            a + k, b - r, a + r, b - k, a + r, b};
    // The first two numbers are the start point, closed by "m" at i = 1. Every six further numbers
    // make one curve, closed by "c" at i = 7, 13, 19 and 25.
    for (int i = 0; i < 26; ++i) {
        content += pdf_shortest(pts[i]);
        content += ' ';
        if (i == 1)
            content += "m ";
        else if (i > 1 && (i - 1) % 6 == 0)
            content += "c ";
    }
    content += "S\n";
}

std::string format_points(double points)
{
    // For text people read, not for drawing operators, which need the point: with a comma as the
    // mark, 2.5 becomes "2,5", while 3 has no point to replace.
    std::string s = pdf_shortest(points);
    std::string_view mark = translate("doc_decimal_separator");
    std::string out;
    for (char c : s) {
        if (c == '.')
            out += mark;
        else
            out += c;
    }
    return out;
}

void add_pdf_page(pdf::Document& doc, uint32_t pages_number, std::vector<pdf::Ref>& kids, std::string content)
{
    using pdf::Dict;
    pdf::Ref stream = doc.add(pdf::Object::stream(Dict(), std::move(content)));
    Dict page;
    page.set("Type", pdf::name("Page"));
    // Refers to the page tree by its number alone, so pages can be added before finish_pdf stores
    // that object. Both calls must be given the same number.
    page.set("Parent", pdf::Ref{pages_number, 0});
    page.set("Contents", stream);
    kids.push_back(doc.add(pdf::Object(std::move(page))));
}

Result<std::string> finish_pdf(pdf::Document& doc, uint32_t pages_number, uint32_t resources_number,
                               const std::vector<pdf::Ref>& page_refs, const PdfFont& arial,
                               std::string arial_bytes, pdf::Dict xobjects, pdf::Dict fonts)
{
    using pdf::Dict;
    using pdf::Object;
    fonts.set("F", embed_font(arial, doc, std::move(arial_bytes), "Arial"));
    doc.set(resources_number, Object(Dict().set("Font", std::move(fonts)).set("XObject", std::move(xobjects))));

    // The tree is flat: every page hangs directly under this one node, so Count is simply the
    // number of references.
    std::vector<Object> kids(page_refs.begin(), page_refs.end());
    Dict pages;
    pages.set("Type", pdf::name("Pages"));
    pages.set("Count", static_cast<long long>(page_refs.size()));
    pages.set("Kids", std::move(kids));
    pages.set("Resources", pdf::Ref{resources_number, 0});
    // A4 in points: 210 mm / 25.4 * 72 = 595.2756 and 297 mm / 25.4 * 72 = 841.8898.
    pages.set("MediaBox", std::vector<Object>{0, 0, pdf::real(595.2756), pdf::real(841.8898)});
    doc.set(pages_number, Object(std::move(pages)));

    pdf::Ref catalog = doc.add(Object(Dict().set("Type", pdf::name("Catalog")).set("Pages", pdf::Ref{pages_number, 0})));
    doc.set_root(catalog);
    // Runs after the last object has been added and before writing, so no stream is missed; if it
    // fails, no file is returned.
    QM_TRY(doc.compress_streams());
    return doc.write();
}

}  // namespace qm
