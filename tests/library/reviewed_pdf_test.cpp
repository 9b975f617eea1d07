// The reviewed-work PDF from a real library: a class filled in, scanned,
// imported and partly graded, its graded work read back with poppler and
// qpdf; and every refusal, each leaving no file and the library and the
// scan archive as they were.
#include <gtest/gtest.h>

#include <sstream>

#include "authoring/pdf_oracles.h"
#include "core/digest.h"
#include "core/i18n.h"
#include "library/graded_class.h"
#include "library/library_fixture.h"
#include "library/reviewed_pdf.h"
#include "platform/files.h"

namespace {

namespace fs = std::filesystem;
using qmtest::GradedClass;

// A graded class is built once per test run and shared, since making, scanning and grading it is
// the costly part. Each test then copies its library and scan archive into a folder of its own,
// opens the copy, writes a reviewed PDF and inspects the file with outside tools. Tests may
// therefore change rows and archive files freely, but must leave the shared class alone. If
// building fails, graded() gives null, and SetUp stops each test before it uses it.
const GradedClass* graded()
{
    // The folder object is never deleted, so its destructor does not run and the files stay
    // available for every later copy.
    static qmtest::Scratch* dir = new qmtest::Scratch;
    // A static is initialised once, also when building fails: later calls get the same null and do
    // not try again.
    static GradedClass* made = [] {
        qm::set_language("en");
        auto g = qmtest::make_graded_class(dir->path(), "11\tAlan Turing\n12\tAda Lovelace\n13\tGrace Hopper");
        if (!g.ok()) {
            ADD_FAILURE() << g.error().text();
            // The cast gives both returns of the lambda the same type, which its deduced return
            // type requires.
            return static_cast<GradedClass*>(nullptr);
        }
        return new GradedClass(std::move(g).value());
    }();
    return made;
}

std::string tr(std::string_view key) { return std::string(qm::translate(key)); }
std::string tr(std::string_view key, std::vector<std::string> args) { return qm::translate_with(key, args); }

// Every file under a folder with its digest, to see that nothing changed.
std::map<std::string, std::string> tree(const fs::path& dir)
{
    std::map<std::string, std::string> out;
    // Only regular files are entered, under their path relative to the folder. Comparing two such
    // maps shows a file that was added, removed, renamed or changed; folders themselves are not
    // compared.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) {
            auto bytes = qm::fs::read_file(e.path());
            // A file that cannot be read still gets an entry, so it is not mistaken for a file
            // that is absent.
            out[fs::relative(e.path(), dir).string()] = bytes.ok() ? qm::sha256_hex(*bytes) : "unreadable";
        }
    return out;
}

// A private copy of the graded library and its archive.
class ReviewedWork : public ::testing::Test {
public:
    void SetUp() override
    {
        // The language is set again for each test because InDutch changes it, and the expected
        // texts are looked up in the current language.
        qm::set_language("en");
        ASSERT_TRUE(graded()) << "fixture not built";
        const fs::path from = graded()->cls.library.parent_path();
        fs::create_directories(home());
        // The files are copied before the copy is opened, so the library under test never points
        // at the shared one.
        fs::copy(from / "Library.db", home() / "Library.db");
        fs::copy(from / "ScanArchive", home() / "ScanArchive", fs::copy_options::recursive);
        auto lib = qm::open_library_file(home() / "Library.db");
        ASSERT_TRUE(lib.ok()) << lib.error().text();
        lib_ = std::move(lib).value();
        // The output folder lies beside home, not inside it, so that the two can be compared
        // separately.
        fs::create_directories(out_dir());
    }

    fs::path home() const { return dir_.path() / "home"; }
    fs::path out_dir() const { return dir_.path() / "out"; }
    // An archived scan is named after its fingerprint, the SHA-256 digest of the PDF; relink
    // follows the same rule.
    fs::path archive_file() const { return home() / "ScanArchive" / (graded()->fingerprint + ".pdf"); }
    const std::string& admin() const { return graded()->cls.administration_id; }
    // Booklet order is by name: Ada Lovelace, Alan Turing, Grace Hopper.
    const std::string& student(size_t i) const { return graded()->cls.students.at(i).student_id; }

