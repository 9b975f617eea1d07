// --analyze as a caller sees it: the demo library's booklets filled in and
// scanned, read back by the program into one compact JSON array of rows
// with their keys in declared order; every refused scan with its message on
// standard error, nothing on standard output and exit code 1.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "core/json.h"
#include "library/db.h"
#include "library/scan_job.h"
#include "scan/scan_import.h"
#include "cli/demo_scans.h"
#include "scan/scan_import_fixture.h"
#include "core/i18n.h"
#include "support/mini_pdf.h"
#include "support/library_holder.h"
#include "support/process.h"
#include "support/temp.h"

namespace {

using qmtest::run_program;
using qmtest::ScanPage;

using qmtest::english;
constexpr double scan_scale = qmtest::scan_dpi_scale;

template <class T>
std::string err(const qm::Result<T>& r)
{
    return r.ok() ? "ok" : r.error().text();
}

// What the tests share: the class with its library, a second administration added to it, the
// completed booklets as scanned pages, and the blank pages of that second administration. The flag
// tells a half-built object from a usable one.
struct Demo {
    qmtest::Scratch dir;
    qmtest::ScanClass cls;
    qmtest::ScanClass other;
    std::vector<ScanPage> filled;
    std::vector<ScanPage> foreign;
    bool ready = false;
};

const Demo& demo()
{
    // The lambda runs once, at the first call, and its result is kept until the process ends, so
    // tests may hold pointers to its pages. A failed build is not tried again: later calls return
    // the same object with ready still false.
    static Demo* d = [] {
        qm::set_language("en");
        auto* out = new Demo;
        auto cls = qmtest::demo_class(out->dir / "Demo", english);
        if (!cls.ok()) {
            ADD_FAILURE() << err(cls);
            return out;
        }
        out->cls = std::move(cls).value();
        auto other = qmtest::add_administration(out->cls, "Tweede afname", out->dir / "Other.pdf");
        auto filled = qmtest::filled_booklets(out->cls, qmtest::demo_marks, {0.7, -1.1, 0.3, -0.4}, scan_scale);
        if (!other.ok() || !filled.ok()) {
            ADD_FAILURE() << err(other) << " " << err(filled);
            return out;
        }
        out->other = std::move(other).value();
        auto foreign = qmtest::blank_sheets(out->other.sheets_pdf, scan_scale);
        if (!foreign.ok()) {
            ADD_FAILURE() << err(foreign);
            return out;
        }
        out->foreign = std::move(foreign).value();
        out->filled = std::move(filled).value();
        out->ready = true;
        return out;
    }();
    return *d;
}

class AnalyzeCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The program under test takes its language from the environment, but the expected texts
        // are made by qm::translate in this process. Both have to be English or the comparisons
        // fail.
        qm::set_language("en");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test indexes into
        // page lists that were never filled.
        if (!demo().ready)
            GTEST_FAIL() << "demo not built";
    }
    // The order of the vector is the page order of the PDF, which is what the page numbers in
    // error messages count. Passing pointers lets a test mix pages of both administrations or put
    // one page in twice.
    std::string write_scan(const std::vector<const ScanPage*>& pages)
    {
        // The counter gives each scan its own name, scan1.pdf, scan2.pdf and so on, so a table of
        // cases can hold several scans without one overwriting another.
        const qm::fs::Path p = dir_ / ("scan" + std::to_string(++n_) + ".pdf");
        qmtest::write_text(p, qmtest::scan_of(pages));
        return p.string();
    }
    // Names the demo's first administration whatever the pages are, which is what makes the second
    // administration's pages foreign. The option is a parameter so that both spellings can be
    // tried.
    qmtest::Outcome analyze(const std::string& pdf, const std::string& option = "--analyze")
    {
        return run_program({option, demo().cls.library.string(), demo().cls.administration_id, pdf}, english);
    }
    static std::string page_error(uint32_t page, std::string_view key)
    {
        return qm::translate_with("scan.page_context", {std::to_string(page)}) + ": " + std::string(qm::translate(key)) +
               "\n";
    }

    qmtest::Scratch dir_;
    int n_ = 0;
};

