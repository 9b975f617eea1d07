// What the seed maker and the fuzz targets share: one test as the program
// would hold it, its sheets for one administration, and the checks of a
// round trip. Everything here comes from the program's own writers.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "authoring/maker.h"
#include "authoring/sheets.h"
#include "core/digest.h"
#include "core/i18n.h"
#include "core/json.h"
#include "core/numbers.h"
#include "platform/image.h"
#include "platform/image_codec.h"
#include "records/scan_context.h"
#include "scan/recognition.h"

namespace qmfuzz {

inline const qm::fs::Path dist_dir = QM_DIST_DIR;
inline const qm::fs::Path fonts_dir = dist_dir / "windows";
constexpr std::string_view exam_id = "00ff13a9c0de4b21";
constexpr std::string_view administration_id = "0123456789abcdef";
constexpr std::string_view student_id = "fedcba9876543210";

// A failed check of a target: what libFuzzer reports as a crash.
[[noreturn]] inline void broken(const char* what, std::string_view detail = {})
{
    std::fprintf(stderr, "fuzz check failed: %s\n%.*s\n", what, int(detail.size()), detail.data());
    std::abort();
}

inline void check(bool ok, const char* what, std::string_view detail = {})
{
    if (!ok)
        broken(what, detail);
}

// A small question picture, as PNG bytes.
inline std::string picture_png()
{
    qm::RgbImage img(12, 8, 255);
    for (uint32_t y = 2; y < 6; ++y)
        for (uint32_t x = 3; x < 9; ++x)
            img.pixel(x, y)[0] = 0;
    auto png = qm::encode_png(img, 6);
    return png.ok() ? *png : std::string();
}

// A test of every kind, one question with a picture.
inline qm::Draft draft()
{
    qm::Draft d;
    d.title = "Fuzzed test – Prüfung";
    d.exam_id = std::string(exam_id);
    d.subject = "Science";
    d.level = "4";
    d.version_label = "2";
    qm::Q single = qm::default_question();
    single.number = 1;
    single.text = "Which is a mammal?";
    single.options = {{"A", "Whale"}, {"B", "Shark"}, {"C", "Trout"}};
    single.correct = {"A"};
    qm::Q multiple = single;
    multiple.number = 2;
    multiple.kind = "multiple";
    multiple.text = "Which are prime?";
    multiple.options = {{"A", "2"}, {"B", "4"}, {"C", "5"}, {"D", "9"}};
    multiple.correct = {"A", "C"};
    multiple.max_points = 2.5;
    const std::string png = picture_png();
    const std::string asset = "assets/" + qm::sha256_hex(png) + ".png";
    d.assets[asset] = png;
    multiple.image_path = asset;
    qm::Q open = qm::default_question();
    open.number = 3;
    open.kind = "open";
    open.text = "Explain photosynthesis.";
    open.answer_lines = 4;
    open.model_answer = "Light to sugar.";
    qm::Q drawing = qm::default_question();
    drawing.number = 4;
    drawing.kind = "drawing";
    drawing.text = "Draw a cell.";
    drawing.drawing_grid = "5mm";
    drawing.source_text = "int main() {}";
    drawing.source_style = "code";
    d.questions = {single, multiple, open, drawing};
    return d;
}

inline qm::Participant participant() { return {std::string(student_id), "17", "Ada Lovelace"}; }

// The context a scan of the fixture's sheets is read with.
inline qm::ScanContext scan_context(const qm::SheetSet& sheets)
{
    qm::ScanContext c;
    c.exam_id = std::string(exam_id);
    c.model = sheets.model();
    c.student_labels[std::string(student_id)] = "17 Ada Lovelace";
    return c;
}

// A test read from a package (or an import) is written as a package again,
// reads back as the same test, and writing it again gives the same bytes.
inline void check_package_round_trip(const qm::Draft& d)
{
    auto bytes = qm::write_test_package(d, d.version_label);
    check(bytes.ok(), "a test that was read can be written", bytes.ok() ? "" : bytes.error().text());
    auto again = qm::read_test_package(*bytes);
    check(again.ok(), "a written package reads back", again.ok() ? "" : again.error().text());
    check(*again == d, "a written package reads back as the same test");
    auto rewritten = qm::write_test_package(*again, again->version_label);
    check(rewritten.ok() && *rewritten == *bytes, "the same test gives the same package bytes");
}

// The row model's descriptor, as the training tools write it.
inline std::string row_model_descriptor()
{
    qm::json::Value input = qm::json::Value::object();
    input.set("breedte", uint64_t(96));
    input.set("hoogte", uint64_t(48));
    qm::json::Value d = qm::json::Value::object();
    d.set("type", "opencv-hog-linear-svm");
    d.set("invoer", std::move(input));
    d.set("accuracy", 0.97);
    d.set("validation_count", uint64_t(120));
    return qm::json::write(d);
}

// The row model's SVM text as OpenCV writes a trained linear C-SVC, every
// one of the 1980 weights `weight`.
inline std::string row_model_text(double weight)
{
    std::string v;
    for (int i = 0; i < 1980; ++i) {
        if (i)
            v += i % 4 == 0 ? ",\n         " : ", ";
        v += qm::format_shortest(weight * ((i % 7) - 3));
    }
    return "%YAML:1.0\n---\nopencv_ml_svm:\n   format: 3\n   svmType: C_SVC\n   kernel:\n      type: LINEAR\n"
           "   C: 1.\n   term_criteria: { epsilon:1.1920928955078125e-07, iterations:1000 }\n"
           "   var_count: 1980\n   class_count: 2\n   class_labels: !!opencv-matrix\n      rows: 2\n      cols: 1\n"
           "      dt: i\n      data: [ 0, 1 ]\n   sv_total: 1\n   support_vectors:\n      - [ " +
           v + " ]\n   decision_functions:\n      -\n         sv_count: 1\n         rho: 0.5\n"
           "         alpha: [ 1. ]\n         index: [ 0 ]\n";
}

// The page target's input: width and height (two bytes each, low byte
// first, each at most 1800), then grey values row by row from the top; the
// pixels the input does not reach are white paper.
constexpr uint32_t max_page_side = 1800;

inline std::string page_input(qm::RgbView page)
{
    std::string out;
    for (uint32_t v : {page.width(), page.height()}) {
        out += char(v & 0xFF);
        out += char(v >> 8);
    }
    for (uint32_t y = 0; y < page.height(); ++y)
        for (uint32_t x = 0; x < page.width(); ++x)
            out += char(qm::grey_value(page.pixel(x, y)));
    return out;
}

inline qm::PageImage page_from_input(const uint8_t* data, size_t size)
{
    if (size < 4)
        return qm::PageImage();
    const uint32_t w = std::min<uint32_t>(max_page_side, data[0] | uint32_t(data[1]) << 8);
    const uint32_t h = std::min<uint32_t>(max_page_side, data[2] | uint32_t(data[3]) << 8);
    qm::PageImage page(w, h, 255);
    const size_t given = std::min<size_t>(size - 4, size_t(w) * h);
    for (size_t i = 0; i < given; ++i) {
        uint8_t* p = page.data() + 3 * i;
        p[0] = p[1] = p[2] = data[4 + i];
    }
    return page;
}

}  // namespace qmfuzz
