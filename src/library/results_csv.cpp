// The results CSV (see results_csv.h). Numbers are written by number_text,
// the shortest round-trip fixed form, so no locale can change a decimal
// mark and a total such as 0.1+0.1+0.1 shows as the double it really is.
#include "library/results_csv.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "core/numbers.h"
#include "core/text.h"
#include "core/i18n.h"

namespace qm {

namespace {

// Name, number, student id: the order of the records, compared byte by byte.
using StudentKey = std::tuple<std::string, std::string, std::string>;
using Scores = std::map<uint32_t, std::optional<double>>;

}  // namespace

// Builds a CSV with one record per student, a column per question and a total. One joined query
// fills a set of question numbers, which fixes the columns, and a map of scores per student, which
// fixes the order of the records. Output starts only after the last row is read, since a question
// that only the last student has still needs its column in every record. export_results_csv gives
// the connection back before it writes the file.
Result<std::string> results_csv_bytes(sql::Connection& c, std::string_view administration_id)
{
    // The LEFT JOIN keeps students without results; they arrive as one row with a null question.
    QM_TRY_ASSIGN(sql::Statement st,
                  c.prepare("SELECT a.student_id,a.number_snapshot,a.name_snapshot,r.question_number,r.points "
                            "FROM administration_students a LEFT JOIN question_results r ON "
                            "r.administration_id=a.administration_id AND r.student_id=a.student_id "
                            "WHERE a.administration_id=? ORDER BY a.name_snapshot,a.number_snapshot,"
                            "r.question_number"));
    QM_TRY(st.bind(1, std::string(administration_id)));
    std::set<uint32_t> questions;
    std::map<StudentKey, Scores> students;
    for (;;) {
        QM_TRY_ASSIGN(bool row, st.step());
        if (!row)
            break;
        QM_TRY_ASSIGN(std::string id, st.text(0));
        QM_TRY_ASSIGN(std::string number, st.text(1));
        QM_TRY_ASSIGN(std::string name, st.text(2));
        QM_TRY_ASSIGN(std::optional<uint32_t> question, st.opt_u32(3));
        QM_TRY_ASSIGN(std::optional<double> points, st.opt_real(4));
        // The entry is made before the null check, so such a student still gets a record. The id
        // in the key keeps two students with equal name and number apart.
        Scores& scores = students[StudentKey{std::move(name), std::move(number), std::move(id)}];
        if (!question)
            continue;
        uint32_t q = *question;
        questions.insert(q);
        // Null points are kept too: the question has its column, and the student's cell stays
        // empty.
        scores[q] = points;
    }
    if (questions.empty())
        return Error(std::string(translate("work_no_results")));

    // The byte order mark lets spreadsheet programs recognise the text as UTF-8.
    CsvWriter out(';', "\xEF\xBB\xBF");
    out.field(translate("work_csv_number"));
    out.field(translate("work_csv_name"));
    for (uint32_t q : questions)
        out.field(translate_with("work_csv_question", {format_u64(q)}));
    out.field(translate("work_csv_total"));
    out.end_record();

    for (const auto& [key, scores] : students) {
        out.field(csv_cell(std::get<1>(key)));
        out.field(csv_cell(std::get<0>(key)));
        double total = 0;
        // Walking the shared question set rather than the student's own scores keeps the columns
        // aligned. With questions 1, 2 and 3 and scores 2 for the first and 1.5 for the third, the
        // cells are 2, empty and 1.5, and the total is 3.5; with no points at all the total is 0.
        for (uint32_t q : questions) {
            auto it = scores.find(q);
            if (it != scores.end() && it->second) {
                out.field(number_text(*it->second));
                total += *it->second;
            } else {
                out.field("");
            }
        }
        out.field(number_text(total));
        out.end_record();
    }
    return std::move(out).take();
}

Status export_results_csv(WorkLibrary& lib, std::string_view administration_id, const fs::Path& path)
{
    std::string bytes;
    {
        auto conn = lib.borrow();
        QM_TRY_ASSIGN(bytes, results_csv_bytes(**conn, administration_id));
    }
    return write_output_file(path, "csv", bytes);
}

}  // namespace qm