TEST_F(AnalyzeCommand, PrintsTheRowsOfAScanAsOneCompactArray)
{
    const Demo& d = demo();
    std::vector<const ScanPage*> pages;
    for (const auto& p : d.filled)
        pages.push_back(&p);
    const std::string pdf = write_scan(pages);
    for (const char* option : {"--analyze", "--analyse"}) {
        SCOPED_TRACE(option);
        auto o = analyze(pdf, option);
        ASSERT_EQ(o.exit_code, 0) << o.err;
        EXPECT_EQ(o.err, "");
        ASSERT_FALSE(o.out.empty());
        EXPECT_EQ(o.out.back(), '\n');
        EXPECT_EQ(o.out.find('\n'), o.out.size() - 1) << "one line";
        EXPECT_EQ(o.out.find(": "), std::string::npos) << "compact";

        // Exactly what the recognition gives in this process.
        auto imp = qm::analyze_scan_file(d.cls.library, d.cls.administration_id, pdf);
        ASSERT_TRUE(imp.ok()) << err(imp);
        // The output was just seen to end in a newline, so equality means that analyze_rows_json
        // supplies that newline itself.
        EXPECT_EQ(o.out, qm::analyze_rows_json(imp->rows));

        auto parsed = qm::json::parse(o.out.substr(0, o.out.size() - 1));
        ASSERT_TRUE(parsed.ok()) << err(parsed);
        ASSERT_TRUE(parsed->is_array());
        ASSERT_EQ(parsed->items().size(), d.cls.students.size() * d.cls.model.questions.size());
        // The order matters beyond this comparison: the checks below and in TheDemoAnswersAreRead
        // pick members by position, such as 3 for the number and 5 for the answer. A key inserted
        // in the middle shifts those indexes.
        const std::vector<std::string> keys = {"student", "name",       "page",       "number",        "kind",
                                               "answer",  "review",     "model",      "bounds",        "width",
                                               "marker",  "max_points", "confidence", "vision_answer", "options",
                                               "points"};
        for (const auto& row : parsed->items()) {
            ASSERT_TRUE(row.is_object());
            std::vector<std::string> got;
            for (const auto& [k, v] : row.members())
                got.push_back(k);
            EXPECT_EQ(got, keys);
        }
        // The first row: the first student by label, question 1.
        const auto& first = parsed->items()[0].members();
        EXPECT_EQ(first[1].second.as_string(), d.cls.students[0].number + " " + d.cls.students[0].name);
        EXPECT_EQ(first[3].second.as_uint(), 1u);
        EXPECT_EQ(first[4].second.as_string(), "single");
        EXPECT_EQ(first[7].second.as_string(), "F");
        EXPECT_TRUE(first[13].second.is_null());  // no vision model in the demo
    }
}

// QUIREMARK_SCAN_WORKERS chooses how many threads read pages (1 to 8;
// anything else leaves the default): the output, the messages and the exit
// code never change with it.
TEST_F(AnalyzeCommand, AnyNumberOfPageReadersPrintsTheSame)
{
    const Demo& d = demo();
    std::vector<const ScanPage*> pages;
    for (const auto& p : d.filled)
        pages.push_back(&p);
    const std::string good = write_scan(pages);
    // The good scan is already written at this point. Page 2 of this one belongs to the other
    // administration, with good pages before and after it, so several readers can be at work when
    // it is refused.
    pages.insert(pages.begin() + 1, &d.foreign[0]);
    const std::string refused = write_scan(pages);
    for (const std::string& pdf : {good, refused}) {
        auto with = [&](const std::string& workers) {
            std::vector<std::string> env = english;
            env.push_back("QUIREMARK_SCAN_WORKERS=" + workers);
            return run_program({"--analyze", d.cls.library.string(), d.cls.administration_id, pdf}, env);
        };
        const qmtest::Outcome alone = with("1");
        // Makes sure the two scans really take different paths; without it, two equal failures
        // would also pass the comparisons below.
        EXPECT_EQ(alone.exit_code, pdf == good ? 0 : 1) << alone.err;
        // 2 and 8 are accepted counts, 0 and 9 lie just outside the range, and the empty text and
        // the word are no numbers, so the last four run with the default.
        for (const char* workers : {"2", "8", "", "0", "9", "eight"}) {
            SCOPED_TRACE(std::string("QUIREMARK_SCAN_WORKERS=") + workers);
            const qmtest::Outcome o = with(workers);
            EXPECT_EQ(o.exit_code, alone.exit_code);
            EXPECT_EQ(o.out, alone.out);
            EXPECT_EQ(o.err, alone.err);
        }
    }
}

