// The scan context and the live read-only library connection (see
// scan_context.h).
#include "library/scan_context.h"

#include <algorithm>
#include <set>

#include "library/training.h"
#include "scan/vision.h"
#include "core/i18n.h"

namespace qm {

namespace {


// The same wait as the library connection's, so that a reader gives way to
// a teacher's commit as long as a writer would.
constexpr const char* reader_setup = "PRAGMA trusted_schema=OFF; PRAGMA query_only=ON; PRAGMA busy_timeout=2500;";

struct ModelRow {
    std::string exam_id;
    std::string model_text;
};

// Nothing when the library has no such administration.
Result<std::optional<ModelRow>> read_model_row(sql::Connection& c, std::string_view administration_id)
{
    QM_TRY_ASSIGN(sql::Statement st,
                  c.prepare("SELECT a.exam_id, coalesce(nullif(a.model_json,''),e.model_json,'') FROM administrations a "
                            "LEFT JOIN exams e ON a.exam_id=e.exam_id WHERE administration_id=?1"));
    QM_TRY(st.bind(1, std::string(administration_id)));
    QM_TRY_ASSIGN(bool row, st.step());
    if (!row)
        return std::optional<ModelRow>();
    ModelRow out;
    QM_TRY_ASSIGN(out.exam_id, st.text(0));
    QM_TRY_ASSIGN(out.model_text, st.text(1));
    return std::optional<ModelRow>(std::move(out));
}

// The geometry stored for this scan, if any, replaces that of the questions
// it names; its largest page number becomes the booklet's page count.
Status apply_scan_geometry(sql::Connection& c, std::string_view administration_id, std::string_view fingerprint,
                           Model& model)
{
    QM_TRY_ASSIGN(sql::Statement st,
                  c.prepare("SELECT geometry FROM scan_layouts WHERE administration_id=?1 AND fingerprint=?2"));
    QM_TRY(st.bind(1, std::string(administration_id)));
    QM_TRY(st.bind(2, std::string(fingerprint)));
    QM_TRY_ASSIGN(bool row, st.step());
    if (!row)
        return ok();
    // A damaged row is a damaged model: the same outer message.
    auto layout_text = st.text(0);
    if (!layout_text.ok())
        return std::move(layout_text).error().context(std::string(translate("db.model_invalid")));
    auto parsed = parse_layout_geometry(*layout_text);
    if (!parsed.ok())
        return std::move(parsed).error().context(std::string(translate("db.model_invalid")));
    auto layout = std::move(parsed).value();
    if (layout.empty())
        return ok();
    // The page count comes from the layout alone, even when it is lower than the model's.
    // Questions the layout does not name keep their old geometry, so a layout that ends at page 2
    // beside a question left on page 3 makes check_numbering fail with "db.model_numbering".
    uint32_t pages = 0;
    for (const auto& [number, geometry] : layout)
        pages = std::max(pages, geometry.page_number);
    model.pages_per_student = pages;
    for (Question& q : model.questions) {
        // The layout's keys are decimal text: question 7 is looked up as "7". An entry without a
        // matching question changes nothing but the page count.
        auto it = layout.find(std::to_string(q.number));
        if (it != layout.end())
            q.geometry = it->second;
    }
    return ok();
}

// Must run after apply_scan_geometry, which can change both the page count and the questions'
// pages. Numbers have to be unique and lie from 1 to 511: a 0, a 512 or a second 7 fails.
Status check_numbering(const Model& model)
{
    if (model.questions.empty() || model.pages_per_student == 0)
        return message_error("db.model_empty");
    std::set<uint32_t> seen;
    for (const Question& q : model.questions) {
        if (q.number < 1 || q.number > 511 || !seen.insert(q.number).second ||
            q.geometry.page_number > model.pages_per_student)
            return message_error("db.model_numbering");
    }
    return ok();
}

}  // namespace

Result<std::unique_ptr<sql::Connection>> open_library_reader(const fs::Path& path)
{
    if (!fs::is_regular_file(path))
        return message_error("db.copy_missing");
    return open_library_reader_as_is(path);
}

Result<std::unique_ptr<sql::Connection>> open_library_reader_as_is(const fs::Path& path)
{
    QM_TRY_ASSIGN(fs::Path abs, fs::absolute(path));
    auto uri = sql::file_uri(abs.string(), "mode=ro");
    if (!uri)
        return message_error("db.path_invalid");
    QM_TRY_ASSIGN(auto conn, sql::Connection::open(*uri, sql::open_readonly | sql::open_uri | sql::open_nomutex));
    QM_TRY(conn->exec(reader_setup));
    return conn;
}

Result<std::map<std::string, std::string>> load_student_labels(sql::Connection& c,
                                                               std::string_view administration_id)
{
    // trim removes the space that an empty part leaves: "12" and "Ann" give "12 Ann", an empty
    // number gives "Ann".
    QM_TRY_ASSIGN(sql::Statement st, c.prepare("SELECT student_id,trim(number_snapshot || ' ' || name_snapshot) FROM "
                                               "administration_students WHERE administration_id=?1"));
    QM_TRY(st.bind(1, std::string(administration_id)));
    std::map<std::string, std::string> out;
    for (;;) {
        QM_TRY_ASSIGN(bool row, st.step());
        if (!row)
            break;
        QM_TRY_ASSIGN(std::string id, st.text(0));
        QM_TRY_ASSIGN(std::string label, st.text(1));
        out.insert_or_assign(std::move(id), std::move(label));
    }
    return out;
}

Result<ScanContext> load_scan_context(const fs::Path& library_path, std::string_view administration_id,
                                      std::string_view fingerprint)
{
    QM_TRY_ASSIGN(auto conn, open_library_reader(library_path));
    sql::Connection& c = *conn;
    // One read transaction: the model, the labels and the vision model come
    // from the same committed state even while the teacher keeps working.
    QM_TRY_ASSIGN(sql::Transaction read, sql::Transaction::begin(c));

    ScanContext out;
    auto row = read_model_row(c, administration_id);
    // The first read of the transaction is the one that can meet another
    // program's lock (after it the reader holds its own until the end): the
    // administration is there, the library is busy, and the scan opens
    // again once the other program lets go.
    if (!row.ok() && sql::is_busy_code(c.extended_code()))
        return std::move(row).error().context(std::string(translate("db.library_busy")));
    if (!row.ok())
        return std::move(row).error().context(std::string(translate("db.model_missing")));
    if (!*row)
        return Error("Query returned no rows").context(std::string(translate("db.model_missing")));
    out.exam_id = std::move((*row)->exam_id);
    auto model = parse_model((*row)->model_text);
    if (!model.ok())
        return std::move(model).error().context(std::string(translate("db.model_invalid")));
    out.model = std::move(model).value();
    QM_TRY(apply_scan_geometry(c, administration_id, fingerprint, out.model));
    QM_TRY(check_numbering(out.model));
    QM_TRY_ASSIGN(out.student_labels, load_student_labels(c, administration_id));

    QM_TRY_ASSIGN(auto descriptor, read_app_file(c, vision_descriptor_file));
    QM_TRY_ASSIGN(auto svm, read_app_file(c, vision_svm_file));
    read.rollback();  // nothing was written; ends the read
    if (descriptor && svm) {
        auto vision = load_vision_model(*descriptor, *svm);
        if (!vision.ok())
            return std::move(vision).error().context(std::string(translate("db.vision_invalid")));
        out.vision = std::move(vision).value();
    }
    return out;
}

}  // namespace qm
