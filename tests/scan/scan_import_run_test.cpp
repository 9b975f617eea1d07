// The scan import end to end on our own booklets: a class's sheets issued
// by the library, filled in, scanned and read back, through
// analyze_scan_file and through the scan job's thread with its messages;
// and every way a page can be refused, with the page it names.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>

#include "core/digest.h"
#include "core/json.h"
#include "library/training.h"
#include "library/workspace.h"
#include "library/vision_files.h"
#include "records/sheet_code.h"
#include "library/scan_job.h"
#include "scan/scan_import.h"
#include "scan/import_text.h"
#include "scan/scan_import_fixture.h"
#include "core/i18n.h"
#include "support/temp.h"

namespace {

using qm::PageImage;
using qmtest::ScanPage;
using qm::ScanImport;
using qm::ScanRow;
using qmtest::Marks;

// Scanned at 300 dpi, read at 150 dpi.
constexpr double scan_scale = qmtest::scan_dpi_scale;

template <class T>
std::string err(const qm::Result<T>& r)
{
    return r.ok() ? "ok" : r.error().text();
}

std::string msg(std::string_view key) { return std::string(qm::translate(key)); }
std::string page_msg(uint32_t page, std::string_view key)
{
    return qm::translate_with("scan.page_context", {std::to_string(page)}) + ": " + msg(key);
}

// Three students; booklets go by name (Ada Lovelace, Alan Turing, Grace
// Hopper), rows by label ("11 Alan Turing", "12 Ada Lovelace", "13 Grace
// Hopper"). Ada answers every key correctly, Alan gets most wrong, Grace
// leaves some empty and doubles others.
const std::vector<Marks> class_marks = {
    {{1, "B"}, {2, "AC"}, {4, "C"}, {5, "BE"}, {6, "A"}, {7, "B"}},
    {{1, "A"}, {2, "A"}, {4, "C"}, {5, "BDE"}, {6, "D"}, {7, "C"}},
    {{2, "ABCD"}, {4, "AB"}, {6, "B"}, {7, "ABC"}},
};

struct Fixture {
    qmtest::Scratch dir;
    qmtest::ScanClass cls;
    qmtest::ScanClass other;         // a second administration of the same class and test
    std::vector<ScanPage> filled;   // every booklet page, filled and slightly turned
    std::vector<ScanPage> blank;    // the same pages unfilled and straight
    std::vector<ScanPage> foreign;  // the other administration's pages
    bool ready = false;
};

const Fixture& fixture()
{
    static Fixture* f = [] {
        qm::set_language("en");
        auto* fx = new Fixture;
        auto cls = qmtest::make_scan_class(fx->dir.path(), qmtest::two_page_test(),
                                           "11\tAlan Turing\n12\tAda Lovelace\n13\tGrace Hopper");
        if (!cls.ok()) {
            ADD_FAILURE() << err(cls);
            return fx;
        }
        fx->cls = std::move(cls).value();
        auto other = qmtest::add_administration(fx->cls, "Circulation again", fx->dir / "Other.pdf");
        auto filled = qmtest::filled_booklets(fx->cls, class_marks, {0.6, -0.9, 0.0, 1.4, -0.3, 0.2}, scan_scale);
        auto blank = qmtest::blank_sheets(fx->cls.sheets_pdf, scan_scale);
        if (!other.ok() || !filled.ok() || !blank.ok()) {
            ADD_FAILURE() << err(other) << " " << err(filled) << " " << err(blank);
            return fx;
        }
        fx->other = std::move(other).value();
        auto foreign = qmtest::blank_sheets(fx->other.sheets_pdf, scan_scale);
        if (!foreign.ok()) {
            ADD_FAILURE() << err(foreign);
            return fx;
        }
        fx->foreign = std::move(foreign).value();
        fx->filled = std::move(filled).value();
        fx->blank = std::move(blank).value();
        fx->ready = true;
        return fx;
    }();
    return *f;
}

class ScanImportRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        qm::set_language("en");
        if (!fixture().ready)
            GTEST_FAIL() << "fixture not built";
    }
    const qmtest::ScanClass& cls() const { return fixture().cls; }
    uint32_t per() const { return cls().model.pages_per_student; }

    // Writes the scan and reads it for the fixture's administration.
    qm::Result<ScanImport> analyze(const std::string& pdf, const std::string& admin = "")
    {
        const qm::fs::Path path = dir_ / ("scan" + std::to_string(++n_) + ".pdf");
        qmtest::write_text(path, pdf);
        return qm::analyze_scan_file(cls().library, admin.empty() ? cls().administration_id : admin, path);
    }
    qm::Result<ScanImport> analyze(const std::vector<const ScanPage*>& pages) { return analyze(qmtest::scan_of(pages)); }

    // Booklet page `i` of the blank sheets with another QR payload.
    static ScanPage with_payload(size_t i, const std::string& payload)
    {
        PageImage p = qmtest::decoded(fixture().blank[i]);
        qmtest::replace_qr(p, scan_scale, payload);
        return qmtest::scan_page(p);
    }
    static ScanPage without_qr(const ScanPage& page)
    {
        PageImage p = qmtest::decoded(page);
        qmtest::remove_qr(p, scan_scale);
        return qmtest::scan_page(p);
    }
    std::string payload(const std::string& admin, const std::string& student, const std::string& exam,
                        const std::string& page) const
    {
        return "QUIREMARK|ADMIN|" + admin + "|STUDENT|" + student + "|EXAM|" + exam + "|PAGE|" + page + "|LAYOUT|1";
    }

    // A copy of the class's library with a row model installed whose
    // decision value is `rho` for every row (negative: nothing marked).
    qm::fs::Path library_with_row_model(double rho)
    {
        const qm::fs::Path lib_path = dir_ / ("vision" + std::to_string(++n_) + ".db");
        std::filesystem::copy_file(cls().library, lib_path);
        qmtest::write_text(dir_ / "model.json", qmtest::vision_descriptor());
        qmtest::write_text(dir_ / "rows.yml", qmtest::vision_svm_text(0.0, 1980, rho));
        auto lib = qm::open_library_file(lib_path);
        if (!lib.ok()) {
            ADD_FAILURE() << err(lib);
            return lib_path;
        }
        auto installed = qm::install_vision_model(**lib, dir_ / "rows.yml");
        EXPECT_TRUE(installed.ok()) << err(installed);
        return lib_path;
    }

    // Grace's booklet read with a row model that agrees (below).
    using Paint = std::function<void(PageImage&, double cx, double cy, double k)>;
    qm::Result<ScanImport> read_with_agreeing_model(const Paint& paint);
    qm::fs::Path dir() const { return dir_.path(); }
    int next() { return ++n_; }

    qmtest::Scratch dir_;
    int n_ = 0;
};

const ScanRow* find_row(const ScanImport& imp, const std::string& student, uint32_t number)
{
    for (const ScanRow& r : imp.rows)
        if (r.student == student && r.number == number)
            return &r;
    return nullptr;
}

