// Administrations (see administrations.h). Creation and deletion touch
// several tables and run in one transaction each, so that no snapshot rows
// or grade scale outlive a failed creation and no results outlive a deletion.
#include "library/administrations.h"

#include "core/faults.h"
#include "core/text.h"
#include "library/grade_scales.h"
#include "core/i18n.h"

namespace qm {

namespace {


}  // namespace

// Checks the input first, then reads or writes administrations through bound SQL statements on a
// connection borrowed for the length of one call. A new administration takes shape in a fixed
// order: its own row, the student snapshot that refers to it, then the grade scale, with the
// commit last, so an early return on the way leaves nothing stored. The status column steers what
// follows: details can change only while it is "prepared", and printing moves it on from
// "prepared" or "exported".
Result<bool> is_valid_date(sql::Connection& c, std::string_view date)
{
    // The "+0 days" modifier makes SQLite recompute the date, so "2030-02-30" comes back as
    // "2030-03-02" and differs from the input. Text SQLite cannot read as a date gives NULL, which
    // coalesce turns into 0.
    QM_TRY_ASSIGN(sql::Statement st, c.prepare("SELECT coalesce(date(?1,'+0 days')=?1,0)"));
    QM_TRY(st.bind(1, std::string(date)));
    QM_TRY_ASSIGN(bool row, st.step());
    if (!row)
        return Error("Query returned no rows");
    QM_TRY_ASSIGN(int64_t same, st.integer(0));
    return same != 0;
}

Result<std::string> create_administration(WorkLibrary& lib, std::string_view exam_id, std::string_view class_id,
                                          std::string_view title, std::string_view date)
{
    // The stored title is this trimmed copy, and an empty one is refused before a connection is
    // borrowed.
    std::string trimmed = std::string(trim(title));
    if (trimmed.empty())
        return message_error("work_session_name");
    auto conn = lib.borrow();
    sql::Connection& c = **conn;
    // The date is tested on the connection that does the writing, before the transaction starts,
    // so a bad date costs no rollback.
    QM_TRY_ASSIGN(bool valid, is_valid_date(c, date));
    if (!valid)
        return message_error("work_valid_date");
    QM_TRY_ASSIGN(std::string id, new_id(c));

    QM_TRY_ASSIGN(sql::Transaction tx, sql::Transaction::begin(c));
    // Unknown test or class ids are refused by the table's foreign keys.
    QM_TRY(c.execute("INSERT INTO administrations(administration_id,exam_id,class_id,title,administration_date,"
                     "status,created_at) VALUES (?1,?2,?3,?4,?5,'prepared',CURRENT_TIMESTAMP)",
                     {id, std::string(exam_id), std::string(class_id), trimmed, std::string(date)}));
    // A failure reported here returns before the commit, as at the other checkpoints, so the row
    // just inserted is dropped with the transaction.
    QM_TRY(faults::checkpoint());
    // Number and name are copied, not referenced, so later roster edits do not alter this
    // administration. Inactive students stay out: a class of 25 active and 3 inactive students
    // gives 25 rows.
    QM_TRY_ASSIGN(int64_t copied, c.execute("INSERT INTO administration_students SELECT ?1,student_id,number,name "
                                            "FROM students WHERE class_id=?2 AND active=1",
                                            {id, std::string(class_id)}));
    // The administration row is already inserted by now; returning without a commit takes it back.
    if (copied == 0)
        return message_error("work_no_active_students");
    QM_TRY(faults::checkpoint());
    // Runs on the same connection, and so inside the open transaction: a failed copy undoes the
    // row and the snapshot too.
    QM_TRY(copy_default_grade_scale(c, id));
    QM_TRY(faults::checkpoint());
    QM_TRY(tx.commit());
    return id;
}

Status edit_administration(WorkLibrary& lib, std::string_view administration_id, std::string_view title,
                           std::string_view date)
{
    std::string trimmed = std::string(trim(title));
    if (trimmed.empty())
        return message_error("work_name_missing");
    auto conn = lib.borrow();
    // Id, status and date are all tested in the WHERE clause of a single statement, so the status
    // cannot change between check and update. An unreadable date compares as NULL, which matches
    // no row.
    QM_TRY_ASSIGN(int64_t changed,
                  (*conn)->execute("UPDATE administrations SET title=?2,administration_date=?3 WHERE "
                                   "administration_id=?1 AND status='prepared' AND date(?3,'+0 days')=?3",
                                   {std::string(administration_id), trimmed, std::string(date)}));
    // The row count is the only signal, so the three possible causes share one message.
    if (changed != 1)
        return message_error("work_edit_prepared");
    return ok();
}

Status delete_administration(WorkLibrary& lib, std::string_view administration_id)
{
    auto conn = lib.borrow();
    sql::Connection& c = **conn;
    QM_TRY_ASSIGN(sql::Transaction tx, sql::Transaction::begin(c));
    // The tables without a foreign key first; the administrations row last,
    // whose deletion cascades to the scan archive's pages and the grade scale.
    for (std::string_view table : {"question_results", "scan_layouts", "administration_review_state",
                                   "administration_students", "administrations"}) {
        // A table name cannot be a bound parameter, so it is joined into the text; it comes from
        // the fixed list above, while the id is bound.
        QM_TRY(c.execute("DELETE FROM " + std::string(table) + " WHERE administration_id=?",
                         {std::string(administration_id)}));
        QM_TRY(faults::checkpoint());
    }
    QM_TRY(tx.commit());
    return ok();
}

// Takes a connection the caller already holds, so the list can be read inside that caller's own
// transaction; the overload below borrows one and passes it on.
Result<std::vector<Participant>> list_administration_students(sql::Connection& c,
                                                              std::string_view administration_id)
{
    QM_TRY_ASSIGN(sql::Statement st,
                  c.prepare("SELECT student_id,number_snapshot,name_snapshot FROM administration_students WHERE "
                            "administration_id=? ORDER BY name_snapshot,number_snapshot,student_id"));
    QM_TRY(st.bind(1, std::string(administration_id)));
    std::vector<Participant> out;
    for (;;) {
        QM_TRY_ASSIGN(bool row, st.step());
        if (!row)
            break;
        Participant p;
        // Column positions follow the SELECT list above: id, number, name. Changing one means
        // changing the other.
        QM_TRY_ASSIGN(p.student_id, st.text(0));
        QM_TRY_ASSIGN(p.number, st.text(1));
        QM_TRY_ASSIGN(p.name, st.text(2));
        out.push_back(std::move(p));
    }
    return out;
}

Result<std::vector<Participant>> list_administration_students(WorkLibrary& lib, std::string_view administration_id)
{
    auto conn = lib.borrow();
    return list_administration_students(**conn, administration_id);
}

Result<std::optional<std::string>> administration_exam(WorkLibrary& lib, std::string_view administration_id)
{
    auto conn = lib.borrow();
    QM_TRY_ASSIGN(sql::Statement st,
                  (*conn)->prepare("SELECT exam_id FROM administrations WHERE administration_id=?"));
    QM_TRY(st.bind(1, std::string(administration_id)));
    QM_TRY_ASSIGN(bool row, st.step());
    // No row is a normal answer here, kept apart from a failed query, which returns an error.
    if (!row)
        return std::optional<std::string>();
    QM_TRY_ASSIGN(std::string exam, st.text(0));
    return std::optional<std::string>(std::move(exam));
}

Status mark_printed(WorkLibrary& lib, std::string_view administration_id)
{
    auto conn = lib.borrow();
    // The count of changed rows is ignored on purpose of the contract: an unknown id or another
    // status matches nothing and still succeeds.
    QM_TRY((*conn)->execute("UPDATE administrations SET status='printed' WHERE administration_id=? AND status IN "
                            "('exported','prepared')",
                            {std::string(administration_id)}));
    return ok();
}

}  // namespace qm
