// The demo library as --create-demo writes it, with its ids looked up, and
// the marks its two students paint on their booklets: the class whose scans
// the command-line and interface tests read.
#pragma once

#include <string>
#include <vector>

#include "library/db.h"
#include "scan/scan_import_fixture.h"
#include "support/process.h"

namespace qmtest {

inline qm::Result<std::string> one_text(qm::sql::Connection& c, const std::string& sql)
{
    QM_TRY_ASSIGN(qm::sql::Statement st, c.prepare(sql));
    QM_TRY_ASSIGN(bool row, st.step());
    if (!row)
        return qm::Error("no row: " + sql);
    return st.text(0);
}

// Runs --create-demo into `folder` with `env` and reads what it wrote.
inline qm::Result<ScanClass> demo_class(const qm::fs::Path& folder, const std::vector<std::string>& env)
{
    auto o = run_program({"--create-demo", folder.string()}, env);
    if (o.exit_code != 0)
        return qm::Error("--create-demo failed: " + o.err);
    ScanClass out;
    out.library = folder / "Voorbeeld.db";
    QM_TRY_ASSIGN(out.sheets_pdf, qm::fs::read_file(folder / "Klasbladen.pdf"));
    {
        QM_TRY_ASSIGN(auto c, qm::open_library_copy(out.library));
        QM_TRY_ASSIGN(out.administration_id, one_text(*c, "SELECT administration_id FROM administrations"));
        QM_TRY_ASSIGN(out.exam_id, one_text(*c, "SELECT exam_id FROM administrations"));
        QM_TRY_ASSIGN(out.class_id, one_text(*c, "SELECT class_id FROM administrations"));
        QM_TRY_ASSIGN(std::string model, one_text(*c, "SELECT model_json FROM administrations"));
        QM_TRY_ASSIGN(out.model, qm::parse_model(model));
    }
    QM_TRY_ASSIGN(auto lib, qm::open_library_file(out.library));
    QM_TRY_ASSIGN(out.students, qm::list_administration_students(*lib, out.administration_id));
    return out;
}

// The demo's first student answers as asked (question 3 left empty), the
// second marks the doubtful question twice.
inline const std::vector<Marks> demo_marks = {
    {{1, "F"}, {2, "AE"}, {4, "B"}},
    {{1, "C"}, {2, "ABE"}, {3, "A"}, {4, "AB"}},
};

}  // namespace qmtest