std::string joined(const std::vector<std::string>& v)
{
    std::string s;
    for (const auto& x : v)
        s += x;
    return s;
}

TEST_F(ScanImportRun, TheFixtureIsATwoPageBookletForThreeStudents)
{
    ASSERT_EQ(per(), 2u);
    ASSERT_EQ(cls().students.size(), 3u);
    EXPECT_EQ(cls().students[0].name, "Ada Lovelace");
    ASSERT_EQ(fixture().filled.size(), 6u);
    std::set<uint32_t> pages;
    for (const auto& q : cls().model.questions) {
        pages.insert(q.geometry.page_number);
        EXPECT_EQ(q.geometry.crop_box.size(), 4u);
    }
    EXPECT_EQ(pages, (std::set<uint32_t>{1, 2}));
}

// Every row of every student, with the page structure, bounds, markers and
// the order by name.
TEST_F(ScanImportRun, AFilledClassScanGivesOneRowPerStudentAndQuestion)
{
    const std::string pdf = qmtest::scan_of_all(fixture().filled);
    auto imp = analyze(pdf);
    ASSERT_TRUE(imp.ok()) << err(imp);
    EXPECT_EQ(imp->pdf, pdf);
    EXPECT_EQ(imp->fingerprint, qm::sha256_hex(pdf));
    ASSERT_EQ(imp->pages.size(), 6u);
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(imp->pages[i].first, cls().students[i / 2].student_id);
        EXPECT_EQ(imp->pages[i].second, uint32_t(i % 2 + 1));
    }
    ASSERT_EQ(imp->rows.size(), 3 * cls().model.questions.size());
    // By name ("11 Alan Turing" < "12 Ada Lovelace" < "13 Grace Hopper"), then number.
    std::vector<std::string> order;
    for (const ScanRow& r : imp->rows)
        order.push_back(r.name + "#" + std::to_string(r.number));
    std::vector<std::string> sorted = order;
    std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        auto na = a.substr(0, a.find('#')), nb = b.substr(0, b.find('#'));
        if (na != nb)
            return na < nb;
        return std::stoi(a.substr(a.find('#') + 1)) < std::stoi(b.substr(b.find('#') + 1));
    });
    EXPECT_EQ(order, sorted);
    EXPECT_EQ(imp->rows.front().name, "11 Alan Turing");
    EXPECT_EQ(imp->rows.front().student, cls().students[1].student_id);
    EXPECT_EQ(imp->rows.back().name, "13 Grace Hopper");

    for (const ScanRow& r : imp->rows) {
        const qm::Question* q = nullptr;
        for (const auto& mq : cls().model.questions)
            if (mq.number == r.number)
                q = &mq;
        ASSERT_TRUE(q);
        SCOPED_TRACE(r.name + " question " + std::to_string(r.number));
        EXPECT_EQ(r.page, q->geometry.page_number);
        EXPECT_EQ(r.kind, q->kind);
        EXPECT_EQ(r.options, q->options);
        EXPECT_EQ(r.max_points, q->max_points);
        EXPECT_EQ(r.fingerprint, imp->fingerprint);
        EXPECT_EQ(r.note, "");
        EXPECT_FALSE(r.stored_answer);
        EXPECT_EQ(r.width, 1241u);
        EXPECT_EQ(r.bounds[0], 0u);
        EXPECT_EQ(r.bounds[2], r.width);
        EXPECT_LT(r.bounds[1], r.bounds[3]);
        EXPECT_LE(r.bounds[3], 1754u);
        // Every question of our sheets carries its grid, found near its place.
        ASSERT_TRUE(r.marker);
        EXPECT_GE(r.marker->y, 0);
        EXPECT_LT(r.marker->y, int32_t(r.bounds[3] - r.bounds[1]));
        EXPECT_NEAR(r.marker->x + r.marker->w / 2.0, 1241 - 149.557, 8);
        EXPECT_FALSE(r.vision_answer);  // no vision model installed
        EXPECT_EQ(r.image.substr(0, 4), "\x89PNG");
        EXPECT_EQ(r.model, qm::model_text(*q));
        if (r.review) {
            EXPECT_FALSE(r.points);
        }
        if (q->kind == "open") {
            EXPECT_TRUE(r.review);
            EXPECT_TRUE(r.answer.empty());
            EXPECT_FALSE(r.sample);
            EXPECT_EQ(r.bubble_radius, 12);
        } else {
            EXPECT_EQ(r.row_offsets.size(), q->options.size());
        }
    }
}

TEST_F(ScanImportRun, MarksAreReadAndCertainAnswersGraded)
{
    auto imp = analyze(qmtest::scan_of_all(fixture().filled));
    ASSERT_TRUE(imp.ok()) << err(imp);
    struct Want {
        size_t student;
        uint32_t number;
        const char* answer;
        bool review;
        std::optional<double> points;
    };
    const Want wants[] = {
        {0, 1, "B", false, 1.0},    {0, 2, "AC", false, 2.0},  {0, 3, "", true, std::nullopt},
        {0, 4, "C", false, 1.0},    {0, 5, "BE", false, 2.0},  {0, 6, "A", false, 1.0},
        {0, 7, "B", false, 1.0},    {1, 1, "A", false, 0.0},   {1, 2, "A", false, 0.0},
        {1, 4, "C", false, 1.0},    {1, 5, "BDE", false, 0.0}, {1, 6, "D", false, 0.0},
        {1, 7, "C", false, 0.0},    {2, 1, "", true, std::nullopt}, {2, 2, "ABCD", false, 0.0},
        {2, 4, "AB", true, std::nullopt}, {2, 5, "", true, std::nullopt}, {2, 6, "B", false, 0.0},
        {2, 7, "ABC", false, 0.0},
    };
    for (const Want& w : wants) {
        const ScanRow* r = find_row(*imp, cls().students[w.student].student_id, w.number);
        ASSERT_TRUE(r) << w.student << " " << w.number;
        SCOPED_TRACE(r->name + " question " + std::to_string(w.number));
        EXPECT_EQ(joined(r->answer), w.answer);
        EXPECT_EQ(joined(r->pixel_answer), w.answer);
        EXPECT_EQ(r->review, w.review);
        EXPECT_EQ(r->points, w.points);
        if (r->kind != "open") {
            EXPECT_TRUE(r->sample);
            EXPECT_NEAR(r->bubble_x, 29 / 25.4 * 150, 6);
            // Option rows lie inside the band, top to bottom.
            int32_t last = -1;
            for (const auto& [label, y] : r->row_offsets) {
                EXPECT_GT(y, last) << label;
                EXPECT_LT(y, int32_t(r->bounds[3] - r->bounds[1])) << label;
                last = y;
            }
        }
    }
}