    // The status goes back unchecked, because the refusal tests need the error; pdf_of is the
    // variant that expects success.
    qm::Status write(const std::string& student_id, const fs::path& path, const std::vector<std::string>& sections)
    {
        return qm::write_reviewed_pdf(*lib_, admin(), student_id, path, sections);
    }
    std::string pdf_of(size_t i, const std::vector<std::string>& sections)
    {
        // The counter gives every call a new name, since writing to an existing file is refused.
        const fs::path p = out_dir() / ("s" + std::to_string(i) + "-" + std::to_string(++n_) + ".pdf");
        auto s = write(student(i), p, sections);
        EXPECT_TRUE(s.ok()) << s.error().text();
        auto bytes = qm::fs::read_file(p);
        return bytes.ok() ? *bytes : "";
    }
    void sql(const std::string& text, const std::vector<qm::sql::Param>& params = {})
    {
        auto conn = lib_->borrow();
        qmtest::exec(**conn, text, params);
    }
    // Puts a one-page scan of `page` into the archive and links it as
    // sheet `sheet` of student `i`.
    void relink(size_t i, uint32_t sheet, const qm::PageImage& page)
    {
        const qmtest::ScanPage scanned = qmtest::scan_page(page);
        const std::string pdf = qmtest::scan_of({&scanned});
        // The digest serves both as the file name and as the fingerprint in the row. The two must
        // agree, or the test would stop at a corrupt archive before reaching the sheet code.
        const std::string f = qm::sha256_hex(pdf);
        qmtest::write_text(home() / "ScanArchive" / (f + ".pdf"), pdf);
        // The new PDF has one page, so the source page becomes 1. This only changes an active link
        // that already exists; it does not create one.
        sql("UPDATE qm_scan_pages SET fingerprint=?,source_page=1 WHERE administration_id=? AND student_id=? AND "
            "sheet=? AND active=1",
            {f, admin(), student(i), int64_t(sheet)});
    }
    // Sheet `sheet` of student `i` as printed, rendered at 300 dpi.
    qm::PageImage printed_sheet(size_t i, uint32_t sheet)
    {
        // The empty callback leaves the page images as they were printed, with no pupil's marks on
        // them.
        auto pages = qmtest::scanned_sheets(graded()->cls.sheets_pdf, qmtest::scan_dpi_scale,
                                            [](size_t, qm::PageImage&) {});
        EXPECT_TRUE(pages.ok());
        // The sheets lie in booklet order, two per student: sheet 1 of student 1 is at 1 * 2 + 1 -
        // 1 = 2, counting from 0.
        return qmtest::decoded(pages->at(i * 2 + sheet - 1));
    }

    qmtest::Scratch dir_;
    // Members are destroyed in reverse order, so the library closes before dir_, declared above
    // it, goes away.
    std::unique_ptr<qm::WorkLibrary> lib_;
    int n_ = 0;
};

struct Word {
    std::string text;
    double x0, y0, x1, y1;
};

// The words of one page with their boxes (points from the top left).
std::vector<Word> words_of(const qmtest::PdfFile& f, int page)
{
    // Giving the same page as first and last limits the output to that page, and "-" sends it to
    // standard output.
    auto r = qmtest::run({"pdftotext", "-bbox", "-f", std::to_string(page), "-l", std::to_string(page),
                          f.path().string(), "-"});
    std::vector<Word> out;
    std::istringstream in(r.out);
    std::string line;
    // The parsing relies on pdftotext writing one word element per line; other lines are skipped.
    while (std::getline(in, line)) {
        auto at = line.find("<word ");
        if (at == std::string::npos)
            continue;
        auto attr = [&](const char* name) {
            // The search starts at the word element. The value begins after the name and the two
            // characters =", and stod stops by itself at the closing quote.
            auto p = line.find(std::string(name) + "=\"", at);
            return std::stod(line.substr(p + std::string(name).size() + 2));
        };
        // The text first takes everything after the opening tag; the next line cuts it off at the
        // closing tag.
        Word w{line.substr(line.find('>', at) + 1), attr("xMin"), attr("yMin"), attr("xMax"), attr("yMax")};
        w.text = w.text.substr(0, w.text.find("</word>"));
        out.push_back(w);
    }
    return out;
}

