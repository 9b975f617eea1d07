// The black-box set: our own booklets, printed for a class, filled in by
// students (pencil, blue ballpoint, faint, half-filled, crossed out, double
// marks, ticks of every size and slant, light shadings, smudges, erasures,
// handwriting) and scanned with the distortions of real scanners, read back
// by the scan import and compared with what each student meant. Everything
// is made at test time from one seed.
//
// Per distortion the test prints how many questions were certain and right,
// went to review, or were certain and wrong, and the same per mark kind.
// Certain and wrong must stay 0 everywhere; clear fills must be certain and
// right (the table of cases says how many may go to review instead, and
// why); doubtful marks on single-choice questions must go to review. Every
// question's question-number grid must be read as well (one that is not
// would still be read from its crop box, without the grid's offset, and is
// named). The same booklets in larger numbers, over more scanner settings,
// are bench/marks_survey.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/pdf.h"
#include "core/numbers.h"
#include "core/sqlite.h"
#include "library/db.h"
#include "scan/recognition.h"
#include "library/scan_job.h"
#include "scan/scan_import.h"
#include "records/sheet_code.h"
#include "scan/import_text.h"
#include "core/i18n.h"
#include "support/blackbox.h"
#include "support/filled_sheets.h"
#include "support/temp.h"

namespace {

using qmtest::Booklet;
using qmtest::describe;
using qmtest::Expect;
using qmtest::FilledQuestion;
using qmtest::Mark;
using qmtest::ScannedBatch;
using qmtest::ScanSettings;
using qmtest::Verdict;

constexpr uint32_t seed = 20310314;
const qm::fs::Path dist = QM_DIST_DIR;

struct Case {
    ScanSettings scan;
    // Clear fills that may go to review instead of being certain (never
    // certain and wrong), and why.
    uint32_t clear_in_review = 0;
    const char* why = "";
    // The pages fed in a muddled order (the pile dropped on the floor).
    bool shuffled = false;
};

// Two students' booklets per case. Rotation, scale and shift are the
// feeder's; blur stays within sigma 0.8 px at 300 dpi, which the page
// pipeline's grids were shown to survive. No case allows clear fills in
// review: the fills are far from every threshold of the reading.
const Case cases[] = {
    {{"clean 300 dpi"}},
    {{"rotated +3", 3.0}},
    {{"rotated -3, shifted", -3.0, 1, 2.5, -1.8}},
    {{"scaled 0.97", 0.6, 0.97}},
    {{"scaled 1.03", -1.0, 1.03, -1.0, 0.8}},
    {{"shifted 3 mm", 0, 1, 3.0, 2.5}},
    {{"blurred", 0.4, 1, 0, 0, 0.8}},
    {{"noisy", -0.8, 1, 0, 0, 0, 10}},
    {{"JPEG 40", 1.2, 1, 0, 0, 0, 0, 40}},
    {{"quarter turn clockwise", 0.5, 1, 0, 0, 0, 0, 85, 1}},
    {{"upside down", -0.7, 1, 1, 1, 0, 0, 85, 2}},
    {{"quarter turn counter-clockwise", 0, 1, 0, 0, 0, 0, 85, 3}},
    {{"150 dpi scan", 1.0, 1, 0, 0, 0.5, 4, 75, 0, 150}},
    {{"grey paper, everything at once", 1.5, 0.985, 1.5, -1.2, 0.6, 6, 50, 0, 150, 236}, 0, "", true},
    // A turned page at 200 dpi: the question-number grids' outlines, lines
    // under a pixel wide at 150 dpi, break apart, and the grids are read
    // all the same.
    {{"200 dpi, turned 1", 1.0, 1, 0, 0, 0.5, 3, 80, 0, 200}},
    // A scanner set darker or brighter, on warm (yellowish) or grey paper:
    // at 1.1 the lightest greys wash out to white. At 150 dpi and 1.1 the
    // question-number grids' thin lines wash out as well, and the grids are
    // read all the same.
    // Sensor noise on a 300 dpi page is the slowest distortion to make; these
    // three leave it to the others (bench/marks_survey combines them all).
    {{"brightness 0.9, warm paper", 0.3, 1, 0, 0, 0, 0, 85, 0, 300, 255, {255, 242, 220}, 0.9}},
    {{"brightness 1.1", -0.4, 1, 0, 0, 0, 0, 85, 0, 300, 255, {255, 255, 255}, 1.1}},
    {{"grey paper 225", -0.6, 1, 0, 0, 0, 0, 85, 0, 300, 225}},
    {{"warm paper, brightness 1.1, 150 dpi", 1.1, 1, 0, 0, 0.5, 5, 60, 0, 150, 255, {255, 240, 215}, 1.1}},
};
constexpr uint32_t students_per_case = 2;
constexpr uint32_t class_size = std::size(cases) * students_per_case + 2;

const qmtest::ClassSheets& the_class()
{
    static const qmtest::ClassSheets c = [] {
        qm::set_language("en");
        return qmtest::make_class(qmtest::realistic_draft(), class_size);
    }();
    return c;
}

// The booklets of one case's students with what they meant.
ScannedBatch scan_batch(size_t case_index)
{
    const Case& c = cases[case_index];
    std::vector<uint32_t> places;
    for (uint32_t k = 0; k < students_per_case; ++k)
        places.push_back(uint32_t(case_index * students_per_case + k));
    std::optional<uint32_t> shuffle;
    if (c.shuffled)
        shuffle = seed + uint32_t(case_index);
    auto batch = qmtest::scan_batch(the_class(), places, c.scan, seed, shuffle);
    if (!batch.ok()) {
        ADD_FAILURE() << batch.error().text();
        return {};
    }
    // QM_BLACKBOX_DUMP=folder keeps the scans for a look.
    if (const char* keep = std::getenv("QM_BLACKBOX_DUMP"))
        qmtest::write_text(qm::fs::Path(keep) / ("scan-" + std::to_string(case_index) + ".pdf"), batch->pdf);
    return std::move(batch).value();
}

// ---- The fixture itself ---------------------------------------------------------------------

// The library answers the scan context's own statements with the
// administration, its issued model and the student labels.
TEST(FilledSheets, LibraryHoldsTheAdministrationAsTheScanContextReadsIt)
{
    const qmtest::ClassSheets& cls = the_class();
    auto set = qmtest::print_booklets(cls, {cls.students[0]});
    ASSERT_TRUE(set.ok()) << set.error().text();
    ASSERT_GE(set->pages_per_student, 3u);
    qmtest::Scratch dir;
    auto path = qmtest::make_fixture_library(dir.path(), cls, set->model());
    ASSERT_TRUE(path.ok()) << path.error().text();

    auto conn = qm::open_library_copy(*path);
    ASSERT_TRUE(conn.ok()) << conn.error().text();
    auto st = (*conn)->prepare("SELECT a.exam_id, coalesce(nullif(a.model_json,''),e.model_json,''), a.status FROM "
                               "administrations a LEFT JOIN exams e ON a.exam_id=e.exam_id WHERE administration_id=?1");
    ASSERT_TRUE(st.ok());
    ASSERT_TRUE(st->bind(1, cls.administration_id).ok());
    ASSERT_TRUE(*st->step());
    EXPECT_EQ(*st->text(0), cls.draft.exam_id);
    EXPECT_EQ(*st->text(2), "exported");
    auto model = qm::parse_model(*st->text(1));
    ASSERT_TRUE(model.ok()) << model.error().text();
    EXPECT_EQ(*model, set->model());

    auto labels = (*conn)->prepare("SELECT student_id,trim(number_snapshot || ' ' || name_snapshot) FROM "
                                   "administration_students WHERE administration_id=?1 ORDER BY student_id");
    ASSERT_TRUE(labels.ok());
    ASSERT_TRUE(labels->bind(1, cls.administration_id).ok());
    std::map<std::string, std::string> got, want;
    while (*labels->step())
        got[*labels->text(0)] = *labels->text(1);
    for (const qm::Participant& p : cls.students)
        want[p.student_id] = p.number + " " + p.name;
    EXPECT_EQ(got, want);
}

// The test has every kind of question over several pages, and every
// situation of its kind comes up over the class.
TEST(FilledSheets, BookletsHoldEveryKindOfQuestionAndEverySituation)
{
    const qmtest::ClassSheets& cls = the_class();
    auto set = qmtest::print_booklets(cls, {cls.students[0]});
    ASSERT_TRUE(set.ok()) << set.error().text();
    std::map<std::string, uint32_t> kinds;
    std::map<size_t, uint32_t> option_counts;
    for (const qm::Question& q : set->questions) {
        ++kinds[q.kind];
        if (q.kind == "single" || q.kind == "multiple") {
            ++option_counts[q.options.size()];
            EXPECT_EQ(q.geometry.option_positions.size(), q.options.size()) << q.number;
        }
    }
    EXPECT_GE(kinds["single"], 10u);
    EXPECT_GE(kinds["multiple"], 5u);
    EXPECT_EQ(kinds["open"], 1u);
    EXPECT_EQ(kinds["drawing"], 1u);
    for (size_t n = 2; n <= 6; ++n)
        EXPECT_GE(option_counts[n], 1u) << n << " options";

    std::map<std::string, uint32_t> situations, mark_counts;
    double tick_range[6] = {9, -9, 90, -90, 9, -9};  // size, slant, lift: lowest and highest
    for (uint32_t i = 0; i < std::size(cases) * students_per_case; ++i) {
        std::mt19937 rng(seed + i);
        for (const FilledQuestion& f : qmtest::fill_in(set->model(), rng)) {
            ++situations[f.kind + ": " + f.situation];
            for (const auto& [label, mark] : f.marks) {
                ++mark_counts[qmtest::mark_label(mark)];
                if (mark == Mark::Tick && !qmtest::is_plain_tick(mark)) {
                    tick_range[0] = std::min(tick_range[0], mark.size), tick_range[1] = std::max(tick_range[1], mark.size);
                    tick_range[2] = std::min(tick_range[2], mark.slant), tick_range[3] = std::max(tick_range[3], mark.slant);
                    tick_range[4] = std::min(tick_range[4], mark.lift), tick_range[5] = std::max(tick_range[5], mark.lift);
                }
            }
            // What the student meant is among the marked options, and a
            // certain reading needs at least one clear fill.
            for (const std::string& t : f.truth)
                EXPECT_TRUE(f.marks.count(t)) << describe(f);
            if (f.expect == Expect::Certain) {
                ASSERT_FALSE(f.truth.empty()) << describe(f);
                for (const auto& [label, mark] : f.marks)
                    EXPECT_EQ(qmtest::is_clear(mark.kind), std::count(f.truth.begin(), f.truth.end(), label) == 1)
                        << describe(f);
            }
        }
    }
    for (const char* s : {"single: pencil", "single: ballpoint hatch", "single: ballpoint scribble",
                          "single: erased, then filled", "single: faint", "single: half-filled",
                          "single: crossed out, then filled", "single: double marks", "single: empty",
                          "single: tick or cross", "single: cancelled, left blank", "multiple: clear marks",
                          "multiple: erased and clear marks", "multiple: empty", "multiple: ticks and crosses",
                          "multiple: clear marks and a tick", "multiple: crossed out among clear marks",
                          "single: light shading", "single: smudge, left blank", "single: a fill and a smudge",
                          "single: a tick reaching a neighbour", "multiple: clear marks and a light shading",
                          "multiple: light shadings", "multiple: clear marks and a smudge", "multiple: adjacent ticks",
                          "multiple: a tick reaching a neighbour"})
        EXPECT_GE(situations[s], 16u) << s;
    // The new marks in all their variety: every grey of the light shadings,
    // ticks large and small, slanted either way, raised and lowered.
    for (uint8_t grey : qmtest::visible_shading_greys())
        EXPECT_GE(mark_counts["light shading " + std::to_string(grey)], 8u) << int(grey);
    for (const char* k : {"smudge", "half-erased"})
        EXPECT_GE(mark_counts[k], 8u) << k;
    EXPECT_LE(tick_range[0], 1.0);
    EXPECT_GE(tick_range[1], 2.0);
    EXPECT_LE(tick_range[2], -25);
    EXPECT_GE(tick_range[3], 25);
    EXPECT_LE(tick_range[4], -0.5);
    EXPECT_GE(tick_range[5], 0.5);
}

const qm::Question* model_question(const qm::Model& m, uint32_t number)
{
    for (const qm::Question& q : m.questions)
        if (q.number == number)
            return &q;
    return nullptr;
}

// Whether an option next to `label` holds a tick other than a plain one.
bool near_large_tick(const qm::Question& q, const FilledQuestion& f, const std::string& label)
{
    const auto at = std::find(q.options.begin(), q.options.end(), label) - q.options.begin();
    for (auto k : {at - 1, at + 1}) {
        if (k < 0 || k >= std::ssize(q.options))
            continue;
        auto m = f.marks.find(q.options[size_t(k)]);
        if (m != f.marks.end() && m->second == Mark::Tick && !qmtest::is_plain_tick(m->second))
            return true;
    }
    return false;
}

// The marks leave on the scanned, straightened page what their names
// promise, far from the reading's thresholds (35 % dark, 19 blue pixels, a
// margin of 0.5 either way): clear fills and crossed-out fills are dark or
// blue, faint and erased marks and empty boxes are neither, half-filled
// boxes stay well below 45 % dark. Ticks and crosses are what they are.
// Each page is found by its own QR code, so a muddled page order is fine.
TEST(FilledSheets, MarksLeaveTheirEvidenceOnTheScannedPage)
{
    for (size_t ci : {size_t(0), size_t(2), size_t(11), size_t(13)}) {
        SCOPED_TRACE(cases[ci].scan.name);
        const ScannedBatch batch = scan_batch(ci);
        ASSERT_EQ(batch.booklets.size(), students_per_case);
        auto doc = qm::open_pdf_document_in(dist, batch.pdf);
        ASSERT_TRUE(doc.ok()) << doc.error().text();
        ASSERT_EQ(uint32_t(qm::pdf_page_count(**doc)), students_per_case * batch.model.pages_per_student);
        std::map<std::string, std::pair<double, double>> dark_range;  // mark -> min, max
        for (uint32_t p = 0; p < uint32_t(qm::pdf_page_count(**doc)); ++p) {
            auto page = qm::render_pdf_page(**doc, p, 150.0 / 72);
            ASSERT_TRUE(page.ok()) << page.error().text();
            auto payload = qm::read_page_qr(*page);
            ASSERT_TRUE(payload.has_value()) << "page " << p + 1;
            auto code = qm::parse_sheet_code(*payload);
            ASSERT_TRUE(code.ok()) << *payload;
            const Booklet* booklet = nullptr;
            for (const Booklet& b : batch.booklets)
                if (b.student.student_id == (*code)["STUDENT"])
                    booklet = &b;
            ASSERT_NE(booklet, nullptr) << *payload;
            const uint32_t sheet = uint32_t(std::stoul((*code)["PAGE"]));

            const qm::PageImage upright = qm::straighten_page(std::move(page).value(), 150.0 / 72);
            const qm::MarkerMap markers = qm::read_page_markers(upright);
            for (const FilledQuestion& f : booklet->answers) {
                const qm::Question* q = model_question(batch.model, f.number);
                ASSERT_NE(q, nullptr);
                if (q->geometry.page_number != sheet || q->geometry.option_positions.empty())
                    continue;
                // The grid's offset from its place moves the boxes with it.
                int32_t dx = 0;
                double dy = 0;
                if (auto m = markers.find(q->number); m != markers.end()) {
                    const double mx = m->second.x + 0.5 * m->second.w - (upright.width() - 149.55708661417324);
                    const double my = m->second.y + 0.5 * m->second.h -
                                      (q->geometry.crop_box[1] * 150 / 72 + 33.21850393700788);
                    if (std::abs(mx) <= 47 && std::abs(my) <= 47) {
                        dx = std::abs(mx) < 2 ? 0 : int32_t(std::lround(mx));
                        dy = std::abs(my) < 2 ? 0 : std::round(my);
                    }
                } else {
                    ADD_FAILURE() << "no grid for question " << q->number << " on page " << p + 1;
                }
                for (const auto& [label, y] : q->geometry.option_positions) {
                    const auto e = qmtest::box_evidence(upright, y + dy * 72 / 150, dx);
                    auto it = f.marks.find(label);
                    const std::string what = it == f.marks.end() ? "none" : qmtest::mark_label(it->second);
                    auto& r = dark_range.try_emplace(what, 1.0, 0.0).first->second;
                    r.first = std::min(r.first, e.dark);
                    r.second = std::max(r.second, e.dark);
                    const std::string at = describe(f) + " option " + label + ": dark " +
                                           qm::format_fixed(e.dark, 3) + ", blue " + std::to_string(e.blue);
                    // The tail of a large or slanted tick may reach the boxes next to it.
                    if (it == f.marks.end() && near_large_tick(*q, f, label))
                        continue;
                    if (it == f.marks.end() || it->second == Mark::Faint || it->second == Mark::Erased) {
                        EXPECT_LE(e.dark, 0.15) << at;
                        EXPECT_LE(e.blue, 5u) << at;
                    } else if (qmtest::is_clear(it->second.kind) || it->second == Mark::CrossedOut) {
                        EXPECT_TRUE(e.dark >= 0.6 || e.blue >= 40) << at;
                    } else if (it->second == Mark::Half) {
                        EXPECT_LE(e.dark, 0.38) << at;
                        EXPECT_LE(e.blue, 5u) << at;
                    }
                }
            }
        }
        for (const auto& [what, r] : dark_range)
            std::printf("  %-32s %-20s dark %5s .. %5s\n", cases[ci].scan.name.c_str(), what.c_str(),
                        qm::format_fixed(r.first, 3).c_str(), qm::format_fixed(r.second, 3).c_str());
    }
}

// ---- Reading the scans back -------------------------------------------------------------------

struct Counts {
    uint32_t questions = 0, certain_right = 0, review = 0, certain_wrong = 0;
    uint32_t clear = 0, clear_certain_right = 0;  // Expect::Certain
    uint32_t doubtful = 0, doubtful_in_review = 0;  // Expect::Review
    uint32_t either = 0, either_certain_right = 0;  // Expect::Either
    uint32_t plain_ticks = 0, plain_ticks_certain = 0;  // one plain tick, nothing else
    uint32_t no_grid = 0;  // rows without a usable question-number grid