// A page whose corner marks give no orientation is read as it lies, but
// nothing on it is certain.
TEST_F(ScanImportRun, APageWithoutAcceptedOrientationHasNoCertainRow)
{
    PageImage page = qmtest::decoded(fixture().blank[0]);
    qmtest::fill_marks(page, scan_scale, cls().model, 1, class_marks[0]);
    const ScanPage marked = qmtest::scan_page(page);
    qmtest::remove_corner_mark(page, scan_scale, 3);  // the solid mark
    const ScanPage unmarked = qmtest::scan_page(page);
    auto straight = analyze({&marked});
    auto crooked = analyze({&unmarked});
    ASSERT_TRUE(straight.ok()) << err(straight);
    ASSERT_TRUE(crooked.ok()) << err(crooked);
    ASSERT_EQ(straight->rows.size(), crooked->rows.size());
    ASSERT_FALSE(crooked->rows.empty());
    size_t certain_before = 0;
    for (size_t i = 0; i < crooked->rows.size(); ++i) {
        const ScanRow& r = crooked->rows[i];
        EXPECT_TRUE(r.review) << r.number;
        EXPECT_FALSE(r.points) << r.number;
        // The reading itself is the same: only its certainty is withdrawn.
        EXPECT_EQ(r.answer, straight->rows[i].answer) << r.number;
        certain_before += !straight->rows[i].review;
    }
    EXPECT_GT(certain_before, 0u);
}

// Only the first page of one student: her page-1 questions, nothing more.
TEST_F(ScanImportRun, APartlyScannedBookletGivesTheRowsOfItsPages)
{
    const auto& f = fixture();
    auto imp = analyze({&f.filled[2]});
    ASSERT_TRUE(imp.ok()) << err(imp);
    std::set<uint32_t> want;
    for (const auto& q : cls().model.questions)
        if (q.geometry.page_number == 1)
            want.insert(q.number);
    std::set<uint32_t> got;
    for (const ScanRow& r : imp->rows) {
        EXPECT_EQ(r.student, cls().students[1].student_id);
        got.insert(r.number);
    }
    EXPECT_EQ(got, want);
    ASSERT_EQ(imp->pages.size(), 1u);
    EXPECT_EQ(imp->pages[0], std::pair(cls().students[1].student_id, 1u));
}

// ---- Questions found by their grids -----------------------------------------------------

const qm::Question& model_question(const qm::Model& m, uint32_t number)
{
    for (const auto& q : m.questions)
        if (q.number == number)
            return q;
    throw std::runtime_error("no such question");
}

// Paints a question's printed grid out (it stands 25.325 mm from the right
// edge, its top 1.25 mm below the top of the crop box).
void paint_out_grid(PageImage& page, const qm::Question& q)
{
    qmtest::Painter p(page, scan_scale);
    const double top = q.geometry.crop_box[1] * 25.4 / 72;
    p.fill_mm(179.3, top + 0.25, 10.75, 10.75, 255);
}

// Stores scan geometry for the PDF with these bytes: the issued geometry of
// every question, with `change` applied.
template <class Change>
void store_layout(const qmtest::ScanClass& cls, const std::string& pdf, Change change)
{
    qm::json::Value map = qm::json::Value::object();
    for (qm::Question q : cls.model.questions) {
        change(q);
        qm::json::Value g = qm::json::Value::object();
        g.set("page_number", q.geometry.page_number);
        qm::json::Value crop = qm::json::Value::array();
        for (double v : q.geometry.crop_box)
            crop.push(v);
        g.set("crop_box", std::move(crop));
        qm::json::Value pos = qm::json::Value::object();
        for (const auto& [label, y] : q.geometry.option_positions)
            pos.set(label, y);
        g.set("option_positions", std::move(pos));
        map.set(std::to_string(q.number), std::move(g));
    }
    auto lib = qm::open_library_file(cls.library);
    ASSERT_TRUE(lib.ok()) << err(lib);
    auto conn = (*lib)->borrow();
    auto r = (*conn)->execute("INSERT INTO scan_layouts VALUES (?,?,?)",
                              {cls.administration_id, qm::sha256_hex(pdf), qm::json::write(map)});
    ASSERT_TRUE(r.ok()) << err(r);
}

TEST_F(ScanImportRun, QuestionsAreFoundByCropBoxOrGrid)
{
    const auto& f = fixture();
    const qm::Question& q1 = model_question(cls().model, 1);
    const qm::Question& q2 = model_question(cls().model, 2);
    PageImage page = qmtest::decoded(f.filled[0]);
    paint_out_grid(page, q2);
    const ScanPage no_grid_2 = qmtest::scan_page(page);
    paint_out_grid(page, q1);
    const ScanPage no_grid_1_2 = qmtest::scan_page(page);

    // A crop box without its grid: read from the crop box alone, no marker.
    {
        auto imp = analyze({&no_grid_2});
        ASSERT_TRUE(imp.ok()) << err(imp);
        const ScanRow* r2 = find_row(*imp, cls().students[0].student_id, 2);
        const ScanRow* r1 = find_row(*imp, cls().students[0].student_id, 1);
        ASSERT_TRUE(r1 && r2);
        EXPECT_FALSE(r2->marker);
        EXPECT_TRUE(r1->marker);
        EXPECT_EQ(joined(r2->answer), "AC");
        EXPECT_FALSE(r2->review);
        EXPECT_EQ(r2->bounds[1], uint32_t(q2.geometry.crop_box[1] * 150 / 72));
        EXPECT_EQ(r2->bounds[3], uint32_t(q2.geometry.crop_box[3] * 150 / 72));
    }
    // Questions on no particular page (page 0), found by their grids: each
    // band runs from 12 points above its grid to the next question.
    {
        const std::string pdf = qmtest::scan_of({&f.filled[0], &f.filled[1]});
        store_layout(cls(), pdf, [](qm::Question& q) {
            if (q.number <= 2) {
                q.geometry.page_number = 0;
                q.geometry.crop_box.clear();
            }
        });
        auto imp = analyze(pdf);
        ASSERT_TRUE(imp.ok()) << err(imp);
        const ScanRow* r1 = find_row(*imp, cls().students[0].student_id, 1);
        const ScanRow* r2 = find_row(*imp, cls().students[0].student_id, 2);
        const ScanRow* r3 = find_row(*imp, cls().students[0].student_id, 3);
        ASSERT_TRUE(r1 && r2 && r3);
        ASSERT_TRUE(r1->marker);
        // The grid top lies 12 points (25 px) below the band top.
        EXPECT_NEAR(r1->marker->y, 25, 1);
        EXPECT_EQ(r1->bounds[3], r2->bounds[1]);
        EXPECT_EQ(r2->bounds[3], r3->bounds[1]);
        EXPECT_TRUE(r3->marker);
        EXPECT_EQ(joined(r1->answer), "B");
        EXPECT_EQ(joined(r2->answer), "AC");
        EXPECT_EQ(r1->points, 1.0);
        EXPECT_EQ(r1->page, 1u);
    }
    // A page-0 question whose grid is nowhere in a complete booklet.
    {
        const std::string pdf = qmtest::scan_of({&no_grid_1_2, &f.filled[1]});
        store_layout(cls(), pdf, [](qm::Question& q) {
            if (q.number == 1) {
                q.geometry.page_number = 0;
                q.geometry.crop_box.clear();
            }
        });
        EXPECT_EQ(err(analyze(pdf)), qm::translate_with("scan.question_missing",
                                                        {"1", cls().students[0].number + " " + cls().students[0].name}));
    }
    // A question of page 1 without a crop box and without its grid.
    {
        const std::string pdf = qmtest::scan_of({&no_grid_1_2});
        store_layout(cls(), pdf, [](qm::Question& q) {
            if (q.number == 1)
                q.geometry.crop_box = {0, 100};
        });
        EXPECT_EQ(err(analyze(pdf)), qm::translate_with("scan.page_context", {"1"}) + ": " +
                                         qm::translate_with("scan.question_unlocated", {"1"}));
    }
    // A page-0 question whose grid turns up on both pages of a booklet.
    {
        PageImage second = qmtest::decoded(f.filled[1]);
        qmtest::Painter(second, scan_scale).grid_mm(1, 250);
        const ScanPage doubled = qmtest::scan_page(second);
        const std::string pdf = qmtest::scan_of({&f.filled[0], &doubled});
        store_layout(cls(), pdf, [](qm::Question& q) {
            if (q.number == 1) {
                q.geometry.page_number = 0;
                q.geometry.crop_box.clear();
            }
        });
        EXPECT_EQ(err(analyze(pdf)), page_msg(2, "scan.question_duplicate"));
    }
}

