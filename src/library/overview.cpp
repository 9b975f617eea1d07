// The overview lists (see overview.h).
#include "library/overview.h"

namespace qm {

namespace {

// Runs one of three fixed SELECT statements and returns its result as rows of text. overview_sql
// picks the statement, and list_overview takes the number of cells from the statement itself, so a
// query can change its columns without a change to the loop.
const char* overview_sql(OverviewList list)
{
    switch (list) {
    case OverviewList::Classes:
        // The count is a subquery rather than a join, so a class without active students still has
        // its row, with "0".
        return "SELECT c.class_id,c.name,c.school_year,CAST((SELECT count(*) FROM students s WHERE "
               "s.class_id=c.class_id AND active=1) AS TEXT) FROM classes c ORDER BY school_year DESC,name";
    case OverviewList::Exams:
        return "SELECT exam_id,title,subject,version_label,CAST(pages_per_student AS TEXT) FROM exams ORDER BY "
               "created_at DESC,title";
    case OverviewList::Administrations:
        return "SELECT administration_id,a.title,coalesce(e.title,a.exam_id),coalesce(c.name,a.class_id),"
               "administration_date,a.status FROM administrations a LEFT JOIN classes c ON c.class_id=a.class_id "
               "LEFT JOIN exams e ON e.exam_id=a.exam_id ORDER BY administration_date DESC,a.created_at DESC";
    }
    // Reached only with a value outside the enumeration, as each enumerator returns above.
    fault("unknown overview list");
}

}  // namespace

Result<std::vector<std::vector<std::string>>> list_overview(WorkLibrary& lib, OverviewList list)
{
    auto conn = lib.borrow();
    QM_TRY_ASSIGN(sql::Statement st, (*conn)->prepare(overview_sql(list)));
    std::vector<std::vector<std::string>> rows;
    for (;;) {
        QM_TRY_ASSIGN(bool more, st.step());
        if (!more)
            break;
        std::vector<std::string> row;
        for (int i = 0; i < st.column_count(); ++i) {
            // A cell that cannot be read fails the whole call; no partial list is returned.
            QM_TRY_ASSIGN(std::string cell, st.text(i));
            row.push_back(std::move(cell));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace qm
