// Storing a scan import (see scan_store.h).
#include "library/scan_store.h"

#include "core/faults.h"
#include "core/i18n.h"

namespace qm {

namespace {

constexpr std::string_view upsert_sql =
    "INSERT INTO question_results(administration_id,student_id,question_number,detected_answer,points,confidence,"
    "reviewed,note,updated_at,proposal,teacher_edit,pending,analysis_version,scan_fingerprint) VALUES "
    "(?1,?2,?3,?4,?5,?6,0,'',CURRENT_TIMESTAMP,?4,0,?7,5,?8) ON "
    "CONFLICT(administration_id,student_id,question_number) DO UPDATE SET "
    "detected_answer=excluded.detected_answer,points=excluded.points,pending=excluded.pending,"
    "confidence=excluded.confidence,proposal=excluded.proposal,scan_fingerprint=excluded.scan_fingerprint,"
    "analysis_version=5,updated_at=CURRENT_TIMESTAMP WHERE NOT question_results.teacher_edit AND NOT "
    "question_results.reviewed";

constexpr std::string_view read_back_sql =
    "SELECT detected_answer,points,note,coalesce(pending,NOT reviewed) FROM question_results WHERE "
    "administration_id=? AND student_id=? AND question_number=? AND (teacher_edit OR reviewed)";

constexpr std::string_view status_sql =
    "UPDATE administrations SET status='grading' WHERE administration_id=? AND status NOT IN "
    "('completed','archived')";

// Upserts one row and, when the stored result belongs to the teacher,
// copies its values into the row.
Status store_row(sql::Statement& upsert, sql::Statement& read_back, const std::string& admin, ScanRow& row)
{
    // A doubtful mark never carries automatic points, whatever the reading
    // attached: the teacher decides.
    if (row.review)
        row.points.reset();
    const std::string answer = joined_labels(row.answer);
    QM_TRY(upsert.reset());
    QM_TRY(upsert.bind_all({admin, row.student, static_cast<int64_t>(row.number), answer,
                            row.points ? sql::Param(*row.points) : sql::Param(nullptr), row.confidence,
                            static_cast<int64_t>(row.review ? 1 : 0), row.fingerprint}));
    QM_TRY(upsert.step());

    QM_TRY(read_back.reset());
    QM_TRY(read_back.bind_all({admin, row.student, static_cast<int64_t>(row.number)}));
    QM_TRY_ASSIGN(bool teachers, read_back.step());
    if (!teachers)
        return ok();
    QM_TRY_ASSIGN(std::string stored, read_back.text(0));
    QM_TRY_ASSIGN(std::optional<double> points, read_back.opt_real(1));
    QM_TRY_ASSIGN(std::string note, read_back.text(2));
    QM_TRY_ASSIGN(int64_t pending, read_back.integer(3));
    row.stored_answer = std::move(stored);
    row.points = points;
    row.note = std::move(note);
    row.review = pending != 0;
    return read_back.reset();
}

Status administration_exists(sql::Connection& c, const std::string& admin)
{
    QM_TRY_ASSIGN(sql::Statement st, c.prepare("SELECT 1 FROM administrations WHERE administration_id=?"));
    QM_TRY(st.bind_all({admin}));
    QM_TRY_ASSIGN(bool found, st.step());
    if (!found)
        return Error("Query returned no rows").context(std::string(translate("db.model_missing")));
    return ok();
}

}  // namespace

Result<StoredScan> store_page_results(WorkLibrary& library, std::string_view administration_id, ScanImport import,
                                      const ScanOverlaps& expected, const std::set<std::string>& chosen)
{
    // Every row carries the fingerprint of its import: the archive rows are
    // stored under the import's, the results under the row's, and the two
    // must name the same scan for later overlap checks and gradings.
    for (const ScanRow& row : import.rows)
        if (row.fingerprint != import.fingerprint)
            fault("a scan row of another scan in the import");

    QM_TRY_ASSIGN(fs::Path archive_dir, scan_archive_dir(library.path()));
    auto conn = library.borrow();
    sql::Connection& c = **conn;
    const std::string admin(administration_id);

    QM_TRY_ASSIGN(sql::Transaction tx, sql::Transaction::begin(c, true));
    QM_TRY(faults::checkpoint());
    // The administration may have been deleted while the scan was read or
    // parked: nothing may be stored for it, the archive copy included.
    QM_TRY(administration_exists(c, admin));
    QM_TRY_ASSIGN(ScanOverlaps current, find_scan_overlaps(c, admin, import));
    if (current != expected)
        return message_error("work_results_changed");
    for (const std::string& student : chosen) {
        auto it = current.lower_bound(SheetKey(student, 0));
        if (it == current.end() || it->first.first != student)
            return message_error("work_invalid_selection");
    }
    QM_TRY_ASSIGN(std::set<SheetKey> kept, archive_scan_pages(c, archive_dir, admin, import, current, chosen));
    QM_TRY(faults::checkpoint());

    StoredScan out;
    out.kept = kept.size();
    out.rows.reserve(import.rows.size());
    for (ScanRow& row : import.rows)
        if (!kept.count(SheetKey(row.student, row.page)))
            out.rows.push_back(std::move(row));

    QM_TRY_ASSIGN(sql::Statement upsert, c.prepare(upsert_sql));
    QM_TRY_ASSIGN(sql::Statement read_back, c.prepare(read_back_sql));
    for (ScanRow& row : out.rows) {
        QM_TRY(store_row(upsert, read_back, admin, row));
        QM_TRY(faults::checkpoint());
    }
    if (!out.rows.empty()) {
        QM_TRY(c.execute(status_sql, {admin}));
        QM_TRY(faults::checkpoint());
    }
    QM_TRY(tx.commit());
    return out;
}

}  // namespace qm