// With a row model installed every choice row gets its vision answer. A
// model that marks nothing disagrees with every pixel mark: all in review,
// no points. One that marks every row agrees only where every box was
// filled, and there its vouched confidence makes the row certain.
TEST_F(ScanImportRun, AnInstalledRowModelJoinsTheReading)
{
    const auto& f = fixture();
    const std::string pdf = qmtest::scan_of({&f.filled[4], &f.filled[5]});  // Grace Hopper
    for (double rho : {-1.0, 1.0}) {
        SCOPED_TRACE(rho);
        const qm::fs::Path lib_path = library_with_row_model(rho);
        const qm::fs::Path scan = dir_ / ("vision" + std::to_string(n_) + ".pdf");
        qmtest::write_text(scan, pdf);
        auto imp = qm::analyze_scan_file(lib_path, cls().administration_id, scan);
        ASSERT_TRUE(imp.ok()) << err(imp);
        ASSERT_EQ(imp->rows.size(), cls().model.questions.size());
        int agreed = 0, adopted = 0;
        for (const ScanRow& r : imp->rows) {
            SCOPED_TRACE(r.number);
            if (r.kind == "open") {
                EXPECT_FALSE(r.vision_answer);
                continue;
            }
            ASSERT_TRUE(r.vision_answer);
            const bool all_marked = r.pixel_answer == r.options;
            EXPECT_EQ(*r.vision_answer, rho < 0 ? std::vector<std::string>{} : r.options);
            if (rho > 0 && all_marked) {
                // Every box filled and the model agrees: its accuracy of 0.97
                // over 120 samples vouches for 0.5 + 0.47 * 0.8.
                EXPECT_FALSE(r.review);
                EXPECT_GE(r.confidence, 0.876 - 1e-12);
                EXPECT_TRUE(r.points);
                ++agreed;
            } else if (rho > 0 && r.kind == "multiple" && r.pixel_answer.empty()) {
                // The pixels saw nothing and asked for review: the model's
                // answer is taken, still in review.
                EXPECT_EQ(r.answer, r.options);
                EXPECT_TRUE(r.review);
                EXPECT_GE(r.confidence, 0.35);
                EXPECT_LE(r.confidence, 0.49);
                EXPECT_FALSE(r.points);
                ++adopted;
            } else {
                EXPECT_TRUE(r.review);
                EXPECT_FALSE(r.points);
                EXPECT_EQ(r.answer, r.pixel_answer);
            }
        }
        // Grace filled every box of questions 2 and 7 and none of 5.
        EXPECT_EQ(agreed, rho > 0 ? 2 : 0);
        EXPECT_EQ(adopted, rho > 0 ? 1 : 0);
    }
}

// Grace's booklet, with question 2's box A drawn on by `paint` (on the
// page rendered at 300 dpi, the box centred at `cx`, `cy`, `k` pixels per
// millimetre), read with a well validated row model that marks every box.
qm::Result<ScanImport> ScanImportRun::read_with_agreeing_model(const Paint& paint)
{
    ScanImportRun& run = *this;
    const auto& f = fixture();
    const qm::Question& q2 = model_question(run.cls().model, 2);
    constexpr double k = scan_scale * 72 / 25.4;  // px per mm
    std::vector<ScanPage> pages;
    for (uint32_t page = 1; page <= run.per(); ++page) {
        PageImage img = qmtest::decoded(f.blank[2 * run.per() + page - 1]);  // Grace Hopper's booklet
        qmtest::fill_marks(img, scan_scale, run.cls().model, page, class_marks[2]);
        if (page == q2.geometry.page_number)
            paint(img, 29 * k, q2.geometry.option_positions.at("A") * scan_scale, k);
        pages.push_back(qmtest::scan_page(img));
    }
    const qm::fs::Path lib_path = run.library_with_row_model(1.0);
    const qm::fs::Path scan = run.dir() / ("agreeing" + std::to_string(run.next()) + ".pdf");
    qmtest::write_text(scan, qmtest::scan_of({&pages[0], &pages[1]}));
    return qm::analyze_scan_file(lib_path, run.cls().administration_id, scan);
}

// Grace cancels box A of question 2 with a ballpoint cross running past
// the box; the pixel reading still counts A (its centre is dark) and a well
// validated row model that marks every box agrees. The agreement would
// vouch for the reading, but the strike keeps the row in review, with the
// answer and confidence as combined and no points; question 7, filled the
// same way without a strike, is still made certain by the agreement.
TEST_F(ScanImportRun, AStruckThroughBoxStaysInReviewWhenTheRowModelAgrees)
{
    auto imp = read_with_agreeing_model([](PageImage& img, double cx, double cy, double k) {
        auto pen_line = [&](double x0, double y0, double x1, double y1) {
            const double w = 0.4 * k, len2 = (x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0);
            for (int y = int(std::min(y0, y1) - w); y <= int(std::max(y0, y1) + w); ++y)
                for (int x = int(std::min(x0, x1) - w); x <= int(std::max(x0, x1) + w); ++x) {
                    const double t = std::clamp(((x - x0) * (x1 - x0) + (y - y0) * (y1 - y0)) / len2, 0.0, 1.0);
                    if (std::hypot(x - (x0 + t * (x1 - x0)), y - (y0 + t * (y1 - y0))) <= w / 2) {
                        uint8_t* p = img.pixel(uint32_t(x), uint32_t(y));
                        p[0] = 35, p[1] = 55, p[2] = 190;
                    }
                }
        };
        pen_line(cx - 3.4 * k, cy - 2.2 * k, cx + 3.4 * k, cy + 2.2 * k);
        pen_line(cx - 3.4 * k, cy + 2.2 * k, cx + 3.4 * k, cy - 2.2 * k);
    });
    ASSERT_TRUE(imp.ok()) << err(imp);
    const std::string grace = cls().students[2].student_id;
    const std::vector<std::string> all = {"A", "B", "C", "D"};

    const ScanRow* struck = find_row(*imp, grace, 2);
    ASSERT_NE(struck, nullptr);
    EXPECT_EQ(struck->pixel_answer, all);
    ASSERT_TRUE(struck->vision_answer);
    EXPECT_EQ(*struck->vision_answer, all);
    EXPECT_EQ(struck->answer, all);
    EXPECT_TRUE(struck->review);
    EXPECT_FALSE(struck->points);
    EXPECT_GE(struck->confidence, 0.876 - 1e-12);  // the agreement's, kept

    const ScanRow* kept = find_row(*imp, grace, 7);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->answer, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_FALSE(kept->review);
    EXPECT_TRUE(kept->points);
}

