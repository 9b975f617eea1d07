// Drawing operations and the finishing step shared by every PDF the program
// writes (answer sheets, proof, answer key, reviewed work): circles, numbers
// in their shortest form, pages that inherit the shared resources, and the
// embedding of Arial with the page tree and catalog.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/pdf_writer.h"
#include "platform/fonts.h"

namespace qm {

// Shortest decimal text that reads back as the same double, integral values
// without a point (circle control points).
std::string pdf_shortest(double v);
// A stroked circle as four Bézier arcs, centre given from the top of the page.
void draw_circle(std::string& content, double cx, double cy, double r);
// Points in the shortest form, with the translated decimal mark
// ("doc_decimal_separator").
std::string format_points(double points);

// Adds the content as a stream and a page dictionary (Type, Parent,
// Contents) that inherits MediaBox and Resources from the page tree, and
// appends the page's reference to `kids`.
void add_pdf_page(pdf::Document& doc, uint32_t pages_number, std::vector<pdf::Ref>& kids, std::string content);

// Completes a document: embeds Arial as "F", stores the shared Resources and
// the page tree under the two numbers reserved at the start, adds the
// catalog, deflates the streams and writes the file.
Result<std::string> finish_pdf(pdf::Document& doc, uint32_t pages_number, uint32_t resources_number,
                               const std::vector<pdf::Ref>& page_refs, const PdfFont& arial,
                               std::string arial_bytes, pdf::Dict xobjects, pdf::Dict fonts);

}  // namespace qm
