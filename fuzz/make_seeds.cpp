// Writes the first inputs of every fuzz target, each made by the program's
// own writers: the JSON of its records, its test packages, a conversion in
// the import format, a row model in OpenCV's layout, the sheet payloads and
// its own answer sheet rendered as the scan import renders a page. Run at
// build time; no input is kept in the repository.
// Usage: make_fuzz_seeds FOLDER (one subfolder per target is made in it)
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/zip_writer.h"
#include "fixture.h"
#include "platform/pdf.h"
#include "records/draft.h"
#include "records/model.h"
#include "records/scan.h"
#include "records/sheet_code.h"
#include "scan/scan_import.h"

namespace {

// Raised by fail and read once at the end of main: a seed that cannot be made does not keep the
// later ones from being written, but the run then ends with status 1.
int failures = 0;

void fail(const std::string& what, const qm::Error& e)
{
    std::fprintf(stderr, "make_fuzz_seeds: %s: %s\n", what.c_str(), e.text().c_str());
    ++failures;
}

// The input folder of one target, emptied when the object is made, so seeds of an earlier run do
// not linger. For the same reason a target gets one Corpus in a run: a second one on the same name
// would delete what the first wrote.
class Corpus {
public:
    Corpus(const qm::fs::Path& root, const std::string& target) : dir_(root / target)
    {
        (void)qm::fs::remove_all(dir_);
        // Only a folder that cannot be created is reported; the outcome of the removal before it
        // is ignored, and on a first run there is nothing to remove.
        if (auto made = qm::fs::create_directories(dir_); !made.ok())
            fail(dir_.string(), made.error());
    }
    void add(const std::string& bytes)
    {
        // The count goes up before it is used, so the first file is "seed-1". Binary mode keeps
        // line-end bytes inside packages and page inputs as they are.
        std::ofstream f(dir_ / ("seed-" + std::to_string(++n_)), std::ios::binary);
        f << bytes;
        // A stream that could not be opened stays failed through the insertion, so this test
        // reports that case too.
        if (!f)
            fail((dir_ / std::to_string(n_)).string(), qm::Error("cannot write"));
    }

private:
    qm::fs::Path dir_;
    int n_ = 0;
};

// A conversion file as the conversion instruction describes it.
std::string conversion_json()
{
    using qm::json::Value;
    auto option = [](const char* id, const char* text) {
        Value o = Value::object();
        o.set("id", id);
        o.set("text", text);
        return o;
    };
    // The three questions cover the three groups of kinds that check_question tells apart: with
    // options, open and drawing.
    Value q1 = Value::object();
    q1.set("number", 1u);
    q1.set("type", "single");
    q1.set("text", "Which is a mammal?");
    q1.set("options", Value::array({option("A", "Whale"), option("B", "Shark")}));
    q1.set("correct_answers", Value::array({Value("A")}));
    q1.set("points", 2.0);
    // Must equal the "id" of the asset below: the import finds the image by comparing the two
    // values, and without a match it stops with maker.json_image_missing.
    q1.set("asset_ids", Value::array({Value("fig1")}));
    Value q2 = Value::object();
    q2.set("number", 2u);
    // This question gives no points, so the import's default of 1 is used.
    q2.set("type", "open");
    q2.set("text", "Explain.");
    q2.set("answer_lines", 3u);
    q2.set("model_answer", "Because.");
    Value q3 = Value::object();
    q3.set("number", 3u);
    q3.set("type", "drawing");
    q3.set("text", "Draw.");
    q3.set("drawing_grid", "10mm");
    Value test = Value::object();
    test.set("title", "Imported");
    test.set("subject", "Biology");
    test.set("level", "3");
    // A number on purpose where a string is also allowed: version_label_of turns it into "3".
    test.set("version_label", 3u);
    test.set("questions", Value::array({q1, q2, q3}));
    Value asset = Value::object();
    asset.set("id", "fig1");
    asset.set("filename", "q.png");
    asset.set("description", "a picture");
    Value warning = Value::object();
    warning.set("code", "check");
    warning.set("message", "Check question 2");
    Value root = Value::object();
    root.set("schema_version", "1.0");
    root.set("test", std::move(test));
    root.set("assets", Value::array({asset}));
    // One entry for each form warning_messages knows: an object with a message gives "Check
    // question 2", a string gives "plain", and the number gives the translated general line.
    root.set("warnings", Value::array({warning, Value("plain"), Value(3u)}));
    return qm::json::write(root);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds FOLDER\n");
        return 2;
    }
    qm::set_language("en");
    const qm::fs::Path root = argv[1];
    const qm::Draft draft = qmfuzz::draft();

    // The same label, date and participant as in fuzz_page's context(). The page seeds are read
    // there against that model, so a change to one call belongs in the other as well.
    auto sheets = qm::make_sheets_pdf(draft, qmfuzz::administration_id, "4A", "2030-01-05", {qmfuzz::participant()},
                                      qmfuzz::fonts_dir);
    if (!sheets.ok()) {
        fail("sheets", sheets.error());
        return 1;
    }
    const qm::Model model = sheets->model();