// Grace shades box A of question 2 evenly at grey 175 instead of filling
// it: the pixel reading counts A, certain, and the agreeing row model would
// vouch for it; a shading so near the dark limit stays in review, answer
// and confidence as combined, with no points.
TEST_F(ScanImportRun, ALightShadingStaysInReviewWhenTheRowModelAgrees)
{
    auto imp = read_with_agreeing_model([](PageImage& img, double cx, double cy, double k) {
        const double r = 2.3 * k;  // over the pencil fill, up to the box's outline
        for (int y = int(cy - r); y <= int(cy + r); ++y)
            for (int x = int(cx - r); x <= int(cx + r); ++x)
                if (std::hypot(x - cx, y - cy) <= 1.8 * k) {
                    uint8_t* p = img.pixel(uint32_t(x), uint32_t(y));
                    p[0] = p[1] = p[2] = 175;
                }
    });
    ASSERT_TRUE(imp.ok()) << err(imp);
    const std::string grace = cls().students[2].student_id;
    const std::vector<std::string> all = {"A", "B", "C", "D"};
    const ScanRow* shaded = find_row(*imp, grace, 2);
    ASSERT_NE(shaded, nullptr);
    EXPECT_EQ(shaded->pixel_answer, all);
    ASSERT_TRUE(shaded->vision_answer);
    EXPECT_EQ(*shaded->vision_answer, all);
    EXPECT_EQ(shaded->answer, all);
    EXPECT_TRUE(shaded->review);
    EXPECT_FALSE(shaded->points);
    EXPECT_GE(shaded->confidence, 0.876 - 1e-12);
    const ScanRow* kept = find_row(*imp, grace, 7);
    ASSERT_NE(kept, nullptr);
    EXPECT_FALSE(kept->review);
}

// A QR code too small to read at 150 dpi is read from a 300 dpi rendering;
// the page itself is still read at 150 dpi.
TEST_F(ScanImportRun, ASmallQrCodeIsReadAtTheFinerScale)
{
    const auto& f = fixture();
    PageImage page = qmtest::decoded(f.filled[0]);
    qmtest::Painter p(page, scan_scale);
    p.fill_mm(139, 5, 31, 31, 255);
    p.qr_mm(qm::with_layout(qm::answer_sheet_payload(cls().administration_id, cls().students[0].student_id,
                                                     cls().exam_id, 1)),
            150, 10, 9);
    const ScanPage small = qmtest::scan_page(page);
    const std::string pdf = qmtest::scan_of({&small});
    {
        auto doc = qm::open_pdf_document_in(QM_DIST_DIR, pdf);
        ASSERT_TRUE(doc.ok());
        auto coarse = qm::render_pdf_page(**doc, 0, 150.0 / 72);
        auto fine = qm::render_pdf_page(**doc, 0, 300.0 / 72);
        ASSERT_TRUE(coarse.ok() && fine.ok());
        ASSERT_FALSE(qm::read_page_qr(*coarse)) << "the code must be too small for 150 dpi";
        ASSERT_TRUE(qm::read_page_qr(*fine)) << "the code must be readable at 300 dpi";
    }
    auto imp = analyze(pdf);
    ASSERT_TRUE(imp.ok()) << err(imp);
    auto normal = analyze({&f.filled[0]});
    ASSERT_TRUE(normal.ok()) << err(normal);
    ASSERT_EQ(imp->rows.size(), normal->rows.size());
    for (size_t i = 0; i < imp->rows.size(); ++i) {
        EXPECT_EQ(imp->rows[i].width, 1241u);
        EXPECT_EQ(imp->rows[i].bounds, normal->rows[i].bounds);
        EXPECT_EQ(imp->rows[i].answer, normal->rows[i].answer);
    }
}

TEST_F(ScanImportRun, RefusedScansNameThePageAndTheReason)
{
    const auto& f = fixture();
    // Another administration's booklet.
    EXPECT_EQ(err(analyze({&f.foreign[0]})), page_msg(1, "scan.session_mismatch"));
    // An unreadable QR code on the third page.
    const ScanPage no_qr = without_qr(f.filled[2]);
    EXPECT_EQ(err(analyze({&f.filled[0], &f.filled[1], &no_qr, &f.filled[3]})), page_msg(3, "scan.qr_unreadable"));
    // The same page of the same student twice.
    EXPECT_EQ(err(analyze({&f.filled[0], &f.filled[1], &f.filled[2], &f.filled[1]})),
              page_msg(4, "scan.page_duplicate"));
    // A foreign page after good ones still fails the whole import.
    EXPECT_EQ(err(analyze({&f.filled[0], &f.filled[1], &f.foreign[2]})), page_msg(3, "scan.session_mismatch"));
}

