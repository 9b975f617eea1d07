// A scan import written out whole, every field of every row (the band
// picture and the row sample as bytes), for comparing two imports that
// must be the same to the byte.
#pragma once

#include <string>

#include "records/scan.h"

namespace qmtest {

inline std::string import_text(const qm::ScanImport& imp)
{
    std::string out = "pdf " + std::to_string(imp.pdf.size()) + " " + imp.fingerprint + "\n";
    for (const auto& [student, page] : imp.pages)
        out += "page " + student + " " + std::to_string(page) + "\n";
    for (const qm::ScanRow& r : imp.rows) {
        qm::write_scan_row(out, r);
        out += "\npixel";
        for (const auto& l : r.pixel_answer)
            out += " " + l;
        out += "\nfingerprint " + r.fingerprint + "\nnote " + r.note + "\nstored " +
               (r.stored_answer ? "[" + *r.stored_answer + "]" : "-") + "\noffsets";
        for (const auto& [label, y] : r.row_offsets)
            out += " " + label + "=" + std::to_string(y);
        out += "\nbubble " + std::to_string(r.bubble_x) + " " + std::to_string(r.bubble_radius) + "\nimage " +
               std::to_string(r.image.size()) + " " + r.image + "\nsample ";
        if (r.sample) {
            const qm::RowSample& s = *r.sample;
            out += std::to_string(s.width) + "x" + std::to_string(s.height) + " " +
                   std::string(s.grey.begin(), s.grey.end());
            for (const auto& l : s.labels)
                out += " " + l;
            for (const auto& [a, b] : s.bands)
                out += " " + std::to_string(a) + "-" + std::to_string(b);
        } else {
            out += "-";
        }
        out += "\n";
    }
    return out;
}

}  // namespace qmtest
