// Tests and their packages (see exams.h).
#include "library/exams.h"

#include "core/faults.h"
#include "core/i18n.h"

namespace qm {

Status save_exam(WorkLibrary& lib, const Draft& draft, std::string package, std::string_view version_label)
{
    auto conn = lib.borrow();
    sql::Connection& c = **conn;
    QM_TRY_ASSIGN(sql::Transaction tx, sql::Transaction::begin(c));
    {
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
    QM_TRY(c.execute("INSERT INTO exams(exam_id,title,pdf_path,model_path,pages_per_student,created_at,"
                     "version_label,subject) VALUES (?1,?2,'','',0,CURRENT_TIMESTAMP,?3,?4) ON CONFLICT(exam_id) "
                     "DO UPDATE SET title=excluded.title,version_label=excluded.version_label,"
                     "subject=excluded.subject,model_json='',pages_per_student=0",
                     {draft.exam_id, draft.title, std::string(version_label), draft.subject}));
    QM_TRY(faults::checkpoint());
    QM_TRY(c.execute("DELETE FROM exam_files WHERE exam_id=?", {draft.exam_id}));
    QM_TRY(faults::checkpoint());
    QM_TRY(c.execute("INSERT INTO exam_files VALUES (?,'package',?)", {draft.exam_id, sql::Blob{std::move(package)}}));
    QM_TRY(faults::checkpoint());
    return tx.commit();
}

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

}  // namespace qm
