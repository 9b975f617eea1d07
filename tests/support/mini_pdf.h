// Small hand-made PDFs for tests and benchmarks: pages of a given size with
// a content stream, an optional /Rotate and an optional full-page picture
// (JPEG or raw RGB), written with a correct cross-reference table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/numbers.h"

namespace qmtest {

struct MiniPage {
    double width = 595.2756;
    double height = 841.8898;
    int rotate = 0;
    // Page content operators (PDF coordinates, origin bottom left).
    std::string content;
    // A picture drawn over the whole page after `content`: JPEG bytes
    // (DCTDecode) or raw RGB rows (no filter), picture_width x picture_height.
    std::string picture;
    bool picture_is_jpeg = true;
    uint32_t picture_width = 0;
    uint32_t picture_height = 0;
};

inline std::string mini_number(double v)
{
    std::string s = qm::format_fixed(v, 4);
    while (!s.empty() && s.back() == '0')
        s.pop_back();
    if (!s.empty() && s.back() == '.')
        s.pop_back();
    return s;
}

inline std::string make_mini_pdf(const std::vector<MiniPage>& pages)
{
    std::vector<std::string> objects;  // object n is objects[n - 1]
    objects.push_back("");             // 1: catalog, filled below
    objects.push_back("");             // 2: pages, filled below
    std::string kids;
    for (const MiniPage& p : pages) {
        const size_t page_no = objects.size() + 1;
        const size_t content_no = page_no + 1;
        const size_t image_no = page_no + 2;
        std::string content = p.content;
        std::string resources = "<< >>";
        if (!p.picture.empty()) {
            content += "\nq " + mini_number(p.width) + " 0 0 " + mini_number(p.height) + " 0 0 cm /Im0 Do Q\n";
            resources = "<< /XObject << /Im0 " + std::to_string(image_no) + " 0 R >> >>";
        }
        std::string page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + mini_number(p.width) + " " +
                           mini_number(p.height) + "] /Resources " + resources + " /Contents " +
                           std::to_string(content_no) + " 0 R";
        if (p.rotate)
            page += " /Rotate " + std::to_string(p.rotate);
        page += " >>";
        objects.push_back(page);
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                          "\nendstream");
        if (!p.picture.empty()) {
            objects.push_back("<< /Type /XObject /Subtype /Image /Width " + std::to_string(p.picture_width) +
                              " /Height " + std::to_string(p.picture_height) +
                              " /ColorSpace /DeviceRGB /BitsPerComponent 8" +
                              (p.picture_is_jpeg ? " /Filter /DCTDecode" : "") + " /Length " +
                              std::to_string(p.picture.size()) + " >>\nstream\n" + p.picture + "\nendstream");
        }
        kids += std::to_string(page_no) + " 0 R ";
    }
    objects[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    objects[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>";

    std::string out = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t off : offsets) {
        std::string n = std::to_string(off);
        out += std::string(10 - n.size(), '0') + n + " 00000 n \n";
    }
    out += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
}

}  // namespace qmtest