TEST_F(ReviewedWork, ARealScanReadsBackAsGradedWork)
{
    // Student 0 is Ada Lovelace, whose name, scores and note are expected below.
    const std::string pdf = pdf_of(0, {"scans", "key", "points", "notes", "grade"});
    qmtest::PdfFile f(pdf);
    EXPECT_EQ(f.qpdf_check().exit_code, 0) << f.qpdf_check().out;

    // One DCT image per sheet, nothing else.
    const std::string images = qmtest::run({"pdfimages", "-list", f.path().string()}).out;
    std::istringstream rows(images);
    std::string row;
    int jpeg = 0, other = 0;
    // The first two lines of pdfimages -list are headings, so counting starts at the third.
    for (int n = 0; std::getline(rows, row); ++n)
        if (n >= 2)
            (row.find(" jpeg ") != std::string::npos ? jpeg : other)++;
    EXPECT_EQ(jpeg, 2) << images;
    EXPECT_EQ(other, 0) << images;

    const std::string text = f.text();
    for (const std::string& s :
         {tr("doc_reviewed"), tr("doc_question_short", {"1"}), tr("doc_question_short", {"7"}),
          tr("doc_overlay_score", {"1", "1"}), tr("doc_overlay_score", {"1.5", "2"}), tr("doc_correct", {"B"}),
          tr("doc_correct", {"A, C"}), tr("doc_note", {"Good reasoning"}),
          std::string("Circulation \u00b7 Ada Lovelace (12)")})
        EXPECT_NE(text.find(s), std::string::npos) << s << "\n" << text;
    // pdftotext gives the three spaces around the dot as one.
    EXPECT_NE(text.find("Total: 9.5 / 10 points \u00b7 Grade: 9.6 \u00b7 " + tr("grade_output_passed")),
              std::string::npos)
        << text;

    // Each label stands where the grid of its question was printed: its
    // baseline 5 pt below the grid's top edge (8.75 mm square, centred 5.625 mm
    // below the question's top), on an image that starts 62.37 pt down and is
    // scaled by 507.402 / 1241. pdftotext's box reaches below the baseline by
    // the font's descent (1.7 pt at 8 pt).
    const qm::Model& model = graded()->cls.model;
    // The labels of each page are collected first and then compared with the questions that the
    // model places on that page.
    for (int page = 1; page <= 2; ++page) {
        std::map<uint32_t, double> label_y;
        const auto words = words_of(f, page);
        // A label is the word "Q." close to the left edge, followed by its number as a separate
        // word. The limit on x0 keeps out the same text further right. Writing k + 1 < size also
        // works for a page without words, where size - 1 would wrap around.
        for (size_t k = 0; k + 1 < words.size(); ++k)
            if (words[k].text == "Q." && words[k].x0 < 30)
                label_y[uint32_t(std::stoul(words[k + 1].text))] = words[k].y1;
        for (const qm::Question& q : model.questions) {
            if (q.geometry.page_number != uint32_t(page))
                continue;
            // The check must come before the lookup, because label_y[...] would quietly add a
            // missing label at height 0.
            ASSERT_TRUE(label_y.count(q.number)) << "Q. " << q.number << " on page " << page;
            // The question's top goes from points to pixels at 150 dpi, and the grid starts 5.625
            // - 4.375 = 1.25 mm lower, about 7.4 pixels. For a question 72 pt down that is 150 +
            // 7.4 = 157.4 pixels.
            const double grid_top_px = q.geometry.crop_box[1] * 150 / 72 + (5.625 - 4.375) * 150 / 25.4;
            // Back to points on the output page: 157.4 pixels * 507.402 / 1241 is about 64.3, and
            // with 62.37 + 5 + 1.7 the label's box ends near 133.4.
            const double expected = 62.37 + grid_top_px * 507.402 / 1241 + 5 + 1.7;
            EXPECT_NEAR(label_y[q.number], expected, 2) << "Q. " << q.number;
        }
    }
}