TEST_F(ScanImportRun, EveryCheckOfThePageCode)
{
    const std::string a = cls().administration_id, e = cls().exam_id, s = cls().students[0].student_id;
    struct Case {
        std::string payload;
        std::string error;  // empty: accepted
    };
    const std::vector<Case> cases = {
        {"QUIREMARK|STUDENT|" + s + "|EXAM|" + e + "|PAGE|1|LAYOUT|1", page_msg(1, "scan.session_missing")},
        {payload(fixture().other.administration_id, s, e, "1"), page_msg(1, "scan.session_mismatch")},
        {"QUIREMARK|ADMIN|" + a + "|STUDENT|" + s + "|PAGE|1|LAYOUT|1", page_msg(1, "scan.exam_mismatch")},
        {payload(a, s, e + "0", "1"), page_msg(1, "scan.exam_mismatch")},
        {"QUIREMARK|ADMIN|" + a + "|EXAM|" + e + "|PAGE|1|LAYOUT|1", page_msg(1, "scan.student_missing")},
        {payload(a, "0000000000000000", e, "1"), page_msg(1, "scan.student_unknown")},
        {"QUIREMARK|ADMIN|" + a + "|STUDENT|" + s + "|EXAM|" + e + "|LAYOUT|1", page_msg(1, "scan.page_missing")},
        {payload(a, s, e, " 1"), page_msg(1, "scan.page_invalid") + ": invalid digit found in string"},
        {payload(a, s, e, "4294967296"), page_msg(1, "scan.page_invalid") + ": number too large to fit in target type"},
        {payload(a, s, e, "0"), page_msg(1, "scan.page_out_of_range")},
        {payload(a, s, e, "3"), page_msg(1, "scan.page_out_of_range")},
        {payload(a, s, e, "+1"), ""},
        // The sheet code's own errors pass through inside the page context.
        {"QUIREMARK|ADMIN|" + a + "|STUDENT|" + s + "|EXAM|" + e + "|PAGE|1|LAYOUT|2",
         qm::translate_with("scan.page_context", {"1"}) + ": " + qm::translate_with("scan.layout_unsupported", {"2"})},
        {"QUIREMARK|ADMIN|" + a + "|ADMIN|" + a + "|LAYOUT|1", page_msg(1, "scan.qr_ambiguous")},
        // Not ours at all: the reader takes no payload without the product word.
        {"OTHERMARK|ADMIN|" + a, page_msg(1, "scan.qr_unreadable")},
    };
    for (const Case& c : cases) {
        const ScanPage page = with_payload(0, c.payload);
        auto imp = analyze({&page});
        EXPECT_EQ(imp.ok() ? "" : imp.error().text(), c.error) << c.payload;
    }
}

TEST_F(ScanImportRun, FilesThatAreNoScan)
{
    EXPECT_EQ(err(analyze(std::string("this is not a PDF"))), msg("pdf.open_failed"));
    EXPECT_EQ(err(analyze(qmtest::make_mini_pdf({}))), msg("scan.pdf_empty"));
    auto missing = qm::analyze_scan_file(cls().library, cls().administration_id, dir_ / "nothing.pdf");
    EXPECT_EQ(err(missing), msg("scan.pdf_open") + ": No such file or directory (os error 2)");
    // The context's errors come before any page is looked at.
    EXPECT_EQ(err(analyze(std::string("this is not a PDF"), "no-such-administration")),
              msg("db.model_missing") + ": Query returned no rows");
    auto no_library = qm::analyze_scan_file(dir_ / "none.db", cls().administration_id, dir_ / "nothing.pdf");
    EXPECT_EQ(err(no_library), msg("scan.pdf_open") + ": No such file or directory (os error 2)");
    qmtest::write_text(dir_ / "one.pdf", "%PDF");
    auto no_lib2 = qm::analyze_scan_file(dir_ / "none.db", cls().administration_id, dir_ / "one.pdf");
    EXPECT_EQ(err(no_lib2), msg("db.copy_missing"));
}

// ---- The scan job's thread ---------------------------------------------------------------

struct Drained {
    std::vector<qm::ScanProgress> progress;
    std::vector<qm::ScanFinished> finished;
    bool closed = false;
};

Drained run_thread(const std::string& admin, const qm::fs::Path& pdf, const qm::fs::Path& library)
{
    auto [tx, rx] = qm::Channel<qm::ScanMessage>::make();
    std::thread t(qm::scan_thread_main, std::move(tx), admin, pdf, library);
    t.join();
    Drained out;
    for (;;) {
        auto got = rx.try_recv();
        if (got.state == qm::Channel<qm::ScanMessage>::State::Closed) {
            out.closed = true;
            break;
        }
        if (got.state == qm::Channel<qm::ScanMessage>::State::Empty)
            break;
        if (auto* p = std::get_if<qm::ScanProgress>(&*got.message)) {
            EXPECT_TRUE(out.finished.empty()) << "progress after the final message";
            out.progress.push_back(*p);
        } else {
            out.finished.push_back(std::get<qm::ScanFinished>(std::move(*got.message)));
        }
    }
    return out;
}

TEST_F(ScanImportRun, TheThreadFindsTheAdministrationAndReportsEveryPage)
{
    const auto& f = fixture();
    const qm::fs::Path pdf = dir_ / "class.pdf";
    const std::string bytes = qmtest::scan_of({&f.filled[0], &f.filled[1], &f.filled[4]});
    qmtest::write_text(pdf, bytes);
    Drained d = run_thread("", pdf, cls().library);
    EXPECT_TRUE(d.closed);
    ASSERT_EQ(d.progress.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(d.progress[i].page, i + 1);
        EXPECT_EQ(d.progress[i].count, 3u);
    }
    ASSERT_EQ(d.finished.size(), 1u);
    EXPECT_EQ(d.finished[0].administration_id, cls().administration_id);
    ASSERT_TRUE(d.finished[0].result.ok()) << err(d.finished[0].result);
    const ScanImport& imp = *d.finished[0].result;
    EXPECT_EQ(imp.pdf, bytes);
    EXPECT_EQ(imp.pages.size(), 3u);
    // The same import as the command line's.
    auto direct = qm::analyze_scan_file(cls().library, cls().administration_id, pdf);
    ASSERT_TRUE(direct.ok());
    ASSERT_EQ(direct->rows.size(), imp.rows.size());
    for (size_t i = 0; i < imp.rows.size(); ++i) {
        std::string a, b;
        qm::write_scan_row(a, imp.rows[i]);
        qm::write_scan_row(b, direct->rows[i]);
        EXPECT_EQ(a, b);
        EXPECT_EQ(imp.rows[i].image, direct->rows[i].image);
    }
}