    {
        Corpus c(root, "json_records");
        c.add(qm::model_to_json(model));
        c.add(qm::draft_to_json(draft));
        c.add(qm::question_to_json(draft.questions[1]));
        c.add(qm::json::write(qm::question_to_value(draft.questions[2])));
        // The key and the item model are taken out of the model's JSON by their own readers. If a
        // reader refuses that text, its seed is left out and no failure is counted.
        if (auto key = qm::parse_key(qm::model_to_json(model)); key.ok())
            c.add(qm::key_to_json(*key));
        if (auto items = qm::parse_item_model(qm::model_to_json(model)); items.ok())
            c.add(qm::item_model_to_json(*items));
        // A stored scan geometry: question numbers to the geometry of the model.
        if (auto v = qm::json::parse(qm::model_to_json(model)); v.ok()) {
            qm::json::Value layout = qm::json::Value::object();
            // The member name is the number as JSON text, so question 1 is stored under "1" with
            // its whole object as the value. The unchecked dereferences rely on the model's writer
            // having put "questions" and each "number" there.
            for (const auto& q : v->find("questions")->items())
                layout.set(qm::json::write(*q.find("number")), q);
            c.add(qm::json::write(layout));
        }
        qm::ScanRow row;
        row.student = std::string(qmfuzz::student_id);
        row.name = "17 Ada Lovelace";
        row.number = 1;
        row.kind = "single";
        row.answer = {"A"};
        row.options = {"A", "B", "C"};
        c.add(qm::json::write(qm::scan_row_json(row)));
    }
    {
        Corpus raw(root, "package_raw");
        Corpus inner(root, "package_zip");
        qm::Draft plain = draft;
        // Path and bytes go together: a question that still named an image missing from the assets
        // would break the rule in check_question.
        plain.questions[1].image_path.clear();
        plain.assets.clear();
        qm::Draft empty;
        empty.exam_id = std::string(qmfuzz::exam_id);
        for (const qm::Draft* d : {&draft, static_cast<const qm::Draft*>(&plain), static_cast<const qm::Draft*>(&empty)}) {
            // An empty version label, as in the draft that has only an exam id, is replaced by
            // "1".
            auto package = qm::write_test_package(*d, d->version_label.empty() ? "1" : d->version_label);
            if (!package.ok())
                fail("package", package.error());
            else
                raw.add(*package);
            // Added even when the package failed, because fuzz_package_zip wraps this JSON in a
            // ZIP of its own.
            inner.add(qm::draft_to_json(*d));
        }
    }
    {
        Corpus c(root, "import_folder");
        c.add(conversion_json());
    }
    {
        Corpus c(root, "row_model");
        // The first byte picks the side being fuzzed: even means SVM text follows, odd means a
        // descriptor. The byte is built with a count because the literal "\0" alone would convert
        // to an empty string.
        c.add(std::string(1, '\0') + qmfuzz::row_model_text(0.01));
        c.add(std::string(1, '\0') + qmfuzz::row_model_text(3.5e-3));
        c.add(std::string(1, '\1') + qmfuzz::row_model_descriptor());
    }
    {
        Corpus c(root, "sheet_code");
        c.add(qm::with_layout(qm::answer_sheet_payload(qmfuzz::administration_id, qmfuzz::student_id,
                                                       qmfuzz::exam_id, 1)));
        c.add(qm::with_layout(qm::proof_payload(qmfuzz::exam_id, 2)));
        c.add(qm::with_layout(qm::answer_key_payload(qmfuzz::exam_id, 1)));
    }
    {
        // The answer sheet as the scan import renders it, as it lies, marked
        // in two option boxes, and turned a quarter.
        Corpus c(root, "page");
        auto doc = qm::open_pdf_document_in(qmfuzz::dist_dir, sheets->pdf);
        if (!doc.ok()) {
            fail("render", doc.error());
            return 1;
        }
        // Pages count from 0 here but from 1 in the model's geometry, hence the test for
        // page_number 1 below.
        auto page = qm::render_pdf_page(**doc, 0, qm::recognition_scale);
        if (!page.ok()) {
            fail("render", page.error());
            return 1;
        }
        c.add(qmfuzz::page_input(*page));
        qm::PageImage marked = page->copy();
        for (const qm::Question& q : model.questions) {
            // Questions on other pages or without options have no box to mark here. The count test
            // also keeps the at() below from throwing.
            if (q.geometry.page_number != 1 || q.options.empty() ||
                !q.geometry.option_positions.count(q.options.front()))
                continue;
            // Positions are stored unscaled, so they take the same factor the page was rendered
            // with; another factor would put the marks beside the boxes. The model holds only the
            // height of each option, and the horizontal place is one constant for all.
            const double y = q.geometry.option_positions.at(q.options.front()) * qm::recognition_scale;
            const double x = qm::option_mark_x * qm::recognition_scale;
            // Fills a disc of radius 8 pixels: the offset (8, 0) gives 64 and is inside, (6, 6)
            // gives 72 and is not. The centre has to lie at least 8 pixels from the page's edges,
            // as the coordinates are cast to unsigned without a check.
            for (int dy = -8; dy <= 8; ++dy)
                for (int dx = -8; dx <= 8; ++dx)
                    if (dx * dx + dy * dy <= 64) {
                        uint8_t* p = marked.pixel(uint32_t(x + dx), uint32_t(y + dy));
                        p[0] = p[1] = p[2] = 30;
                    }
        }
        c.add(qmfuzz::page_input(marked));
        c.add(qmfuzz::page_input(qm::turned(marked.view(), qm::QuarterTurn::Clockwise)));
        // The seeds are only useful if the page path reads them.
        auto rows = qm::read_page_image(qmfuzz::scan_context(*sheets), qmfuzz::administration_id, marked.copy());
        // Checks that the marked page reads without an error, not which answers were found.
        if (!rows.ok())
            fail("reading the seed page", rows.error());
    }
    return failures == 0 ? 0 : 1;
}
