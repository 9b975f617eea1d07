// The item analysis from the work library (see exam_analysis.h).
#include "library/exam_analysis.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "authoring/maker.h"
#include "core/digest.h"
#include "core/i18n.h"
#include "core/numbers.h"
#include "library/workspace.h"
#include "results/analysis_io.h"

namespace qm {

namespace {

// A package that cannot give texts leaves the items as the model has them:
// it is never a reason to refuse the analysis.
void add_package_texts(std::vector<Item>& items, const std::string& package)
{
    auto test_json = read_package_entry(package, "test.json", package_texts_budget);
    if (!test_json)
        return;
    auto parsed = json::parse(*test_json);
    if (!parsed)
        return;
    // Reached only when both the read and the parse succeeded, so a package without a usable
    // "test.json" leaves the items exactly as they came in.
    fill_from_package(items, *parsed);
}

}  // namespace

// A test without a package is a success holding nullopt; only a failing statement is an error. The
// caller relies on that difference to go on without package texts.
Result<std::optional<std::string>> read_package_content(sql::Connection& c, std::string_view exam_id)
{
    QM_TRY_ASSIGN(sql::Statement st, c.prepare("SELECT content FROM exam_files WHERE exam_id=? AND kind='package'"));
    QM_TRY(st.bind(1, std::string(exam_id)));
    QM_TRY_ASSIGN(bool row, st.step());
    if (!row)
        return std::optional<std::string>();
    QM_TRY_ASSIGN(std::string bytes, st.blob(0));
    return std::optional<std::string>(std::move(bytes));
}

// Works in three stages: the models fix the columns (one per question), the student snapshots fix
// the rows (one per attempt), and the saved results then fill the cells. Each stage needs the
// sizes and indexes of the one before it, so their order matters.
Result<json::Value> run_exam_analysis(sql::Connection& c, std::string_view exam_id, const AnalysisSettings& s)
{
    // One transaction around all the queries gives them the same state of the library, so a save
    // in between cannot produce results that match no snapshot or model read earlier.
    QM_TRY_ASSIGN(sql::Transaction tx, sql::Transaction::begin(c));

    std::string title, version, exam_model, generated_at;
    {
        QM_TRY_ASSIGN(sql::Statement st,
                      c.prepare("SELECT title,version_label,model_json,strftime('%Y-%m-%dT%H:%M:%SZ','now') FROM "
                                "exams WHERE exam_id=?"));
        QM_TRY(st.bind(1, std::string(exam_id)));
        QM_TRY_ASSIGN(bool row, st.step());
        if (!row)
            return Error("Query returned no rows");
        QM_TRY_ASSIGN(title, st.text(0));
        QM_TRY_ASSIGN(version, st.text(1));
        QM_TRY_ASSIGN(exam_model, st.text(2));
        QM_TRY_ASSIGN(generated_at, st.text(3));
    }

    std::vector<Item> items;
    std::vector<std::string> administrations;
    {
        // An administration whose own model is NULL or empty falls back on the test's model, bound
        // as ?2. The ordering makes the reference model and the list of ids, which is hashed
        // later, independent of storage order.
        QM_TRY_ASSIGN(sql::Statement st,
                      c.prepare("SELECT a.administration_id,coalesce(nullif(a.model_json,''),?2) FROM "
                                "administrations a WHERE a.exam_id=?1 AND EXISTS(SELECT 1 FROM question_results r "
                                "WHERE r.administration_id=a.administration_id) ORDER BY a.administration_id"));
        QM_TRY(st.bind(1, std::string(exam_id)));
        QM_TRY(st.bind(2, exam_model));
        for (;;) {
            QM_TRY_ASSIGN(bool row, st.step());
            if (!row)
                break;
            QM_TRY_ASSIGN(std::string id, st.text(0));
            QM_TRY_ASSIGN(std::string model_text, st.text(1));
            auto model = parse_item_model(model_text);
            if (!model)
                return std::move(model).error().context(std::string(translate("analysis_err_model")));
            std::vector<Item> these = std::move(model->questions);
            // Puts questions and correct answers in one fixed order before models are compared:
            // questions stored as 3, 1, 2 and as 1, 2, 3 both become 1, 2, 3.
            std::stable_sort(these.begin(), these.end(),
                             [](const Item& a, const Item& b) { return a.number < b.number; });
            for (Item& item : these)
                std::sort(item.correct.begin(), item.correct.end());
            // The first administration's model becomes the reference and later ones are only
            // compared with it. The empty list marks the first pass, so the id must be added after
            // this test.
            if (administrations.empty())
                items = std::move(these);
            else if (!same_scoring_items(items, these))
                return message_error("analysis_err_models_differ");
            administrations.push_back(std::move(id));
        }
    }
    if (administrations.empty())
        return message_error("analysis_err_no_results");
    // Comes after the comparison, so package texts play no part in whether models agree, but
    // before the hashing, so they do count towards the analysis id.
    QM_TRY_ASSIGN(std::optional<std::string> package, read_package_content(c, exam_id));
    if (package)
        add_package_texts(items, *package);

    std::map<uint32_t, size_t> item_index;
    for (size_t j = 0; j < items.size(); ++j)
        item_index.emplace(items[j].number, j);

    // Attempts by (administration, student), in that byte order.
    std::map<std::pair<std::string, std::string>, size_t> attempt_index;
    std::vector<ResponseRow> rows;
    std::set<std::string> students;
    {
        // Every snapshot student of an administration with results gets a row, even one without
        // any saved result; that row simply stays empty.
        QM_TRY_ASSIGN(sql::Statement st,
                      c.prepare("SELECT s.administration_id,s.student_id FROM administration_students s JOIN "
                                "administrations a USING(administration_id) WHERE a.exam_id=? AND EXISTS(SELECT 1 "
                                "FROM question_results r WHERE r.administration_id=s.administration_id) ORDER BY "
                                "s.administration_id,s.student_id"));
        QM_TRY(st.bind(1, std::string(exam_id)));
        for (;;) {
            QM_TRY_ASSIGN(bool row, st.step());
            if (!row)
                break;
            QM_TRY_ASSIGN(std::string admin, st.text(0));
            QM_TRY_ASSIGN(std::string student, st.text(1));
            // Counts people, not attempts: a student in two administrations gives two rows but one
            // entry here. Must precede the move of the id into the key below.
            students.insert(student);
            // The current row count is the index of the row appended just below, which keeps
            // attempt_index and rows in step.
            if (!attempt_index.emplace(std::make_pair(std::move(admin), std::move(student)), rows.size()).second)
                return message_error("analysis_err_duplicate_student");
            rows.emplace_back(items.size());
        }
    }
    {
        // A NULL pending flag is derived from reviewed: not reviewed counts as pending. No
        // ordering is needed, since each result finds its own cell by key.
        QM_TRY_ASSIGN(sql::Statement st,
                      c.prepare("SELECT r.student_id,r.question_number,r.points,coalesce(r.pending,NOT r.reviewed),"
                                "r.detected_answer,r.administration_id FROM question_results r JOIN administrations "
                                "a USING(administration_id) WHERE a.exam_id=?"));
        QM_TRY(st.bind(1, std::string(exam_id)));
        std::vector<bool> seen(rows.size() * items.size(), false);
        std::pair<std::string, std::string> key;
        for (;;) {
            QM_TRY_ASSIGN(bool row, st.step());
            if (!row)
                break;
            QM_TRY_ASSIGN(key.first, st.text(5));
            QM_TRY_ASSIGN(key.second, st.text(0));
            QM_TRY_ASSIGN(uint32_t number, st.u32(1));
            auto attempt = attempt_index.find(key);
            if (attempt == attempt_index.end())
                return message_error("analysis_err_unknown_student");
            auto item = item_index.find(number);
            if (item == item_index.end())
                return message_error("analysis_err_unknown_item");
            // Flattens row and column into one index: with 10 items, attempt 2 and item 3 give
            // cell 23.
            const size_t cell = attempt->second * items.size() + item->second;
            if (seen[cell])
                return Error(analysis_text("analysis_err_duplicate_result", "%s", format_u64(number)));
            // Marked before the pending and points checks, so a second result for the same cell is
            // refused even when the first one was skipped.
            seen[cell] = true;
            QM_TRY_ASSIGN(int64_t pending, st.integer(3));
            // A pending result, like one without points below, leaves its cell empty instead of
            // scoring it as 0.
            if (pending != 0)
                continue;
            QM_TRY_ASSIGN(std::optional<double> points, st.opt_real(2));
            if (!points)
                continue;
            // Bytes that are no UTF-8 name no option: the distractor count
            // takes them as an invalid choice instead of failing the test.
            QM_TRY_ASSIGN(std::string answer, st.text_bytes(4));
            rows[attempt->second][item->second] = ItemResponse{*points, std::move(answer)};
        }
    }
    // Everything needed is in memory by now, so the calculation runs without holding the
    // transaction open.
    QM_TRY(tx.commit());

    QM_TRY_ASSIGN(json::Value doc, analyze_items(items, rows, s));

    Sha256 digest;
    AnalysisInputs in;
    in.schema_version = doc.find("schemaVersion");
    in.engine_version = doc.find("engineVersion");
    in.exam_id = exam_id;
    in.title = title;
    in.version = version;
    in.administration_ids = administrations;
    in.students = students.size();
    in.settings = &s;
    in.items = items;
    in.rows = rows;
    // The time of the run is not among the inputs, so repeating the analysis on unchanged data and
    // settings gives the same id. Hashing must come before the moves below, which empty the
    // strings and the id list.
    hash_analysis_inputs(digest, in);

    AnalysisEnvelope e;
    e.analysis_id = digest.finish_hex();
    e.administration_ids = std::move(administrations);
    e.students = students.size();
    e.exam_id = std::string(exam_id);
    e.title = std::move(title);
    e.version = std::move(version);
    e.generated_at = std::move(generated_at);
    set_analysis_envelope(doc, e);
    return doc;
}

Status export_analysis(const json::Value& doc, std::string_view type, const fs::Path& path,
                       std::span<const std::string> visible_ids)
{
    // The path is not known to this step, so a wrong extension is refused only by the write, after
    // the content has been built.
    QM_TRY_ASSIGN(std::string bytes, analysis_export_bytes(doc, type, visible_ids));
    return write_output_file(path, type, bytes);
}

}  // namespace qm