TEST_F(ScanImportRun, TheThreadEndsWithExactlyOneFinishedMessage)
{
    const auto& f = fixture();
    struct Case {
        const char* what;
        std::string admin;
        std::string pdf;  // empty: no file
        std::string error;
        uint32_t progress;
    };
    const ScanPage empty_admin = with_payload(0, "QUIREMARK|ADMIN||STUDENT|x|LAYOUT|1");
    const ScanPage no_qr = without_qr(f.blank[0]);
    const std::vector<Case> cases = {
        {"no file", "", "", msg("desk_scan_open_failed") + ": No such file or directory (os error 2)", 0},
        {"not a PDF, detecting", "", "no PDF", msg("pdf.open_failed"), 0},
        {"not a PDF, administration given", cls().administration_id, "no PDF", msg("pdf.open_failed"), 0},
        {"no QR on the first page", "", qmtest::scan_of({&no_qr, &f.filled[1]}), msg("desk_no_session_code"), 0},
        {"an empty ADMIN value", "", qmtest::scan_of({&empty_admin}), msg("desk_no_session_code"), 0},
        // With the administration given, the first page is not used to detect it.
        {"another administration given", cls().administration_id, qmtest::scan_of({&f.filled[0], &f.foreign[1]}),
         page_msg(2, "scan.session_mismatch"), 2},
        {"a first page of another administration", cls().administration_id, qmtest::scan_of({&f.foreign[0]}),
         page_msg(1, "scan.session_mismatch"), 1},
        {"detected from a foreign first page: its own context", "", qmtest::scan_of({&f.foreign[0], &f.filled[1]}),
         page_msg(2, "scan.session_mismatch"), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qm::fs::Path pdf = dir_ / (std::string(c.what) + ".pdf");
        if (!c.pdf.empty())
            qmtest::write_text(pdf, c.pdf);
        Drained d = run_thread(c.admin, pdf, cls().library);
        EXPECT_TRUE(d.closed);
        EXPECT_EQ(d.progress.size(), c.progress);
        ASSERT_EQ(d.finished.size(), 1u);
        EXPECT_EQ(err(d.finished[0].result), c.error);
    }
}

// ---- Page readers ------------------------------------------------------------------------
// The pages are identified on one thread and read on several; whatever the
// number of readers, the import, its progress messages and its failure are
// those of reading page after page.

struct Reading {
    std::vector<uint32_t> progress;  // the pages announced, in order
    std::string error;               // empty: read
    std::string text;                // the whole import
};

// `held` (a page index from 0): that page's reading waits a third of a
// second, so that the pages after it are read, or fail, first.
Reading read_with(const qm::fs::Path& library, const std::string& admin, const std::string& pdf, unsigned workers,
                  const std::atomic<bool>* stop = nullptr, std::optional<uint32_t> held = std::nullopt)
{
    auto [tx, rx] = qm::Channel<qm::ScanMessage>::make();
    qm::ScanOptions options;
    options.workers = workers;
    options.stop = stop;
    if (held)
        options.reading_page = [held](uint32_t index) {
            if (index == *held)
                std::this_thread::sleep_for(std::chrono::milliseconds(330));
        };
    auto imp = qm::analyze_scan(library, admin, pdf, &tx, options);
    Reading out;
    for (;;) {
        auto got = rx.try_recv();
        if (got.state != qm::Channel<qm::ScanMessage>::State::Message)
            break;
        const auto& p = std::get<qm::ScanProgress>(*got.message);
        out.progress.push_back(p.page);
    }
    out.error = imp.ok() ? "" : imp.error().text();
    if (imp.ok())
        out.text = qmtest::import_text(*imp);
    return out;
}

std::vector<uint32_t> one_to(uint32_t n)
{
    std::vector<uint32_t> v;
    for (uint32_t i = 1; i <= n; ++i)
        v.push_back(i);
    return v;
}

// The first question of a booklet page.
const qm::Question& first_on(const qm::Model& m, uint32_t page)
{
    for (const auto& q : m.questions)
        if (q.geometry.page_number == page)
            return q;
    throw std::runtime_error("no question on that page");
}

TEST_F(ScanImportRun, EveryNumberOfReadersGivesTheSameImport)
{
    const auto& f = fixture();
    struct Case {
        const char* what;
        std::vector<const ScanPage*> pages;
        bool page_zero = false;  // questions 1 and 2 found by their grids alone
    };
    const std::vector<Case> cases = {
        {"the whole class", {&f.filled[0], &f.filled[1], &f.filled[2], &f.filled[3], &f.filled[4], &f.filled[5]}},
        {"some pages, in another order", {&f.filled[3], &f.filled[0], &f.filled[4], &f.filled[2]}},
        {"questions on no particular page", {&f.filled[0], &f.filled[1], &f.filled[2], &f.filled[3]}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string pdf = qmtest::scan_of(c.pages);
        if (c.page_zero) {
            pdf += "\n";  // its own fingerprint for its own layout
            store_layout(cls(), pdf, [](qm::Question& q) {
                if (q.number <= 2) {
                    q.geometry.page_number = 0;
                    q.geometry.crop_box.clear();
                }
            });
        }
        const Reading alone = read_with(cls().library, cls().administration_id, pdf, 1);
        ASSERT_EQ(alone.error, "");
        EXPECT_EQ(alone.progress, one_to(uint32_t(c.pages.size())));
        for (unsigned workers : {2u, 3u, 8u}) {
            SCOPED_TRACE(workers);
            const Reading shared = read_with(cls().library, cls().administration_id, pdf, workers);
            EXPECT_EQ(shared.error, "");
            EXPECT_EQ(shared.progress, alone.progress);
            EXPECT_TRUE(shared.text == alone.text) << "the imports differ";
        }
    }

    // With a row model, which every reader uses at once.
    const qm::fs::Path lib_path = library_with_row_model(1.0);
    const std::string pdf = qmtest::scan_of_all(f.filled);
    const Reading alone = read_with(lib_path, cls().administration_id, pdf, 1);
    ASSERT_EQ(alone.error, "");
    EXPECT_NE(alone.text.find("\"vision_answer\":["), std::string::npos);
    const Reading shared = read_with(lib_path, cls().administration_id, pdf, 8);
    EXPECT_EQ(shared.error, "");
    EXPECT_TRUE(shared.text == alone.text) << "the imports with a row model differ";
}

TEST_F(ScanImportRun, TheFirstFailingPageInPageOrderWins)
{
    const auto& f = fixture();
    const qm::Question& q1 = first_on(cls().model, 1);
    const qm::Question& q5 = first_on(cls().model, 2);
    auto no_grid = [](const ScanPage& page, const qm::Question& q) {
        PageImage p = qmtest::decoded(page);
        paint_out_grid(p, q);
        return qmtest::scan_page(p);
    };
    // The second page of a booklet that also carries the grid of question 1.
    auto with_grid_1 = [&](const ScanPage& page) {
        PageImage p = qmtest::decoded(page);
        qmtest::Painter(p, scan_scale).grid_mm(q1.number, 250);
        return qmtest::scan_page(p);
    };
    const ScanPage lost_1_on_3 = no_grid(f.filled[2], q1), lost_5_on_2 = no_grid(f.filled[1], q5),
                   lost_1_on_5 = no_grid(f.filled[4], q1), unreadable_3 = without_qr(f.filled[2]),
                   unreadable_2 = without_qr(f.filled[1]), unreadable_5 = without_qr(f.filled[4]),
                   twice = with_grid_1(f.filled[3]);
    enum Layout { Printed, GridsOnly, PageZero };
    struct Case {
        const char* what;
        std::vector<const ScanPage*> pages;
        Layout layout;
        std::string error;
    };
    const std::string lost_1 = qm::translate_with("scan.question_unlocated", {std::to_string(q1.number)});
    const std::string lost_5 = qm::translate_with("scan.question_unlocated", {std::to_string(q5.number)});
    auto on = [](uint32_t page, const std::string& text) {
        return qm::translate_with("scan.page_context", {std::to_string(page)}) + ": " + text;
    };
    const std::vector<Case> cases = {
        {"page 3 loses a question",
         {&f.filled[0], &f.filled[1], &lost_1_on_3, &f.filled[3], &f.filled[4], &f.filled[5]},
         GridsOnly,
         on(3, lost_1)},
        {"page 3 has no readable code",
         {&f.filled[0], &f.filled[1], &unreadable_3, &f.filled[3], &f.filled[4], &f.filled[5]},
         Printed,
         page_msg(3, "scan.qr_unreadable")},
        {"page 3 reads a question again",
         {&f.filled[0], &f.filled[2], &twice, &f.filled[1], &f.filled[4], &f.filled[5]},
         PageZero,
         page_msg(3, "scan.question_duplicate")},
        {"pages 2 and 5: a lost question, then no code",
         {&f.filled[0], &lost_5_on_2, &f.filled[2], &f.filled[3], &unreadable_5, &f.filled[5]},
         GridsOnly,
         on(2, lost_5)},
        {"pages 2 and 5 both lose a question",
         {&f.filled[0], &lost_5_on_2, &f.filled[2], &f.filled[3], &lost_1_on_5, &f.filled[5]},
         GridsOnly,
         on(2, lost_5)},
        {"pages 2 and 5: a question again, then no code",
         {&f.filled[2], &twice, &f.filled[0], &f.filled[1], &unreadable_5, &f.filled[5]},
         PageZero,
         page_msg(2, "scan.question_duplicate")},
        {"pages 2 and 5: no code, then a lost question",
         {&f.filled[0], &unreadable_2, &f.filled[2], &f.filled[3], &lost_1_on_5, &f.filled[5]},
         GridsOnly,
         page_msg(2, "scan.qr_unreadable")},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string pdf = qmtest::scan_of(c.pages) + std::string(size_t(++n), '\n');
        if (c.layout == GridsOnly) {
            // Questions 1 and 5 without a crop box: their grids alone place them.
            store_layout(cls(), pdf, [&](qm::Question& q) {
                if (q.number == q1.number || q.number == q5.number)
                    q.geometry.crop_box = {0, 100};
            });
        } else if (c.layout == PageZero) {
            store_layout(cls(), pdf, [&](qm::Question& q) {
                if (q.number == q1.number) {
                    q.geometry.page_number = 0;
                    q.geometry.crop_box.clear();
                }
            });
        }
        const uint32_t failing = uint32_t(std::stoul(c.error.substr(c.error.find_first_of("0123456789"))));
        // With eight readers also once with the failing page held back: the
        // pages after it are then read, and fail, before it.
        for (auto [workers, hold] : {std::pair{1u, false}, {8u, false}, {8u, true}}) {
            SCOPED_TRACE(std::to_string(workers) + (hold ? " held" : ""));
            const Reading r = read_with(cls().library, cls().administration_id, pdf, workers, nullptr,
                                        hold ? std::optional<uint32_t>(failing - 1) : std::nullopt);
            EXPECT_EQ(r.error, c.error);
            EXPECT_EQ(r.progress, one_to(failing));
        }
    }
}

TEST_F(ScanImportRun, AStoppedImportEndsBeforeItsNextPage)
{
    const std::string pdf = qmtest::scan_of_all(fixture().filled);
    const std::string stopped = msg("desk_analysis_interrupted");
    std::atomic<bool> stop{true};
    for (unsigned workers : {1u, 8u}) {
        SCOPED_TRACE(workers);
        const Reading r = read_with(cls().library, cls().administration_id, pdf, workers, &stop);
        EXPECT_EQ(r.error, stopped);
        EXPECT_TRUE(r.progress.empty());
    }
}

size_t threads_of_this_process()
{
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++n;
    }
    return n;
}

// The scan job's messages, as the dispatcher's poll sees them, with eight
// readers: the pages in order, one Finished, and at that moment no reader
// left running beside the job's own thread. Stopped at its first progress
// message, the job either ends interrupted or, when the stop came too late,
// with the whole import.
TEST_F(ScanImportRun, TheJobsReadersHaveEndedWhenItFinishes)
{
    const auto& f = fixture();
    const qm::Question& q1 = first_on(cls().model, 1);
    PageImage lost = qmtest::decoded(f.filled[2]);
    paint_out_grid(lost, q1);
    const ScanPage lost_on_3 = qmtest::scan_page(lost);
    const std::string whole = qmtest::scan_of_all(f.filled);
    const std::string failing =
        qmtest::scan_of({&f.filled[0], &f.filled[1], &lost_on_3, &f.filled[3], &f.filled[4], &f.filled[5]}) +
        "%job\n";  // a fingerprint of its own for its layout
    store_layout(cls(), failing, [&](qm::Question& q) {
        if (q.number == q1.number)
            q.geometry.crop_box = {0, 100};
    });
    const Reading complete = read_with(cls().library, cls().administration_id, whole, 1);
    ASSERT_EQ(complete.error, "");
    struct Case {
        const char* what;
        const std::string& pdf;
        bool stop;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"read", whole, false, ""},
        {"a page lost a question", failing, false,
         qm::translate_with("scan.page_context", {"3"}) + ": " +
             qm::translate_with("scan.question_unlocated", {std::to_string(q1.number)})},
        {"stopped", whole, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qm::fs::Path pdf = dir_ / (std::string(c.what) + ".pdf");
        qmtest::write_text(pdf, c.pdf);
        std::atomic<bool> stop{false};
        qm::ScanOptions options;
        options.workers = 8;
        options.stop = &stop;
        const size_t before = threads_of_this_process();
        auto [tx, rx] = qm::Channel<qm::ScanMessage>::make();
        std::thread job(qm::run_scan_job, std::move(tx), cls().administration_id, pdf, cls().library, options);
        std::vector<uint32_t> progress;
        std::optional<qm::ScanFinished> finished;
        size_t at_finish = 0;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!finished && std::chrono::steady_clock::now() < give_up) {
            auto got = rx.try_recv();
            if (got.state == qm::Channel<qm::ScanMessage>::State::Closed)
                break;
            if (got.state == qm::Channel<qm::ScanMessage>::State::Empty) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            if (auto* p = std::get_if<qm::ScanProgress>(&*got.message)) {
                progress.push_back(p->page);
                EXPECT_EQ(p->count, 6u);
                if (c.stop)
                    stop = true;
            } else {
                at_finish = threads_of_this_process();
                finished = std::get<qm::ScanFinished>(std::move(*got.message));
            }
        }
        job.join();
        ASSERT_TRUE(finished) << "no Finished message";
        // The job's own thread may still be on its way out; nothing else.
        EXPECT_LE(at_finish, before + 1);
        EXPECT_EQ(rx.try_recv().state, qm::Channel<qm::ScanMessage>::State::Closed) << "a message after Finished";
        EXPECT_EQ(finished->administration_id, cls().administration_id);
        if (c.stop) {
            EXPECT_FALSE(progress.empty());
            EXPECT_EQ(progress, one_to(uint32_t(progress.size())));
            if (finished->result.ok()) {
                EXPECT_TRUE(qmtest::import_text(*finished->result) == complete.text);
            } else {
                EXPECT_EQ(err(finished->result), msg("desk_analysis_interrupted"));
            }
        } else {
            EXPECT_EQ(err(finished->result), c.error.empty() ? "ok" : c.error);
            EXPECT_EQ(progress, one_to(c.error.empty() ? 6 : 3));
            if (c.error.empty()) {
                EXPECT_TRUE(qmtest::import_text(*finished->result) == complete.text);
            }
        }
    }
}

}  // namespace