TEST_F(AnalyzeCommand, TheDemoAnswersAreRead)
{
    const Demo& d = demo();
    std::vector<const ScanPage*> pages;
    for (const auto& p : d.filled)
        pages.push_back(&p);
    auto o = analyze(write_scan(pages));
    ASSERT_EQ(o.exit_code, 0) << o.err;
    auto parsed = qm::json::parse(o.out);
    ASSERT_TRUE(parsed.ok()) << err(parsed);
    // student index, number -> answer, review, points ("-" for null)
    std::map<std::pair<std::string, uint32_t>, std::string> got;
    for (const auto& row : parsed->items()) {
        const auto& m = row.members();
        std::string answer;
        for (const auto& l : m[5].second.items())
            answer += l.as_string();
        // Null and zero differ: null becomes "-" for an answer without a score, while an answer
        // scored as wrong becomes "0.0".
        std::string points = m[15].second.is_null() ? "-" : qm::format_shortest(m[15].second.as_double());
        got[{m[0].second.as_string(), uint32_t(m[3].second.as_uint())}] =
            answer + (m[6].second.as_bool() ? " review " : " certain ") + points;
    }
    const std::string s0 = d.cls.students[0].student_id, s1 = d.cls.students[1].student_id;
    // Follows demo_marks. The first student's empty question 3 goes to review without points. The
    // second student's C against key F and ABE against key AE are both certain and score 0.0, so
    // one letter too many loses the whole point. AB on question 4, which takes a single answer,
    // goes to review, as do the open and drawing questions 5 and 6.
    const std::map<std::pair<std::string, uint32_t>, std::string> want = {
        {{s0, 1}, "F certain 1.0"}, {{s0, 2}, "AE certain 1.0"}, {{s0, 3}, " review -"},
        {{s0, 4}, "B certain 1.0"}, {{s0, 5}, " review -"},      {{s0, 6}, " review -"},
        {{s1, 1}, "C certain 0.0"}, {{s1, 2}, "ABE certain 0.0"}, {{s1, 3}, "A certain 1.0"},
        {{s1, 4}, "AB review -"},   {{s1, 5}, " review -"},       {{s1, 6}, " review -"},
    };
    EXPECT_EQ(got, want);
}

TEST_F(AnalyzeCommand, RefusedScansExitWithTheMessage)
{
    const Demo& d = demo();
    const uint32_t per = d.cls.model.pages_per_student;
    ASSERT_GE(d.filled.size(), 3u);
    qm::PageImage img = qmtest::decoded(d.filled[2]);
    qmtest::remove_qr(img, scan_scale);
    const ScanPage no_qr = qmtest::scan_page(img);
    img = qmtest::decoded(d.filled[0]);
    // The new code names the right administration, student and exam but has no page field, which
    // leaves the missing page number as the reason for the refusal.
    qmtest::replace_qr(img, scan_scale,
                       "QUIREMARK|ADMIN|" + d.cls.administration_id + "|STUDENT|" + d.cls.students[0].student_id +
                           "|EXAM|" + d.cls.exam_id + "|LAYOUT|1");
    const ScanPage no_page_number = qmtest::scan_page(img);
    qmtest::write_text(dir_ / "text.pdf", "Quiremark is not a PDF\n");

    struct Case {
        const char* what;
        std::string pdf;
        std::string error;
    };
    // The number in a page error is the position in the PDF, not the page of the booklet: the code
    // without a page number sits on a first booklet page but is reported as page 2. In the
    // duplicate case filled[0] and filled[per] are the first pages of two students and may stand
    // together; the third page repeats the first and is refused.
    const std::vector<Case> cases = {
        {"another administration", write_scan({&d.foreign[0]}), page_error(1, "scan.session_mismatch")},
        {"an unreadable QR code on page 3", write_scan({&d.filled[0], &d.filled[1], &no_qr}),
         page_error(3, "scan.qr_unreadable")},
        {"a page without page number", write_scan({&d.filled[1], &no_page_number}), page_error(2, "scan.page_missing")},
        {"a duplicate page", write_scan({&d.filled[0], &d.filled[per], &d.filled[0]}),
         page_error(3, "scan.page_duplicate")},
        {"a file that is not a PDF", (dir_ / "text.pdf").string(), std::string(qm::translate("pdf.open_failed")) + "\n"},
        {"no file", (dir_ / "none.pdf").string(),
         std::string(qm::translate("scan.pdf_open")) + ": No such file or directory (os error 2)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto o = analyze(c.pdf);
        EXPECT_EQ(o.exit_code, 1);
        EXPECT_EQ(o.err, c.error);
        EXPECT_EQ(o.out, "");
    }
    // An administration the library does not have.
    auto o = run_program({"--analyze", d.cls.library.string(), "nope", write_scan({&d.filled[0]})}, english);
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_EQ(o.err, std::string(qm::translate("db.model_missing")) + ": Query returned no rows\n");
    // The messages follow the environment's language.
    auto nl = run_program({"--analyze", d.cls.library.string(), d.cls.administration_id, write_scan({&d.foreign[0]})},
                          {"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=nl_NL.UTF-8"});
    EXPECT_EQ(nl.err, qm::fill_placeholders(qm::translate_in("scan.page_context", qm::Language::Dutch), {"1"}) + ": " +
                          std::string(qm::translate_in("scan.session_mismatch", qm::Language::Dutch)) + "\n");
}

// A booklet of which a page was not scanned: the rows of the pages that were.
TEST_F(AnalyzeCommand, AMissingBookletPageLeavesOnlyItsQuestionsOut)
{
    const Demo& d = demo();
    const uint32_t per = d.cls.model.pages_per_student;
    if (per < 2)
        GTEST_SKIP() << "the demo booklet has one page";
    // Everything but the second student's last page.
    std::vector<const ScanPage*> pages;
    // Comparing i + 1 stops one short of the end and, unlike size() - 1, does not wrap around for
    // an empty list. With four pages it takes 0, 1 and 2.
    for (size_t i = 0; i + 1 < d.filled.size(); ++i)
        pages.push_back(&d.filled[i]);
    auto o = analyze(write_scan(pages));
    ASSERT_EQ(o.exit_code, 0) << o.err;
    auto parsed = qm::json::parse(o.out);
    ASSERT_TRUE(parsed.ok());
    size_t last_page_questions = 0;
    // Each comparison adds 0 or 1. If two of the six questions were on the last page, 2 * 6 - 2 =
    // 10 rows would be expected, since only one student misses them.
    for (const auto& q : d.cls.model.questions)
        last_page_questions += q.geometry.page_number == per;
    EXPECT_EQ(parsed->items().size(), 2 * d.cls.model.questions.size() - last_page_questions);
}

}  // namespace

