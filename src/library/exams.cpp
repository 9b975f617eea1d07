// Tests and their packages (see exams.h).
#include "library/exams.h"

#include "authoring/maker.h"
#include "core/faults.h"
#include "core/i18n.h"
#include "library/db.h"
#include "records/model.h"

namespace qm {

// Runs in four steps: refuse a test in use, write its row, remove all its stored files, store the
// new package. An early return at any step skips the commit.
Status save_exam(WorkLibrary& lib, const Draft& draft, std::string package, std::string_view version_label)
{
    auto conn = lib.borrow();
    sql::Connection& c = **conn;
    QM_TRY_ASSIGN(sql::Transaction tx, sql::Transaction::begin(c));
    {
        // Asked inside the same transaction as the writes, so the answer still holds when they are
        // committed.
        QM_TRY_ASSIGN(sql::Statement st, c.prepare("SELECT EXISTS(SELECT 1 FROM administrations WHERE exam_id=?)"));
        QM_TRY(st.bind(1, draft.exam_id));
        QM_TRY_ASSIGN(bool row, st.step());
        if (!row)
            return Error("Query returned no rows");
        QM_TRY_ASSIGN(int64_t used, st.integer(0));
        // Sheets of an administration were made from this very package.
        if (used != 0)
            return Error(std::string(translate("work_exam_in_use")));
    }
    // The conflict clause changes only the columns it names, which is how created_at survives.
    // INSERT OR REPLACE would delete the old row and create a new one with a new time. Model and
    // page count are emptied because they describe the sheets of the earlier content.
    QM_TRY(c.execute("INSERT INTO exams(exam_id,title,pdf_path,model_path,pages_per_student,created_at,"
                     "version_label,subject) VALUES (?1,?2,'','',0,CURRENT_TIMESTAMP,?3,?4) ON CONFLICT(exam_id) "
                     "DO UPDATE SET title=excluded.title,version_label=excluded.version_label,"
                     "subject=excluded.subject,model_json='',pages_per_student=0",
                     {draft.exam_id, draft.title, std::string(version_label), draft.subject}));
    QM_TRY(faults::checkpoint());
    // Has no condition on the kind, so a stored 'pdf' goes together with the old package.
    QM_TRY(c.execute("DELETE FROM exam_files WHERE exam_id=?", {draft.exam_id}));
    QM_TRY(faults::checkpoint());
    QM_TRY(c.execute("INSERT INTO exam_files VALUES (?,'package',?)", {draft.exam_id, sql::Blob{std::move(package)}}));
    QM_TRY(faults::checkpoint());
    return tx.commit();
}

// The lambda gathers every way the read can fail, from preparing the statement to fetching the
// bytes, so that the "work_no_package" text is added in one place.
Result<std::string> load_exam_package(sql::Connection& c, std::string_view exam_id)
{
    auto read = [&]() -> Result<std::string> {
        QM_TRY_ASSIGN(sql::Statement st,
                      c.prepare("SELECT content FROM exam_files WHERE exam_id=? AND kind='package'"));
        QM_TRY(st.bind(1, std::string(exam_id)));
        QM_TRY_ASSIGN(bool row, st.step());
        if (!row)
            return Error("Query returned no rows");
        return st.blob(0);
    };
    Result<std::string> r = read();
    if (!r.ok())
        return std::move(r).error().context(std::string(translate("work_no_package")));
    return r;
}

Result<std::string> load_exam_package(WorkLibrary& lib, std::string_view exam_id)
{
    auto conn = lib.borrow();
    return load_exam_package(**conn, exam_id);
}

// Differs from save_exam in what it leaves alone: there is no check for administrations, the row's
// model and page count are not reset, and files of another kind are not deleted.
Status store_draft(WorkLibrary& lib, const Draft& draft, std::string package, const DraftProof* proof)
{
    auto conn = lib.borrow();
    sql::Connection& c = **conn;
    QM_TRY_ASSIGN(sql::Transaction tx, sql::Transaction::begin(c));
    QM_TRY(c.execute("INSERT INTO exams(exam_id,title,pdf_path,model_path,pages_per_student,created_at,subject,"
                     "version_label) VALUES (?1,?2,'','',0,CURRENT_TIMESTAMP,?3,?4) ON CONFLICT(exam_id) DO UPDATE "
                     "SET title=excluded.title,subject=excluded.subject,version_label=excluded.version_label",
                     {draft.exam_id, draft.title, draft.subject, draft.version_label}));
    QM_TRY(faults::checkpoint());
    QM_TRY(c.execute("INSERT OR REPLACE INTO exam_files VALUES (?,'package',?)",
                     {draft.exam_id, sql::Blob{std::move(package)}}));
    QM_TRY(faults::checkpoint());
    // Model, page count, stored PDF and output file all come from the same SheetSet, so the layout
    // in the library matches the PDF handed to the user.
    if (proof) {
        QM_TRY(c.execute("UPDATE exams SET model_json=?,pages_per_student=? WHERE exam_id=?",
                         {model_to_json(proof->proof.model()), int64_t{proof->proof.pages_per_student},
                          draft.exam_id}));
        QM_TRY(faults::checkpoint());
        QM_TRY(c.execute("INSERT OR REPLACE INTO exam_files VALUES (?,'pdf',?)",
                         {draft.exam_id, sql::Blob{proof->proof.pdf}}));
        QM_TRY(faults::checkpoint());
        // Comes after all database writes and before the commit: when the file cannot be written,
        // the return here skips the commit.
        QM_TRY(write_output_file(proof->output, "pdf", proof->proof.pdf));
        QM_TRY(faults::checkpoint());
    }
    return tx.commit();
}

// Reads and checks the foreign package completely before borrowing this library's connection, so a
// bad file or a wrong id fails without a write here.
Status recover_exam_package(WorkLibrary& lib, std::string_view exam_id, const fs::Path& other_library)
{
    // Declared outside the block because the bytes must outlast the other library's statement and
    // connection, which close at its end.
    std::string package;
    {
        QM_TRY_ASSIGN(auto other, open_library_copy(other_library));
        QM_TRY_ASSIGN(sql::Statement st,
                      other->prepare("SELECT content FROM exam_files WHERE exam_id=? AND kind='package'"));
        QM_TRY(st.bind(1, std::string(exam_id)));
        QM_TRY_ASSIGN(bool row, st.step());
        if (!row)
            return Error("Query returned no rows");
        QM_TRY_ASSIGN(package, st.blob(0));
    }
    // The parsed draft serves only for the id check; what gets stored is the original byte string.
    QM_TRY_ASSIGN(Draft draft, read_test_package(package));
    if (draft.exam_id != exam_id)
        return message_error("desk_exam_id_mismatch");
    auto conn = lib.borrow();
    // IGNORE makes an existing package win without an error, so success does not tell whether a
    // row was added.
    QM_TRY((*conn)->execute("INSERT OR IGNORE INTO exam_files VALUES(?,'package',?)",
                            {std::string(exam_id), sql::Blob{std::move(package)}}));
    return ok();
}

// A count without grouping yields one row even when nothing matches. An unknown id therefore gives
// 0, and a missing row is treated as a failure.
Result<uint64_t> count_exam_administrations(WorkLibrary& lib, std::string_view exam_id)
{
    auto conn = lib.borrow();
    QM_TRY_ASSIGN(sql::Statement st, (*conn)->prepare("SELECT count(*) FROM administrations WHERE exam_id=?"));
    QM_TRY(st.bind(1, std::string(exam_id)));
    QM_TRY_ASSIGN(bool row, st.step());
    if (!row)
        return Error("Query returned no rows");
    QM_TRY_ASSIGN(int64_t n, st.integer(0));
    return static_cast<uint64_t>(n);
}

Status delete_exam(WorkLibrary& lib, std::string_view exam_id)
{
    // The administrations still exist while their dependent rows go, and
    // are gone before the test row they reference.
    static constexpr const char* statements[] = {
        "DELETE FROM question_results WHERE administration_id IN(SELECT administration_id FROM administrations "
        "WHERE exam_id=?)",
        "DELETE FROM administration_review_state WHERE administration_id IN(SELECT administration_id FROM "
        "administrations WHERE exam_id=?)",
        "DELETE FROM administration_students WHERE administration_id IN(SELECT administration_id FROM "
        "administrations WHERE exam_id=?)",
        "DELETE FROM scan_layouts WHERE administration_id IN(SELECT administration_id FROM administrations WHERE "
        "exam_id=?)",
        "DELETE FROM administrations WHERE exam_id=?",
        "DELETE FROM exam_files WHERE exam_id=?",
        "DELETE FROM exams WHERE exam_id=?",
    };
    auto conn = lib.borrow();
    sql::Connection& c = **conn;
    QM_TRY_ASSIGN(sql::Transaction tx, sql::Transaction::begin(c));
    // Each statement takes the exam id as its one parameter. A new table that depends on
    // administrations needs its statement before the one that deletes them, because the subqueries
    // look the administrations up by test.
    for (const char* statement : statements) {
        QM_TRY(c.execute(statement, {std::string(exam_id)}));
        QM_TRY(faults::checkpoint());
    }
    return tx.commit();
}

}  // namespace qm