TEST_F(ReviewedWork, BlueMarksStayBlue)
{
    // Alan Turing wrote in blue ballpoint, Ada Lovelace in pencil.
    auto blue_pixels = [&](size_t i) {
        qmtest::PdfFile f(pdf_of(i, {"scans"}));
        // The prefix holds the student's index, so the images of the two calls do not overwrite
        // each other.
        const fs::path prefix = dir_.path() / ("img" + std::to_string(i));
        // With -j a JPEG image is written out as stored, so the colours are those in the PDF. Only
        // the first page is taken.
        qmtest::run({"pdfimages", "-j", "-f", "1", "-l", "1", f.path().string(), prefix.string()});
        cv::Mat bgr = cv::imread(prefix.string() + "-000.jpg", cv::IMREAD_COLOR);
        EXPECT_FALSE(bgr.empty());
        int n = 0;
        for (int y = 0; y < bgr.rows; ++y)
            for (int x = 0; x < bgr.cols; ++x) {
                const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
                // OpenCV orders the channels blue, green, red, so this asks for a fairly bright
                // blue at least 61 above red. Grey pencil has nearly equal channels and does not
                // count.
                n += p[0] > 120 && p[0] > p[2] + 60;
            }
        return n;
    };
    // The wide gap between 500 and 50 leaves room for stray pixels from JPEG compression.
    EXPECT_GT(blue_pixels(1), 500);
    EXPECT_LT(blue_pixels(0), 50);
}

TEST_F(ReviewedWork, InDutch)
{
    qm::set_language("nl");
    // Dutch is set before the PDF is written, and the points then appear with a decimal comma: 1,5
    // and not 1.5.
    const std::string text = qmtest::PdfFile(pdf_of(0, {"points"})).text();
    // tr looks a text up at the moment it is called, so Dutch must still be current when the
    // expected texts are made.
    qm::set_language("nl");
    EXPECT_NE(text.find(tr("doc_points", {"1,5", "2"})), std::string::npos) << text;
    EXPECT_NE(text.find(tr("doc_reviewed")), std::string::npos) << text;
    qm::set_language("en");
}

TEST_F(ReviewedWork, SectionsWithoutScans)
{
    // Only "grade": the header, a blank line, the total line and a blank line.
    const std::string grade = qmtest::PdfFile(pdf_of(0, {"grade"})).text();
    // Choosing only the grade leaves out the headings of the separate questions, while the page
    // footer is still printed.
    EXPECT_EQ(grade.find(tr("doc_question", {"1"})), std::string::npos);
    EXPECT_NE(grade.find(tr("doc_review_footer", {"1"})), std::string::npos);
    // "model" gives the open question's model answer, never a choice key.
    const std::string model = qmtest::PdfFile(pdf_of(1, {"model"})).text();
    EXPECT_NE(model.find(tr("doc_model_answer", {"The heart contracts and pushes the blood on."})), std::string::npos);
    // "B" is the key of a choice question, so it must not turn up as a model answer.
    EXPECT_EQ(model.find(tr("doc_model_answer", {"B"})), std::string::npos);
}

