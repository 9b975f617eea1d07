// The teacher's grading of one result (see result_edit.h).
#include "library/result_edit.h"

#include <cmath>
#include <string>

#include "core/faults.h"
#include "core/i18n.h"
#include "core/numbers.h"
#include "core/text.h"
#include "library/training.h"

namespace qm {

namespace {

// Checks a teacher's grading of one result, stores it and carries it back into the review row.
// save_result_edit validates points and answer first, then runs one guarded UPDATE and, for a
// confirmed grading, the optional training sample in the same transaction. The fingerprint
// condition in the UPDATE detects a result that now belongs to another scan, as no row matches
// then. The caller's row changes only after the commit, so after an error it still holds its
// earlier values.
constexpr std::string_view update_sql =
    "UPDATE question_results SET detected_answer=?1,points=?2,note=?3,reviewed=?4,teacher_edit=1,pending=?5,"
    "proposal=?6,updated_at=CURRENT_TIMESTAMP,scan_fingerprint=?7 WHERE administration_id=?8 AND student_id=?9 "
    "AND question_number=?10 AND (coalesce(scan_fingerprint,'')='' OR scan_fingerprint=?7)";

// EXISTS gives one row, 0 or 1, so a missing preference reads as off, as does any value other than
// '1'.
constexpr std::string_view opt_in_sql =
    "SELECT EXISTS(SELECT 1 FROM review_preferences WHERE name='lumo_training_opt_in' AND value='1')";

bool is_option(const ScanRow& row, std::string_view letter)
{
    for (const std::string& o : row.options)
        if (o == letter)
            return true;
    return false;
}

// Every character of the answer (a byte that is not UTF-8 stands alone)
// must be one of the row's options; a "single" question takes one byte.
Status check_answer(const ScanRow& row, std::string_view answer)
{
    // No answer is valid for every question, even one without options.
    if (answer.empty())
        return ok();
    if (row.options.empty())
        return message_error("work_invalid_choice");
    for (std::string_view letter : utf8_characters(answer))
        if (!is_option(row, letter))
            return message_error("work_invalid_choice");
    // With options A, B and C, "AB" passes the letter check but is two bytes long, so a "single"
    // question refuses it.
    if (row.kind == "single" && answer.size() > 1)
        return message_error("work_invalid_choice");
    return ok();
}

}  // namespace

Status save_result_edit(WorkLibrary& library, std::string_view administration_id, ScanRow& row,
                        std::string_view answer, std::optional<double> points, std::string_view note, bool pending)
{
    if (points) {
        // Written so that NaN fails too.
        if (!(std::isfinite(*points) && *points >= 0 && *points <= row.max_points))
            return message_error("work_points_range", {number_text(row.max_points)});
        // Negative zero passes the range check above and compares equal to 0, so it is caught
        // here.
        if (*points == 0)
            points = 0.0;  // never a stored -0
    }
    if (!points && !pending)
        return message_error("work_enter_points");
    QM_TRY(check_answer(row, answer));

    auto conn = library.borrow();
    sql::Connection& c = **conn;
    QM_TRY_ASSIGN(sql::Transaction tx, sql::Transaction::begin(c));
    // The values follow ?1 to ?10 in order. reviewed and pending are stored as opposites, and a
    // result without a fingerprint takes on the row's.
    QM_TRY_ASSIGN(int64_t changed,
                  c.execute(update_sql, {std::string(answer), points ? sql::Param(*points) : sql::Param(nullptr),
                                         std::string(note), int64_t{pending ? 0 : 1}, int64_t{pending ? 1 : 0},
                                         joined_labels(row.answer), row.fingerprint, std::string(administration_id),
                                         row.student, int64_t{row.number}}));
    if (changed != 1)
        return message_error("work_result_replaced");
    QM_TRY(faults::checkpoint());
    if (!pending) {
        QM_TRY_ASSIGN(sql::Statement st, c.prepare(opt_in_sql));
        QM_TRY_ASSIGN(bool found, st.step());
        if (!found)
            return Error("Query returned no rows");
        QM_TRY_ASSIGN(int64_t collecting, st.integer(0));
        // The sample is labelled with the teacher's answer, not the proposal; if storing it fails,
        // the grading is not committed either.
        if (collecting && row.sample)
            QM_TRY(save_training_sample(c, *row.sample, row.kind, answer));
        QM_TRY(faults::checkpoint());
    }
    QM_TRY(tx.commit());

    // row.answer stays as it was, so a later save of this row writes the same proposal again.
    row.stored_answer = std::string(answer);
    row.points = points;
    row.note = std::string(note);
    row.review = pending;
    return ok();
}

}  // namespace qm
