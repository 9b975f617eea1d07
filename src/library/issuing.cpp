// Issuing sheets (see issuing.h).
#include "library/issuing.h"

#include "authoring/maker.h"
#include "core/faults.h"
#include "library/administrations.h"
#include "library/exams.h"
#include "records/model.h"
#include "core/i18n.h"

namespace qm {

namespace {


// Turns an administration into printable booklets and records their layout as issued. build_sheets
// reads the administration, its students and the exam package, and returns a batch that holds the
// PDF and the layout JSON together; it stores nothing. issue_layout takes such a batch and checks
// its JSON against the stored one before it updates the row and writes the file. issue_sheets runs
// the two in order. Each borrows the connection for itself, so the check sees the row as it is at
// issue time, not at build time.
struct AdministrationSheetInfo {
    std::string exam_id;
    std::string class_name;
    std::string date;
};

// The inner join means that an administration whose class row is gone ends in the same error as an
// unknown id.
Result<AdministrationSheetInfo> read_sheet_info(sql::Connection& c, std::string_view administration_id)
{
    QM_TRY_ASSIGN(sql::Statement st,
                  c.prepare("SELECT exam_id,c.name,administration_date FROM administrations a JOIN classes c ON "
                            "c.class_id=a.class_id WHERE administration_id=?"));
    QM_TRY(st.bind(1, std::string(administration_id)));
    QM_TRY_ASSIGN(bool row, st.step());
    if (!row)
        return Error("Query returned no rows");
    AdministrationSheetInfo info;
    QM_TRY_ASSIGN(info.exam_id, st.text(0));
    QM_TRY_ASSIGN(info.class_name, st.text(1));
    QM_TRY_ASSIGN(info.date, st.text(2));
    return info;
}

}  // namespace

Result<SheetBatch> build_sheets(WorkLibrary& lib, std::string_view administration_id,
                                const std::optional<std::vector<std::string>>& selection)
{
    auto conn = lib.borrow();
    sql::Connection& c = **conn;
    QM_TRY_ASSIGN(AdministrationSheetInfo info, read_sheet_info(c, administration_id));
    QM_TRY_ASSIGN(std::vector<Participant> snapshot, list_administration_students(c, administration_id));

    std::vector<Participant> kept;
    if (selection) {
        if (selection->empty())
            return message_error("work_select_students");
        // The snapshot's order, whatever the order of the selection.
        for (const Participant& p : snapshot)
            for (const std::string& id : *selection)
                if (id == p.student_id) {
                    kept.push_back(p);
                    // One match is enough: a participant is kept once even when the selection
                    // repeats the id.
                    break;
                }
        // Since a participant is kept at most once, a shortfall reveals both bad cases: {A, A}
        // keeps 1 of 2, and {A, X} with X outside the snapshot also keeps 1 of 2.
        if (kept.size() != selection->size())
            return message_error("work_invalid_session_selection");
    } else {
        kept = snapshot;
    }

    QM_TRY_ASSIGN(std::string package, load_exam_package(c, info.exam_id));
    QM_TRY_ASSIGN(Draft draft, read_test_package(package));
    QM_TRY_ASSIGN(SheetSet set, make_sheets_pdf(draft, administration_id, info.class_name, info.date, kept));

    SheetBatch batch;
    // This text is what issue_layout compares for equality, so it comes from the same sheet set as
    // the PDF.
    batch.model_json = model_to_json(Model{set.pages_per_student, std::move(set.questions)});
    batch.pdf = std::move(set.pdf);
    for (const Participant& p : kept)
        batch.labels.push_back(participant_label(p));
    batch.title = draft.title;
    batch.pages_per_student = set.pages_per_student;
    // kept is a subset of the snapshot, so equal sizes mean the whole class, even when every
    // student was selected by id.
    batch.all_students = kept.size() == snapshot.size();
    return batch;
}

Status issue_layout(WorkLibrary& lib, std::string_view administration_id, const SheetBatch& batch,
                    const std::optional<fs::Path>& output)
{
    auto conn = lib.borrow();
    sql::Connection& c = **conn;
    QM_TRY_ASSIGN(sql::Transaction tx, sql::Transaction::begin(c));
    {
        QM_TRY_ASSIGN(sql::Statement st,
                      c.prepare("SELECT model_json,status FROM administrations WHERE administration_id=?"));
        QM_TRY(st.bind(1, std::string(administration_id)));
        QM_TRY_ASSIGN(bool row, st.step());
        if (!row)
            return Error("Query returned no rows");
        QM_TRY_ASSIGN(std::string stored, st.text(0));
        QM_TRY_ASSIGN(std::string status, st.text(1));
        // A first issue needs both an empty stored layout and the status "prepared"; an empty
        // layout with status "exported" is refused unless the batch's text is equal to it.
        bool reprint = stored == batch.model_json;
        bool first = stored.empty() && status == "prepared";
        if (!reprint && !first)
            return message_error("work_layout_already_issued");
    }
    // The CASE moves only "prepared" forward, so a reprint at a later status does not set the
    // administration back to "exported".
    QM_TRY(c.execute("UPDATE administrations SET model_json=?,status=CASE WHEN status='prepared' THEN 'exported' "
                     "ELSE status END WHERE administration_id=?",
                     {batch.model_json, std::string(administration_id)}));
    QM_TRY(faults::checkpoint());
    // Written inside the transaction: a file that cannot be written leaves
    // the layout unissued.
    if (output)
        QM_TRY(write_output_file(*output, "pdf", batch.pdf));
    QM_TRY(faults::checkpoint());
    return tx.commit();
}

Status issue_sheets(WorkLibrary& lib, std::string_view administration_id, const fs::Path& output)
{
    QM_TRY_ASSIGN(SheetBatch batch, build_sheets(lib, administration_id, std::nullopt));
    return issue_layout(lib, administration_id, batch, output);
}

}  // namespace qm