TEST_F(ReviewedWork, RefusalsLeaveNothingBehind)
{
    struct Case {
        const char* what;
        // The setup receives the case's own fixture, not the running test. Null means that the
        // library stays as copied.
        std::function<void(ReviewedWork&)> setup;
        std::string file = "graded.pdf";
        std::vector<std::string> sections = {"scans", "points", "key"};
        // An empty text means that the message carries a further cause, and then only its first
        // part is compared.
        std::string error;
        size_t student = 0;
    };
    std::vector<Case> cases = {
        {"capital section word", nullptr, "graded.pdf", {"Scans"}, tr("doc_choose_section")},
        {"singular note", nullptr, "graded.pdf", {"points", "note"}, tr("doc_choose_section")},
        {"no section", nullptr, "graded.pdf", {}, tr("doc_choose_section")},
        {"PDF in capitals", nullptr, "x.PDF", {"scans"}, tr("doc_choose_pdf")},
        {"no extension", nullptr, "graded", {"scans"}, tr("doc_choose_pdf")},
        {"an existing file, library not read",
         [](ReviewedWork& t) {
             // Two things are wrong at once: the file exists and the pupils are gone. Getting the
             // file's error shows that the path is checked before the pupil is looked up.
             qmtest::write_text(t.out_dir() / "taken.pdf", "mine");
             t.sql("DELETE FROM administration_students");
         },
         "taken.pdf", {"scans"}, tr("doc_file_exists")},
        {"another administration's student",
         [](ReviewedWork& t) { t.sql("DELETE FROM administration_students WHERE student_id=?", {t.student(0)}); },
         "graded.pdf", {"grade"}, tr("doc_choose_pupil") + ": Query returned no rows"},
        {"never issued",
         [](ReviewedWork& t) { t.sql("UPDATE administrations SET model_json=''"); },
         "graded.pdf", {"grade"}, ""},
        {"no questions",
         [](ReviewedWork& t) { t.sql("UPDATE administrations SET model_json='{\"pages_per_student\":2,\"questions\":[]}'"); },
         "graded.pdf", {"grade"}, tr("doc_no_model")},
        {"no scan table", [](ReviewedWork& t) { t.sql("DROP TABLE qm_scan_pages"); }, "graded.pdf", {"scans"},
         tr("doc_no_scans")},
        {"three sheets missing",
         [](ReviewedWork& t) {
             // The model determines how many sheets are expected. With three expected and all
             // links deleted, the message has to name 1, 2 and 3.
             t.sql("UPDATE administrations SET model_json=replace(model_json,'\"pages_per_student\":2',"
                   "'\"pages_per_student\":3')");
             t.sql("DELETE FROM qm_scan_pages WHERE student_id=?", {t.student(0)});
         },
         "graded.pdf", {"scans"}, tr("doc_missing_sheets", {"1, 2, 3"})},
        {"upper-case fingerprint",
         [](ReviewedWork& t) { t.sql("UPDATE qm_scan_pages SET fingerprint=upper(fingerprint)"); }, "graded.pdf",
         {"scans"}, tr("doc_archive_corrupt")},
        {"a short fingerprint",
         [](ReviewedWork& t) { t.sql("UPDATE qm_scan_pages SET fingerprint=substr(fingerprint,2)"); }, "graded.pdf",
         {"scans"}, tr("doc_invalid_sheet_link")},
        {"archive changed",
         [](ReviewedWork& t) { qmtest::write_text(t.archive_file(), graded()->scan_pdf + "\n"); }, "graded.pdf",
         {"scans"}, tr("doc_archive_corrupt")},
        {"archive deleted", [](ReviewedWork& t) { fs::remove(t.archive_file()); }, "graded.pdf", {"scans"},
         tr("doc_scan_missing") + ": No such file or directory (os error 2)"},
        {"source page beyond the PDF",
         [](ReviewedWork& t) {
             // Only sheet 2 gets a bad page and sheet 1 stays valid: one wrong link refuses the
             // whole PDF.
             t.sql("UPDATE qm_scan_pages SET source_page=7 WHERE student_id=? AND sheet=2", {t.student(0)});
         },
         "graded.pdf", {"scans"}, tr("doc_invalid_source_page")},
        {"PAGE 2 linked as sheet 1",
         [](ReviewedWork& t) {
             // The student is right but the page is not. Because relink stores a matching
             // fingerprint, the refusal can only come from the code on the sheet.
             qm::PageImage p = t.printed_sheet(0, 2);
             t.relink(0, 1, p);
         },
         "graded.pdf", {"scans"}, tr("doc_wrong_sheet")},
        {"another student's sheet",
         [](ReviewedWork& t) {
             // Here the page number is right and the student is not; the error is the same.
             qm::PageImage p = t.printed_sheet(1, 1);
             t.relink(0, 1, p);
         },
         "graded.pdf", {"scans"}, tr("doc_wrong_sheet")},
        {"no readable QR code",
         [](ReviewedWork& t) {
             qm::PageImage p = t.printed_sheet(0, 1);
             // The code is removed before relink computes the digest, so the archive file itself
             // is intact.
             qmtest::remove_qr(p, qmtest::scan_dpi_scale);
             t.relink(0, 1, p);
         },
         "graded.pdf", {"scans"}, tr("doc_unreadable_pupil_code")},
        {"no folder", nullptr, "", {"grade"}, tr("doc_choose_folder")},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        // gtest's Test class is abstract, so an empty TestBody is needed to create a fixture by
        // hand. Every case thus gets its own copy, and damage done by one setup does not reach the
        // next.
        struct Fresh : ReviewedWork {
            void TestBody() override {}
        } t;
        // gtest calls SetUp only for the test it runs itself, so this object needs the call
        // written out.
        t.SetUp();
        if (c.setup)
            c.setup(t);
        // The state is recorded after the setup, so the setup's own changes do not count as
        // differences.
        const auto before_home = tree(t.home());
        const auto before_out = tree(t.out_dir());
        // The case without a file name passes a bare relative name, a path that has no folder
        // part.
        const fs::path path = c.file.empty() ? fs::path("graded.pdf") : t.out_dir() / c.file;
        auto s = t.write(t.student(c.student), path, c.sections);
        // A write that succeeds ends the test here, since the lines below read the error.
        ASSERT_FALSE(s.ok());
        if (c.error.empty())
            EXPECT_EQ(s.error().chain().front(), tr("doc_not_issued")) << s.error().text();
        else
            EXPECT_EQ(s.error().text(), c.error);
        // Home holds both the database and the archive, so any write to either would change a
        // digest.
        EXPECT_EQ(tree(t.home()), before_home);
        EXPECT_EQ(tree(t.out_dir()), before_out);
        // A relative path would land in the working directory, which neither of the two trees
        // covers.
        EXPECT_FALSE(fs::exists("graded.pdf"));
    }
}

TEST_F(ReviewedWork, AcceptedSheetCodes)
{
    // "PAGE" written 02, on a sheet archived in a PDF of its own.
    qm::PageImage p = printed_sheet(0, 2);
    // The code is complete and names the right student and exam; only the page is written "02"
    // instead of "2". It must be read as a number and accepted as sheet 2.
    qmtest::replace_qr(p, qmtest::scan_dpi_scale,
                       "QUIREMARK|ADMIN|" + admin() + "|STUDENT|" + student(0) + "|EXAM|" + graded()->cls.exam_id +
                           "|PAGE|02|LAYOUT|1");
    relink(0, 2, p);
    const std::string pdf = pdf_of(0, {"scans"});
    // The temporary PdfFile lives until the end of the whole statement, so its file still exists
    // while pdfimages runs.
    const std::string images = qmtest::run({"pdfimages", "-list", qmtest::PdfFile(pdf).path().string()}).out;
    // Two heading lines and one line per sheet make four, so the replaced sheet is in the PDF
    // along with the original one.
    EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 4) << images;
}

}  // namespace
