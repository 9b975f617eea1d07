// The reviewedpdf subcommand through the dispatcher: refused while a scan or
// print job holds its slot (a parked overlap does not count), otherwise the
// new PDF and the answer true.
#include <gtest/gtest.h>

#include "authoring/print.h"
#include "core/json.h"
#include "library/library_fixture.h"
#include "platform/files.h"
#include "shell/tk_actions.h"

namespace {

using qmtest::tr;

// Seeds one administration with a single reviewed open question, 1.5 of 2 points, and then hands
// the library to an AppState, so that each test only has to set the job slots and call the
// command.
class ReviewedPdfAction : public qmtest::LibraryTest {
protected:
    void SetUp() override
    {
        LibraryTest::SetUp();
        if (HasFatalFailure())
            return;
        exec("INSERT INTO classes VALUES ('c1','Class','2030','2030-01-01 00:00:00')");
        exec("INSERT INTO exams(exam_id,title,pdf_path,model_path,pages_per_student,created_at) "
             "VALUES ('e1','Test','','',1,'2030-01-01 00:00:00')");
        // The administration carries its own model_json, with one page per pupil and the one
        // question that the result below refers to.
        exec("INSERT INTO administrations(administration_id,exam_id,class_id,title,administration_date,status,"
             "created_at,model_json) VALUES ('a1','e1','c1','Toets','2030-01-05','grading','2030-01-01 00:00:00',"
             "'{\"pages_per_student\":1,\"questions\":[{\"number\":1,\"kind\":\"open\",\"max_points\":2}]}')");
        exec("INSERT INTO administration_students VALUES ('a1','s1','7','Anna')");
        exec("INSERT INTO question_results(administration_id,student_id,question_number,detected_answer,points,"
             "confidence,reviewed,note,updated_at,pending) VALUES ('a1','s1',1,'',1.5,1,1,'','2030-01-06',0)");
        // Moved only once the seeding is done; from here on the library belongs to the state.
        app = std::make_unique<qm::AppState>(std::move(lib));
    }

    // Only the target path varies. A success comes back as the JSON text of the answer, so the
    // boolean reads "true".
    std::string call(const std::string& path)
    {
        auto r = qm::dispatch_command(*app, {"reviewedpdf", "a1", "s1", path, "points", "grade"});
        return r.ok() ? qm::json::write(*r) : "error: " + r.error().text();
    }

    std::unique_ptr<qm::AppState> app;
};

TEST_F(ReviewedPdfAction, WritesTheFileAndAnswersNothing)
{
    const auto path = dir / "Anna.pdf";
    EXPECT_EQ(call(path.string()), "null");
    auto bytes = qm::fs::read_file(path);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(bytes->substr(0, 8), "%PDF-1.5");
}

TEST_F(ReviewedPdfAction, WaitsForScanAndPrintJobsButNotForAParkedOverlap)
{
    const std::string busy = "error: " + tr("desk_wait_scan_print");

    auto [scan_sender, scan_receiver] = qm::Channel<qm::ScanMessage>::make();
    app->scan.receiver.emplace(std::move(scan_receiver));
    EXPECT_EQ(call((dir / "1.pdf").string()), busy);
    app->scan.receiver.reset();

    auto [print_sender, print_receiver] = qm::Channel<qm::PrintMessage>::make();
    app->print = std::make_unique<qm::PrintJob>();
    app->print->receiver = std::move(print_receiver);
    EXPECT_EQ(call((dir / "2.pdf").string()), busy);
    app->print.reset();
    EXPECT_FALSE(qm::fs::is_regular_file(dir / "1.pdf") || qm::fs::is_regular_file(dir / "2.pdf"));

    app->scan.pending.emplace();
    EXPECT_EQ(call((dir / "3.pdf").string()), "null");
}

}  // namespace
