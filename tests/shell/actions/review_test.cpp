// The review subcommands on hand-made review rows: the row dictionary, the
// walking order, a row's place among its peers, the reasons report, the
// progress text and the saved position.
#include "shell/actions/review.h"

#include <gtest/gtest.h>

#include "core/i18n.h"
#include "library/scan_fixture.h"

using namespace qmtest;

namespace {

// Checks the functions behind the review commands by calling them directly and comparing whole
// answers as text. Most tests use a list of six rows held in memory, rebuilt before each test,
// while names, progress, status and the saved position are read from a small library on disk.
// Nothing stores those six rows in the library, so a result that counts stored answers differs
// from one that counts rows. Tests change a row or a table first and then call, since the
// functions work from the current state.
std::string answer(const qm::Result<qm::json::Value>& r) { return r.ok() ? qm::json::write(*r) : r.error().text(); }
// Gives the string itself where answer() would give quoted and escaped JSON, so line breaks in a
// report compare as they are. An error comes back as its text, which lets one comparison cover
// success and refusal.
std::string text_of(const qm::Result<qm::json::Value>& r) { return r.ok() ? r->as_string() : r.error().text(); }

struct ReviewTest : ::testing::Test {
    ScanLibrary fx;
    qm::ReviewRows review;

    void SetUp() override
    {
        review.administration_id = admin_id;
        // The rows run student by student, s1 with questions 1 to 3 at indices 0 to 2 and s2 at 3
        // to 5. The index texts and walks below depend on that order.
        review.rows = two_students("x").rows;
    }
};

TEST_F(ReviewTest, ARowAsTheViewSeesIt)
{
    fx.sql("UPDATE administration_students SET number_snapshot='F01', name_snapshot='Proef E\xC3\xA9n' WHERE "
           "student_id='s1'");
    // A reference into the list, so the later changes through r are seen by the following calls
    // too.
    qm::ScanRow& r = review.rows[1];
    r.pixel_answer = {"A"};
    r.vision_answer = std::vector<std::string>{"A", "C"};
    r.marker = qm::MarkerBox{1, 2, 3, 4};
    r.bounds = {0, 10, 1241, 90};
    r.width = 1241;
    r.model = "A, C";
    r.note = "look";
    auto got = qm::review_row(*fx.lib, review, "1");
    ASSERT_TRUE(got.ok()) << err(got);
    // Compared as written text, which also fixes the sorted keys and the decimal point in 2.0. The
    // raw string switches to the delimiter j where the text itself contains a closing parenthesis
    // followed by a quote.
    EXPECT_EQ(qm::json::write(*got),
              R"({"answer":["A","C"],"bounds":[0,10,1241,90],"confidence":0.9,"fixed":"A","hasVision":true,)"
              R"("kind":"multiple","marked":"AC","marker":[1,2,3,4],"max_points":2.0,"model":"A, C",)"
              R"("name":"F01 - Proef Eén","note":"look","number":2,"options":["A","B","C"],"page":1,)"
              R"j("points":2.0,"review":false,"student":"s1","unedited":true,"visionText":"AC (mismatch)",)j"
              R"("vision_answer":["A","C"],"width":1241})");

    // The teacher's stored letters are what is marked.
    r.stored_answer = "";
    // The match is against pixel_answer, not the row's answer. Before, A and C against the pixel
    // answer A gave a mismatch although the row's answer was also A and C; now A alone matches
    // while that answer is unchanged. The empty stored answer counts as an edit, so nothing is
    // shown as marked and unedited turns false.
    r.vision_answer = std::vector<std::string>{"A"};
    got = qm::review_row(*fx.lib, review, "+1");
    ASSERT_TRUE(got.ok()) << err(got);
    EXPECT_EQ(got->find("marked")->as_string(), "");
    EXPECT_FALSE(got->find("unedited")->as_bool());
    EXPECT_EQ(got->find("visionText")->as_string(), "A (match)");
    // Row 3 was left without a vision answer and a marker, and both must come out as null rather
    // than as an empty text or list.
    got = qm::review_row(*fx.lib, review, "3");
    EXPECT_TRUE(got->find("visionText")->is_null());
    EXPECT_TRUE(got->find("marker")->is_null());
    EXPECT_TRUE(got->find("points")->is_null() == !review.rows[3].points);

    // The name leaves out an empty part.
    struct Case {
        const char* number;
        const char* name;
        const char* shown;
    } cases[] = {{"", "Anna", "Anna"}, {"7", "", "7"}, {"", "", ""}, {"7", "Anna", "7 - Anna"}};
    for (const Case& c : cases) {
        // The name is looked up at every call, so changing the snapshot is enough and the review
        // rows stay as they are. Row 0 belongs to s1, the student updated here.
        fx.sql("UPDATE administration_students SET number_snapshot=?, name_snapshot=? WHERE student_id='s1'",
               {std::string(c.number), std::string(c.name)});
        EXPECT_EQ(qm::review_row(*fx.lib, review, "0")->find("name")->as_string(), c.shown);
    }
    // Row 3 belongs to s2. Without the snapshot the whole row is refused, not shown with an empty
    // name.
    fx.sql("DELETE FROM administration_students WHERE student_id='s2'");
    EXPECT_EQ(answer(qm::review_row(*fx.lib, review, "3")), "Query returned no rows");
}

TEST_F(ReviewTest, RowIndicesAreReadStrictly)
{
    // The last two cases fail for different reasons: twenty nines exceed even a 64-bit integer and
    // fail while being read, whereas 6 reads well but lies one past the last index, 5.
    const struct {
        const char* index;
        const char* error;
    } cases[] = {
        {"", "cannot parse integer from empty string"},
        {"abc", "invalid digit found in string"},
        {" 1", "invalid digit found in string"},
        {"-1", "invalid digit found in string"},
        {"1.0", "invalid digit found in string"},
        {"99999999999999999999", "number too large to fit in target type"},
        {"6", "No question selected"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(answer(qm::review_row(*fx.lib, review, c.index)), c.error) << c.index;
        EXPECT_EQ(answer(qm::review_peers(review, c.index, "", "")), c.error) << c.index;
    }
    // A leading plus and leading zeros are accepted, so strict reading still allows more than one
    // spelling of an index.
    EXPECT_EQ(*qm::current_row(review.rows, "+5"), 5u);
    EXPECT_EQ(*qm::current_row(review.rows, "005"), 5u);
}

TEST_F(ReviewTest, TheWalkingOrder)
{
    // s1/1 certain, s1/2 certain, s1/3 review, s2/1 certain, s2/2 review, s2/3 review
    review.rows[3].points.reset();  // certain but without points: stays queued
    // Only the exact word horizontal walks by question, and only the exact text 1 turns the filter
    // on; other words fall back to vertical and unfiltered. With horizontal and 1, question 1
    // gives row 3, question 2 row 4, and question 3 rows 2 and 5, hence 3 4 2 5.
    struct Case {
        const char* order;
        const char* filter;
        const char* walk;
    } cases[] = {
        {"vertical", "0", "0 1 2 3 4 5"},
        {"", "", "0 1 2 3 4 5"},
        {"Horizontal", "1", "2 3 4 5"},
        {"horizontal", "0", "0 3 1 4 2 5"},
        {"horizontal", "1", "3 4 2 5"},
        {"vertical", "1", "2 3 4 5"},
        {"vertical", "yes", "0 1 2 3 4 5"},
    };
    for (const Case& c : cases) {
        std::string walk;
        for (size_t i : qm::review_queue(review.rows, c.order, c.filter))
            walk += (walk.empty() ? "" : " ") + std::to_string(i);
        EXPECT_EQ(walk, c.walk) << c.order << " " << c.filter;
    }
    // Each entry holds the row's index in the unfiltered list, the student id, the question number
    // and a label. The index must stay the original one, because the other calls take it to find
    // the row.
    EXPECT_EQ(answer(qm::json::Value(qm::review_navigation(review, "horizontal", "1"))),
              R"([[3,"s2",1,"2 Bram"],[4,"s2",2,"2 Bram"],[2,"s1",3,"1 Anna"],[5,"s2",3,"2 Bram"]])");
}

TEST_F(ReviewTest, PeersOfARow)
{
    // The answer is the row's place and the number of queued peers, where peers share the student
    // in vertical order and the question in horizontal order. A row outside the queue still gets
    // place 1, so [1,0] is possible and the place may exceed the count. Row 3 has its points here,
    // unlike in the walking order test.
    struct Case {
        const char* index;
        const char* order;
        const char* filter;
        const char* place;
    } cases[] = {
        {"4", "vertical", "0", "[2,3]"},    // s2's second of three
        {"4", "vertical", "1", "[1,2]"},    // s2/2 and s2/3 in review
        {"0", "vertical", "1", "[1,1]"},    // s1/1 filtered out: place 1 of s1's one queued row
        {"5", "horizontal", "0", "[2,2]"},  // question 3: s1, s2
        {"1", "horizontal", "1", "[1,1]"},  // question 2 filtered out; s2/2 remains
        {"3", "horizontal", "1", "[1,0]"},  // question 1: nothing queued
    };
    for (const Case& c : cases)
        EXPECT_EQ(answer(qm::review_peers(review, c.index, c.order, c.filter)), c.place)
            << c.index << " " << c.order << " " << c.filter;
}

TEST_F(ReviewTest, TheReasonOfARow)
{
    auto reason = [](const qm::ScanRow& r) {
        auto t = qm::review_reason_key(r);
        return t ? *t : std::string("none");
    };
    // The base row avoids all the specific reasons: it is in review, has one answer, a key, a
    // sample and a confidence of 0.9. Each case then changes just enough to bring out one reason.
    qm::ScanRow base = scan_row("s1", 1, {"B"}, std::nullopt, true, 0.9);
    base.model = "B";
    base.sample = qm::RowSample{};
    // Some cases fix which reason wins. A stored answer goes before the open question, and a
    // cleared answer is reported as missing boxes only when the sample is gone too. A row outside
    // review but without points gets the general reason even at confidence 0.1, so the threshold
    // reason does not apply to it.
    struct Case {
        const char* what;
        void (*change)(qm::ScanRow&);
        const char* reason;
    } cases[] = {
        {"certain with points", [](qm::ScanRow& r) { r.review = false, r.points = 1.0; }, "none"},
        {"stored answer", [](qm::ScanRow& r) { r.stored_answer = "B"; }, "Previous review not yet finished"},
        {"stored answer on an open question",
         [](qm::ScanRow& r) { r.stored_answer = "", r.kind = "open"; }, "Previous review not yet finished"},
        {"open", [](qm::ScanRow& r) { r.kind = "open"; }, "Open-ended or drawing question: grade manually"},
        {"drawing", [](qm::ScanRow& r) { r.kind = "drawing"; }, "Open-ended or drawing question: grade manually"},
        {"vision differs", [](qm::ScanRow& r) { r.vision_answer = std::vector<std::string>{"C"}; },
         "Fixed recognition and the vision model disagree"},
        {"vision longer", [](qm::ScanRow& r) { r.vision_answer = std::vector<std::string>{"B", "C"}; },
         "Fixed recognition and the vision model disagree"},
        {"vision agrees", [](qm::ScanRow& r) { r.vision_answer = std::vector<std::string>{"B"}; },
         "Still to be graded"},
        {"no boxes", [](qm::ScanRow& r) { r.answer.clear(), r.sample.reset(); }, "Could not locate the answer boxes"},
        {"nothing marked", [](qm::ScanRow& r) { r.answer.clear(); }, "No choice detected"},
        {"two on a single", [](qm::ScanRow& r) { r.answer = {"A", "B"}; },
         "Multiple choices on a single-choice question"},
        {"two on a multiple", [](qm::ScanRow& r) { r.answer = {"A", "B"}, r.kind = "multiple"; },
         "Still to be graded"},
        {"near the threshold", [](qm::ScanRow& r) { r.confidence = 0.49; },
         "At least one answer box is close to the recognition threshold"},
        {"no key", [](qm::ScanRow& r) { r.model.clear(); }, "No answer key for automatic scoring"},
        {"certain without points", [](qm::ScanRow& r) { r.review = false, r.confidence = 0.1; },
         "Still to be graded"},
        {"otherwise", [](qm::ScanRow&) {}, "Still to be graded"},
    };
    for (const Case& c : cases) {
        // A fresh copy per case keeps one change from leaking into the next.
        qm::ScanRow r = base;
        c.change(r);
        EXPECT_EQ(reason(r), c.reason) << c.what;
    }
}

TEST_F(ReviewTest, TheReasonsReport)
{
    // The example: two rows, only the second needs review, has no stored
    // answer, has a key and no other reason.
    qm::ReviewRows two;
    two.administration_id = admin_id;
    two.rows = {scan_row("s1", 1, {"B"}, 1.0, false), scan_row("s1", 2, {"A"}, std::nullopt, true)};
    two.rows[1].model = "A, C";
    two.rows[1].kind = "multiple";
    EXPECT_EQ(text_of(qm::review_reasons(two, "0", "1")),
              "This answer: no further review needed.\n\nStill to grade in this scan: 1 of 2 answers.\n\n"
              "1 \xC3\x97 Still to be graded");

    // Counts by reason text in byte order; the filter-off sentence first
    // without an index.
    for (auto& r : review.rows)
        r.model = r.kind == "open" ? "" : "B";
    // Row 4 must not count as an open question here. Rows 2, 4 and 5 are still to grade: 2 and 5
    // give the open-ended reason twice, and row 4 gives the one about the answer boxes.
    review.rows[4].kind = "single";
    EXPECT_EQ(text_of(qm::review_reasons(review, "", "0")),
              "The filter is off: you are browsing all answers.\n\nStill to grade in this scan: 3 of 6 answers.\n\n"
              "1 \xC3\x97 Could not locate the answer boxes\n"
              "2 \xC3\x97 Open-ended or drawing question: grade manually");
    EXPECT_EQ(text_of(qm::review_reasons(review, "2", "1")),
              "This answer: Open-ended or drawing question: grade manually.\n\n"
              "Still to grade in this scan: 3 of 6 answers.\n\n"
              "1 \xC3\x97 Could not locate the answer boxes\n"
              "2 \xC3\x97 Open-ended or drawing question: grade manually");
    // A bad index refuses the whole report, while the empty index above just leaves out the
    // sentence about this answer.
    EXPECT_EQ(text_of(qm::review_reasons(review, "x", "1")), "invalid digit found in string");
    EXPECT_EQ(text_of(qm::review_reasons(review, "6", "1")), "No question selected");

    // In the interface language.
    qm::set_language("nl");
    // With no index and the filter on, neither opening sentence appears, so the first line is the
    // remaining count that is compared below.
    const std::string nl = text_of(qm::review_reasons(review, "", "1"));
    // The language setting outlasts the call, so it goes back to English before anything else is
    // checked.
    qm::set_language("en");
    EXPECT_EQ(nl.substr(0, nl.find('\n')),
              qm::fill_placeholders(qm::translate_in("desk_review_remaining", qm::Language::Dutch), {"3", "6"}));
}

TEST_F(ReviewTest, TheProgressText)
{
    // The count comes from the library, not from the six rows in memory: three students with three
    // questions each make 9 pending, and none counts as scanned because nothing was stored.
    EXPECT_EQ(text_of(qm::progress_report(*fx.lib, review, false)),
              "0 of 3 students scanned \xC2\xB7 9 answers pending (including missing scans).");
    EXPECT_EQ(fx.status(), "printed");
    // The text is the same with true, but this call also moves the status to grading. The call
    // with false has to come first to show that it leaves the status alone.
    EXPECT_EQ(text_of(qm::progress_report(*fx.lib, review, true)),
              "0 of 3 students scanned \xC2\xB7 9 answers pending (including missing scans).");
    EXPECT_EQ(fx.status(), "grading");
    qm::ReviewRows none;
    EXPECT_EQ(text_of(qm::progress_report(*fx.lib, none, true)), "Query returned no rows");
}

TEST_F(ReviewTest, ThePositionRoundTrip)
{
    EXPECT_EQ(answer(qm::review_position(*fx.lib, admin_id)), "null");
    EXPECT_EQ(answer(qm::remember_position(*fx.lib, admin_id, "s2", "3", "1", "horizontal")), "null");
    EXPECT_EQ(answer(qm::review_position(*fx.lib, admin_id)), R"(["s2",3,true,true])");
    // The number may carry a plus, but the filter and order words must match exactly: yes and
    // Horizontal are stored as false, not refused.
    EXPECT_EQ(answer(qm::remember_position(*fx.lib, admin_id, "s1", "+2", "yes", "Horizontal")), "null");
    EXPECT_EQ(answer(qm::review_position(*fx.lib, admin_id)), R"(["s1",2,false,false])");
    const struct {
        const char* number;
        const char* error;
    } bad[] = {{"", "cannot parse integer from empty string"},
               {"x", "invalid digit found in string"},
               {"4294967296", "number too large to fit in target type"}};
    for (const auto& b : bad)
        EXPECT_EQ(answer(qm::remember_position(*fx.lib, admin_id, "s3", b.number, "1", "vertical")), b.error);
    // The refused calls named s3, so finding s1 and 2 again shows that the number is checked
    // before anything is saved.
    EXPECT_EQ(answer(qm::review_position(*fx.lib, admin_id)), R"(["s1",2,false,false])");
    EXPECT_EQ(answer(qm::review_position(*fx.lib, "other")), "null");
}

}  // namespace