    void add(const Counts& o)
    {
        questions += o.questions;
        certain_right += o.certain_right;
        review += o.review;
        certain_wrong += o.certain_wrong;
        clear += o.clear;
        clear_certain_right += o.clear_certain_right;
        doubtful += o.doubtful;
        doubtful_in_review += o.doubtful_in_review;
        either += o.either;
        either_certain_right += o.either_certain_right;
        plain_ticks += o.plain_ticks;
        plain_ticks_certain += o.plain_ticks_certain;
        no_grid += o.no_grid;
    }
};

// Rows of every case that ran in this process, for the summary, and the
// choice questions by mark kind and distortion.
std::vector<std::pair<std::string, Counts>>& table()
{
    static std::vector<std::pair<std::string, Counts>> t;
    return t;
}
qmtest::TallyTable& by_kind()
{
    static qmtest::TallyTable t;
    return t;
}

void print_header()
{
    std::printf("%-36s %9s %13s %7s %13s | %-13s %-13s %-26s %-12s %s\n", "distortion", "questions",
                "certain right", "review", "certain wrong", "clear fills", "doubt/empty", "other marks",
                "plain ticks", "grids");
    std::printf("%-36s %9s %13s %7s %13s | %-13s %-13s %-26s %-12s %s\n", "", "", "", "", "", "certain",
                "in review", "certain (rest in review)", "certain", "not read");
}

void print_row(const std::string& name, const Counts& c)
{
    auto frac = [](uint32_t a, uint32_t b) { return std::to_string(a) + "/" + std::to_string(b); };
    std::printf("%-36s %9u %13u %7u %13u | %-13s %-13s %-26s %-12s %u\n", name.c_str(), c.questions,
                c.certain_right, c.review, c.certain_wrong, frac(c.clear_certain_right, c.clear).c_str(),
                frac(c.doubtful_in_review, c.doubtful).c_str(), frac(c.either_certain_right, c.either).c_str(),
                frac(c.plain_ticks_certain, c.plain_ticks).c_str(), c.no_grid);
}

// With several cases in one process (the whole binary run by hand), the
// tables of all of them at the end.
class SummaryPrinter : public testing::Environment {
public:
    void TearDown() override
    {
        if (table().size() < 2)
            return;
        std::printf("\nBlack-box scans read back (seed %u)\n", seed);
        print_header();
        Counts total;
        for (const auto& [name, c] : table()) {
            print_row(name, c);
            total.add(c);
        }
        print_row("all", total);
        by_kind().print("Choice questions by mark kind and distortion");
    }
};
const testing::Environment* const summary = testing::AddGlobalTestEnvironment(new SummaryPrinter);

class BlackBox : public testing::TestWithParam<size_t> {};

TEST_P(BlackBox, ScannedBookletsAreReadBack)
{
    const size_t ci = GetParam();
    const Case& c = cases[ci];
    const ScannedBatch batch = scan_batch(ci);
    ASSERT_EQ(batch.booklets.size(), students_per_case);
    qmtest::Scratch dir;
    qm::ScanOptions shared;
    shared.workers = 8;
    auto back = qmtest::read_back(the_class(), batch, dir.path(), shared);
    ASSERT_TRUE(back.ok()) << back.error().text();
    const qm::ScanImport& imported = back->imported;

    // One reader, page after page, reads the very same import.
    qm::ScanOptions alone;
    alone.workers = 1;
    auto in_turn = qm::analyze_scan_file(back->library, the_class().administration_id, back->pdf, alone);
    ASSERT_TRUE(in_turn.ok()) << in_turn.error().text();
    EXPECT_TRUE(qmtest::import_text(*in_turn) == qmtest::import_text(imported)) << "one reader and eight differ";

    std::set<std::pair<std::string, uint32_t>> seen;
    for (const qm::ScanRow& r : imported.rows) {
        EXPECT_TRUE(seen.emplace(r.student, r.number).second)
            << "question " << r.number << " of " << r.student << " read twice";
    }
    EXPECT_EQ(imported.rows.size(), students_per_case * batch.model.questions.size());
    EXPECT_EQ(imported.pages.size(), students_per_case * batch.model.pages_per_student);
    for (const Booklet& b : batch.booklets) {
        for (const qm::ScanRow& r : imported.rows) {
            if (r.student == b.student.student_id) {
                EXPECT_EQ(r.name, b.student.number + " " + b.student.name);
            }
        }
    }

    Counts n;
    qmtest::TallyTable kinds;
    std::vector<std::string> faults;
    for (const qmtest::ReadQuestion& rq : back->questions) {
        const FilledQuestion& f = *rq.filled;
        if (!rq.row) {
            ADD_FAILURE() << rq.detail;
            continue;
        }
        const qm::ScanRow& r = *rq.row;
        const bool certain = rq.verdict != Verdict::Review;
        const bool right = rq.verdict == Verdict::CertainRight;
        ++n.questions;
        if (!certain) {
            ++n.review;
        } else if (right) {
            ++n.certain_right;
        } else {
            ++n.certain_wrong;
            faults.push_back("CERTAIN AND WRONG: " + rq.detail);
        }
        if (f.kind == "single" || f.kind == "multiple") {
            for (const std::string& kind : qmtest::mark_kinds(f)) {
                kinds.add(kind, c.scan.name, rq.verdict);
                by_kind().add(kind, c.scan.name, rq.verdict);
            }
        }
        if (qmtest::single_plain_tick(f)) {
            ++n.plain_ticks;
            n.plain_ticks_certain += certain;
        }
        switch (f.expect) {
        case Expect::Certain:
            ++n.clear;
            if (right)
                ++n.clear_certain_right;
            else if (!certain)
                std::printf("  clear fill in review: %s\n", rq.detail.c_str());
            break;
        case Expect::Review:
            ++n.doubtful;
            if (!certain)
                ++n.doubtful_in_review;
            else if (right)
                faults.push_back("doubtful mark read as certain: " + rq.detail);
            break;
        case Expect::Either:
            ++n.either;
            if (right)
                ++n.either_certain_right;
            break;
        }
        // A certain row of a question with a key earns its points by the
        // key; a row in review earns none yet.
        const qm::Question* q = model_question(batch.model, f.number);
        ASSERT_NE(q, nullptr);
        if (certain && !q->correct.empty()) {
            std::vector<std::string> key = q->correct, read = r.answer;
            std::sort(key.begin(), key.end());
            std::sort(read.begin(), read.end());
            ASSERT_TRUE(r.points.has_value()) << rq.detail;
            EXPECT_EQ(*r.points, key == read ? q->max_points : 0.0) << rq.detail;
        } else if (!certain) {
            EXPECT_FALSE(r.points.has_value()) << rq.detail;
        }
    }
    // Every question has a crop box, so one whose grid was not read (or lay
    // too far off) would still be read, without the grid's offset; but the
    // grid is there to be read on every one of these scans.
    std::map<std::string, std::string> gridless;
    for (const qm::ScanRow& r : imported.rows) {
        if (!r.marker) {
            ++n.no_grid;
            gridless[r.student] += " " + std::to_string(r.number);
        }
    }
    for (const auto& [student, numbers] : gridless)
        std::printf("  no question-number grid read for student %s: questions%s\n", student.c_str(), numbers.c_str());
    print_header();
    print_row(c.scan.name, n);
    kinds.print(c.scan.name.c_str());
    table().emplace_back(c.scan.name, n);
    for (const std::string& f : faults)
        ADD_FAILURE() << c.scan.name << " (seed " << seed << "): " << f;
    EXPECT_EQ(n.certain_wrong, 0u) << c.scan.name;
    EXPECT_EQ(n.no_grid, 0u) << c.scan.name << ": rows without their question-number grid";
    EXPECT_TRUE(faults.empty()) << c.scan.name;
    EXPECT_GE(n.clear_certain_right + c.clear_in_review, n.clear) << c.scan.name << ": " << c.why;
}

std::string case_name(const testing::TestParamInfo<size_t>& info)
{
    std::string s;
    for (char ch : cases[info.param].scan.name)
        s += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return std::to_string(info.param) + "_" + s;
}

INSTANTIATE_TEST_SUITE_P(Distortions, BlackBox, testing::Range(size_t(0), std::size(cases)), case_name);

}  // namespace
