// Review position, student progress and the progress report (see
// review_state.h).
#include "library/review_state.h"

#include <set>

#include "core/faults.h"
#include "records/model.h"

namespace qm {

// The values go in by position, so their order must follow the table's columns; the last one is
// the time of saving. OR REPLACE swaps out the whole earlier row. horizontal is stored as the word
// that load_review_state compares with.
Status save_review_state(WorkLibrary& library, std::string_view administration_id, std::string_view student_id,
                         uint32_t question_number, bool review_only, bool horizontal)
{
    auto conn = library.borrow();
    QM_TRY((*conn)->execute("INSERT OR REPLACE INTO administration_review_state VALUES "
                            "(?1,?2,?3,?4,?5,CURRENT_TIMESTAMP)",
                            {std::string(administration_id), std::string(student_id), int64_t{question_number},
                             std::string(horizontal ? "horizontal" : "vertical"), int64_t{review_only ? 1 : 0}}));
    return ok();
}

Result<std::optional<ReviewPosition>> load_review_state(WorkLibrary& library, std::string_view administration_id)
{
    auto conn = library.borrow();
    // The comparison with 'horizontal' is made in SQL and arrives as 0 or 1, so the "vertical"
    // that save_review_state writes reads back as false. A row with a NULL question_number is
    // filtered out here and looks the same to the caller as no row.
    QM_TRY_ASSIGN(sql::Statement st,
                  (*conn)->prepare("SELECT student_id,question_number,review_only,order_mode='horizontal' FROM "
                                   "administration_review_state WHERE administration_id=? AND question_number IS "
                                   "NOT NULL"));
    QM_TRY(st.bind_all({std::string(administration_id)}));
    QM_TRY_ASSIGN(bool found, st.step());
    if (!found)
        return std::optional<ReviewPosition>();
    ReviewPosition p;
    QM_TRY_ASSIGN(p.student_id, st.text(0));
    QM_TRY_ASSIGN(p.question_number, st.u32(1));
    QM_TRY_ASSIGN(int64_t review_only, st.integer(2));
    QM_TRY_ASSIGN(int64_t horizontal, st.integer(3));
    p.review_only = review_only != 0;
    p.horizontal = horizontal != 0;
    return std::optional<ReviewPosition>(std::move(p));
}

namespace {

// Takes an open connection instead of borrowing one, so that review_progress can run it inside its
// own transaction.
Result<std::vector<StudentProgress>> progress_lines(sql::Connection& c, std::string_view administration_id)
{
    // The LEFT JOIN gives a student without results one row of NULLs: count skips the NULL and
    // yields 0, and the outer coalesce turns the empty sums into 0. Three results with pending 1,
    // pending NULL and reviewed 0, and pending 0 give results 3 and pending 2. Points are summed
    // whether the result is pending or not.
    QM_TRY_ASSIGN(sql::Statement st,
                  c.prepare("SELECT s.number_snapshot,s.name_snapshot,count(r.question_number),"
                            "coalesce(sum(coalesce(r.pending, NOT r.reviewed)),0),coalesce(sum(r.points),0) FROM "
                            "administration_students s LEFT JOIN question_results r ON s.student_id=r.student_id "
                            "AND s.administration_id=r.administration_id WHERE s.administration_id=? GROUP BY "
                            "s.student_id ORDER BY s.name_snapshot,s.number_snapshot"));
    QM_TRY(st.bind_all({std::string(administration_id)}));
    std::vector<StudentProgress> out;
    for (;;) {
        QM_TRY_ASSIGN(bool row, st.step());
        if (!row)
            break;
        StudentProgress p;
        QM_TRY_ASSIGN(p.number, st.text(0));
        QM_TRY_ASSIGN(p.name, st.text(1));
        QM_TRY_ASSIGN(p.results, st.u32(2));
        QM_TRY_ASSIGN(p.pending, st.u32(3));
        QM_TRY_ASSIGN(p.points, st.real(4));
        out.push_back(std::move(p));
    }
    return out;
}

// The numbers that review_progress counts against. A model that parse_model rejects is an error
// here, since no expected count could be formed without the questions and the status would rest on
// nothing.
Result<std::set<uint32_t>> model_questions(sql::Connection& c, std::string_view administration_id)
{
    QM_TRY_ASSIGN(sql::Statement st,
                  c.prepare("SELECT coalesce(nullif(a.model_json,''),e.model_json) FROM administrations a JOIN exams "
                            "e ON a.exam_id=e.exam_id WHERE a.administration_id=?"));
    QM_TRY(st.bind_all({std::string(administration_id)}));
    QM_TRY_ASSIGN(bool found, st.step());
    if (!found)
        return Error("Query returned no rows");
    QM_TRY_ASSIGN(std::string text, st.text(0));
    QM_TRY_ASSIGN(Model model, parse_model(text));
    std::set<uint32_t> out;
    for (const Question& q : model.questions)
        out.insert(q.number);
    return out;
}

}  // namespace

Result<std::vector<StudentProgress>> administration_progress(WorkLibrary& library,
                                                             std::string_view administration_id)
{
    auto conn = library.borrow();
    return progress_lines(**conn, administration_id);
}

Result<std::string> student_snapshot_name(WorkLibrary& library, std::string_view administration_id,
                                          std::string_view student_id)
{
    auto conn = library.borrow();
    QM_TRY_ASSIGN(sql::Statement st, (*conn)->prepare("SELECT number_snapshot,name_snapshot FROM "
                                                      "administration_students WHERE administration_id=? AND "
                                                      "student_id=?"));
    QM_TRY(st.bind_all({std::string(administration_id), std::string(student_id)}));
    QM_TRY_ASSIGN(bool found, st.step());
    if (!found)
        return Error("Query returned no rows");
    QM_TRY_ASSIGN(std::string number, st.text(0));
    QM_TRY_ASSIGN(std::string name, st.text(1));
    // With both parts empty this already returns the empty name. The separator appears only
    // between two non-empty parts: "7" and "Ann" give "7 - Ann".
    if (number.empty())
        return name;
    if (name.empty())
        return number;
    return number + " - " + name;
}

// Compares the number of final scores with students times model questions. With 3 students and 4
// questions, 12 are expected: 10 final scores leave remaining at 2 and the status "grading", 12
// give 0 and "completed".
Result<ReviewProgress> review_progress(WorkLibrary& library, std::string_view administration_id, bool set_status)
{
    auto conn = library.borrow();
    sql::Connection& c = **conn;
    // One transaction, so that the counts and the status they set describe
    // one state of the library.
    QM_TRY_ASSIGN(sql::Transaction tx, sql::Transaction::begin(c));
    QM_TRY_ASSIGN(std::vector<StudentProgress> lines, progress_lines(c, administration_id));
    QM_TRY_ASSIGN(std::set<uint32_t> questions, model_questions(c, administration_id));

    // Final: points present and the result not pending, where a NULL
    // pending means "not reviewed" as everywhere else.
    QM_TRY_ASSIGN(sql::Statement st,
                  c.prepare("SELECT student_id,question_number,(points IS NOT NULL AND NOT "
                            "coalesce(pending,NOT reviewed)) FROM question_results WHERE administration_id=?"));
    QM_TRY(st.bind_all({std::string(administration_id)}));
    std::set<std::string> scanned;
    uint64_t final_scores = 0;
    for (;;) {
        QM_TRY_ASSIGN(bool row, st.step());
        if (!row)
            break;
        QM_TRY_ASSIGN(std::string student, st.text(0));
        QM_TRY_ASSIGN(uint32_t number, st.u32(1));
        QM_TRY_ASSIGN(int64_t final_score, st.integer(2));
        // A result outside the model is not part of expected; counting it would hide an answer
        // that is still open.
        if (!questions.count(number))
            continue;
        // Comes before the test for a final score, so one pending result on a model question is
        // enough to count the student as scanned. The set counts a student once, however many rows
        // there are.
        scanned.insert(std::move(student));
        if (final_score)
            ++final_scores;
    }

    ReviewProgress out;
    out.students = static_cast<uint32_t>(lines.size());
    out.scanned = static_cast<uint32_t>(scanned.size());
    // Widened to 64 bits before multiplying, so the product cannot overflow 32 bits. The
    // comparison below keeps the unsigned subtraction from wrapping when there are more final
    // scores than expected.
    const uint64_t expected = uint64_t{out.students} * questions.size();
    out.remaining = expected > final_scores ? expected - final_scores : 0;
    if (set_status) {
        const bool complete = out.students > 0 && final_scores >= expected;
        // Stands between the counting and the update, so an error from it returns before the
        // status is touched and before the commit.
        QM_TRY(faults::checkpoint());
        QM_TRY(c.execute("UPDATE administrations SET status=? WHERE administration_id=?",
                         {std::string(complete ? "completed" : "grading"), std::string(administration_id)}));
    }
    QM_TRY(tx.commit());
    return out;
}

}  // namespace qm
