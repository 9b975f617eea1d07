// The results reads (see results_table.h). The pupil rows arrive grouped by
// pupil in their final order, so one pass places every score.
#include "library/results_table.h"

#include "library/grade_scales.h"

namespace qm {

// Runs two queries: the first settles the model text and proves that the administration exists,
// the second walks the pupils joined with their results. ResultsBuilder takes them in that order,
// add_pupil coming before the add_result calls of the same pupil.
Result<AdministrationResults> load_administration_results(sql::Connection& c, std::string_view administration_id)
{
    std::string model_text;
    {
        // The LEFT JOIN keeps an administration that has no test row, so getting no row means an
        // unknown id. An empty model_json counts as absent; without a test model either, the text
        // is '' and still goes to results_questions. The inner block ends this statement before
        // the scores are read.
        QM_TRY_ASSIGN(sql::Statement st,
                      c.prepare("SELECT coalesce(nullif(a.model_json,''),e.model_json,'') FROM administrations a "
                                "LEFT JOIN exams e USING(exam_id) WHERE a.administration_id=?"));
        QM_TRY(st.bind(1, std::string(administration_id)));
        QM_TRY_ASSIGN(bool row, st.step());
        if (!row)
            return Error("Query returned no rows");
        QM_TRY_ASSIGN(model_text, st.text(0));
    }
    QM_TRY_ASSIGN(GradeScale scale, load_administration_grade_scale(c, administration_id));
    ResultsBuilder table(std::move(scale), results_questions(model_text));

    // A NULL pending falls back to NOT reviewed: with reviewed=1 that gives 0 and the score
    // counts, with reviewed=0 it gives 1 and the score is skipped. Without a result row both are
    // NULL, hence the final 1. student_id in the ORDER BY keeps the rows of two pupils with equal
    // name and number apart.
    QM_TRY_ASSIGN(sql::Statement st,
                  c.prepare("SELECT s.student_id,s.number_snapshot,s.name_snapshot,r.question_number,r.points,"
                            "coalesce(r.pending,NOT r.reviewed,1) FROM administration_students s LEFT JOIN "
                            "question_results r USING(administration_id,student_id) WHERE s.administration_id=? "
                            "ORDER BY s.name_snapshot COLLATE NOCASE,s.number_snapshot,s.student_id,"
                            "r.question_number"));
    QM_TRY(st.bind(1, std::string(administration_id)));
    std::optional<std::string> current;
    for (;;) {
        QM_TRY_ASSIGN(bool row, st.step());
        if (!row)
            break;
        QM_TRY_ASSIGN(std::string id, st.text(0));
        if (!current || *current != id) {
            QM_TRY_ASSIGN(std::string number, st.text(1));
            QM_TRY_ASSIGN(std::string name, st.text(2));
            // Copied before the next line moves id away; the comparison above needs it for the
            // pupil's remaining rows.
            current = id;
            table.add_pupil(std::move(id), std::move(number), std::move(name));
        }
        // A pupil without result rows comes once, pending, and keeps only
        // absent scores.
        QM_TRY_ASSIGN(int64_t pending, st.integer(5));
        if (pending != 0)
            continue;
        QM_TRY_ASSIGN(std::optional<uint32_t> question, st.opt_u32(3));
        if (!question)
            continue;
        QM_TRY_ASSIGN(std::optional<double> points, st.opt_real(4));
        table.add_result(question, points);
    }
    return std::move(table).finish();
}

Result<json::Value> list_administration_results(sql::Connection& c)
{
    QM_TRY_ASSIGN(sql::Statement st,
                  c.prepare("SELECT a.administration_id,a.title,coalesce(c.name,''),a.administration_date FROM "
                            "administrations a LEFT JOIN classes c USING(class_id) ORDER BY a.administration_date "
                            "DESC,a.created_at DESC,a.title,a.administration_id"));
    json::Value list = json::Value::array();
    for (;;) {
        QM_TRY_ASSIGN(bool row, st.step());
        if (!row)
            break;
        QM_TRY_ASSIGN(std::string id, st.text(0));
        // Loaded in full with its own queries, while the outer statement stays on its row; title,
        // class and date can therefore still be read from it afterwards.
        QM_TRY_ASSIGN(AdministrationResults r, load_administration_results(c, id));
        QM_TRY_ASSIGN(std::string title, st.text(1));
        QM_TRY_ASSIGN(std::string class_name, st.text(2));
        QM_TRY_ASSIGN(std::string date, st.text(3));
        list.push(json::Value::array({json::Value(std::move(id)), json::Value(std::move(title)),
                                      json::Value(std::move(class_name)), json::Value(std::move(date)),
                                      json::Value(r.finished), json::Value(r.pupils.size()),
                                      r.mean ? json::Value(*r.mean) : json::Value(),
                                      json::Value(static_cast<unsigned>(r.scale.decimals))}));
    }
    return list;
}

}  // namespace qm