namespace {

// What a teacher can pick by mistake instead of a scan: each is refused at
// once with its own message, without reading an endless device or waiting
// for a pipe's writer (before, /dev/zero grew the process by gigabytes).
TEST_F(AnalyzeCommand, NamesThatAreNoScanFileAreRefusedAtOnce)
{
    // Nothing opens this pipe for writing, so a plain blocking open for reading would wait
    // forever.
    ASSERT_EQ(::mkfifo((dir_ / "pipe.pdf").c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", (dir_ / "zero.pdf").c_str()), 0);
    // Larger than the rendering library can open: refused from its size.
    {
        const std::string huge = (dir_ / "huge.pdf").string();
        FILE* f = std::fopen(huge.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fputs("%PDF-1.4\n", f);
        std::fclose(f);
        // Extends the file to 3 GiB, 3,221,225,472 bytes, by setting its length, so that much data
        // need not be written. What follows the header reads as zeros.
        ASSERT_EQ(::truncate(huge.c_str(), 3LL << 30), 0);
    }
    const std::string open = std::string(qm::translate("scan.pdf_open")) + ": ";
    struct Case {
        std::string path;
        std::string err;
    } cases[] = {
        {"/dev/zero", open + "/dev/zero: Is a device, not a file\n"},
        {(dir_ / "zero.pdf").string(), open + (dir_ / "zero.pdf").string() + ": Is a device, not a file\n"},
        {(dir_ / "pipe.pdf").string(), open + (dir_ / "pipe.pdf").string() + ": Is a pipe, not a file\n"},
        {dir_.path().string(), open + dir_.path().string() + ": Is a directory (os error 21)\n"},
        {(dir_ / "huge.pdf").string(), open + std::string(qm::translate("pdf.document_size")) + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto start = std::chrono::steady_clock::now();
        auto o = analyze(c.path);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
        EXPECT_EQ(o.exit_code, 1);
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.out, "");
    }
}

// Slightly damaged JPEG pages still scan, and the decoder's own warnings
// ("Corrupt JPEG data: 3 extraneous bytes before marker 0xda") never reach
// standard error, where a caller reads the program's messages.
TEST_F(AnalyzeCommand, DecoderWarningsStayOffStandardError)
{
    const Demo& d = demo();
    std::vector<ScanPage> damaged = d.filled;
    for (ScanPage& p : damaged) {
        // FF DA is the JPEG marker that starts the compressed scan data. Bytes put just before it
        // lie between two segments, where the decoder skips them with a warning and goes on.
        const size_t sos = p.jpeg.find("\xFF\xDA");
        ASSERT_NE(sos, std::string::npos);
        p.jpeg.insert(sos, std::string(3, '\0'));
    }
    std::vector<const ScanPage*> pages;
    for (const auto& p : damaged)
        pages.push_back(&p);
    auto o = analyze(write_scan(pages));
    EXPECT_EQ(o.exit_code, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_FALSE(o.out.empty());
    // A refused scan shows only the program's message.
    auto refused = run_program({"--analyze", d.cls.library.string(), "nope", write_scan(pages)}, english);
    EXPECT_EQ(refused.err, std::string(qm::translate("db.model_missing")) + ": Query returned no rows\n");
}

// A scan that was cut short (a copy that stopped half-way, a full disk) is a
// damaged PDF, whatever part of it is left; "Empty PDF" stays for a PDF that
// really has no page. Scanners write linearized files, whose catalog stands
// at the start and so survives the cut.
TEST_F(AnalyzeCommand, AScanCutShortIsDamagedNotEmpty)
{
    const Demo& d = demo();
    std::vector<const ScanPage*> pages;
    for (const auto& p : d.filled)
        pages.push_back(&p);
    const std::string plain = write_scan(pages);
    const std::string linearized = (dir_ / "linearized.pdf").string();
    auto q = qmtest::run({"qpdf", "--linearize", plain, linearized});
    ASSERT_EQ(q.exit_code, 0) << q.err;
    const std::string no_pages = qmtest::make_mini_pdf({});
    const std::string damaged = std::string(qm::translate("pdf.open_failed")) + "\n";
    const std::string empty = std::string(qm::translate("scan.pdf_empty")) + "\n";
    struct Case {
        std::string bytes;
        double kept;  // the part of the file that is left
        std::string err;
    };
    const std::string lin = *qm::fs::read_file(linearized), flat = *qm::fs::read_file(plain);
    const std::vector<Case> cases = {
        {lin, 0.01, damaged},      {lin, 0.1, damaged},      {lin, 0.4, damaged},     {lin, 0.7, damaged},
        {lin, 0.95, damaged},      {flat, 0.1, damaged},     {flat, 0.95, damaged},   {no_pages, 1.0, empty},
        {no_pages, 0.9, damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kept) + " of " + std::to_string(c.bytes.size()) + " bytes");
        const std::string cut = (dir_ / ("cut" + std::to_string(++n_) + ".pdf")).string();
        qmtest::write_text(cut, c.bytes.substr(0, size_t(double(c.bytes.size()) * c.kept)));
        auto o = analyze(cut);
        EXPECT_EQ(o.exit_code, 1);
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.out, "");
    }
}

// Another program that holds the library's lock while a scan is read (a
// database tool with a transaction open, a backup tool): the library is
// busy, with SQLite's reason; the administration is not missing. Once the
// lock is gone the same scan reads.
TEST_F(AnalyzeCommand, ALibraryLockedByAnotherProgramIsBusy)
{
    const Demo& d = demo();
    std::vector<const ScanPage*> pages;
    for (const auto& p : d.filled)
        pages.push_back(&p);
    const std::string scan = write_scan(pages);
    qmtest::LibraryHolder holder(dir_.path(), d.cls.library);
    ASSERT_TRUE(holder.holding());

    auto busy = analyze(scan);
    EXPECT_EQ(busy.exit_code, 1);
    EXPECT_EQ(busy.err, std::string(qm::translate("db.library_busy")) + ": database is locked\n");
    EXPECT_EQ(busy.out, "");

    EXPECT_EQ(holder.release().exit_code, 0);
    auto read = analyze(scan);
    EXPECT_EQ(read.exit_code, 0) << read.err;
    EXPECT_FALSE(read.out.empty());
}

TEST_F(AnalyzeCommand, AFailedWriteOfTheRowsIsAFailure)
{
    const Demo& d = demo();
    std::vector<const ScanPage*> pages;
    for (const auto& p : d.filled)
        pages.push_back(&p);
    // The shell opens /dev/full as standard output, a device on which writes fail for lack of
    // space. The word after the script becomes $0, here the program, and exec puts it in the
    // shell's place, so the exit code and messages are the program's own.
    auto o = qmtest::run({"/bin/sh", "-c", "exec \"$0\" --analyze \"$1\" \"$2\" \"$3\" >/dev/full", QM_PROGRAM,
                          d.cls.library.string(), d.cls.administration_id, write_scan(pages)},
                         english);
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_EQ(o.err, "No space left on device (os error 28)\n");
}

}  // namespace
