// The review subcommands of `qm`: row, navigation, peers, reviewreasons,
// progress, progressinfo, position, remember.
#include "shell/actions/review.h"

#include <algorithm>
#include <map>

#include "core/i18n.h"
#include "core/text.h"
#include "library/review_state.h"
#include "shell/tk_actions.h"

namespace qm {

namespace {

// A row waits for the teacher while it is flagged or has no points.
bool needs_teacher(const ScanRow& row) { return row.review || !row.points; }

}  // namespace

Result<size_t> current_row(const std::vector<ScanRow>& rows, std::string_view index)
{
    QM_TRY_ASSIGN(size_t i, parse_usize(index));
    // Also catches an empty row list, where no index is valid. With three rows "2" is the last
    // accepted index and "3" gives the message.
    if (i >= rows.size())
        return message_error("desk_no_question_selected");
    return i;
}

std::vector<size_t> filter_review_rows(const std::vector<ScanRow>& rows, std::string_view filter)
{
    // Only the exact text "1" switches the filter on; any other text, the empty one included, lets
    // every row through. The result holds positions in `rows`, so they remain usable as row
    // indices after filtering and sorting.
    const bool only_open = filter == "1";
    std::vector<size_t> out;
    for (size_t i = 0; i < rows.size(); ++i)
        if (!only_open || needs_teacher(rows[i]))
            out.push_back(i);
    return out;
}

std::vector<size_t> review_queue(const std::vector<ScanRow>& rows, std::string_view order, std::string_view filter)
{
    std::vector<size_t> out = filter_review_rows(rows, filter);
    // For the rows S1/q1, S1/q2, S2/q1, S2/q2 the horizontal order is 0, 2, 1, 3: question 1 of
    // both students, then question 2. A plain sort could swap the students within a question. Any
    // other order text keeps the stored order.
    if (order == "horizontal")
        std::stable_sort(out.begin(), out.end(),
                         [&](size_t a, size_t b) { return rows[a].number < rows[b].number; });
    return out;
}

// The first matching test decides, so the order of the tests is a ranking: a row that fits several
// reasons reports only the earliest.
std::optional<std::string> review_reason_key(const ScanRow& row)
{
    auto text = [](std::string_view key) { return std::optional<std::string>(std::string(translate(key))); };
    // The same test as the filter uses, so exactly the rows shown with filter "1" have a reason.
    if (!needs_teacher(row))
        return std::nullopt;
    // Goes before all tests on the reading: once an answer is stored, what the scan read no longer
    // explains why the row waits.
    if (row.stored_answer)
        return text("desk_reason_unfinished");
    if (row.kind == "open" || row.kind == "drawing")
        return text("desk_reason_manual");
    // Without a vision answer there is nothing to compare, and the row moves on to the tests on
    // the answer itself.
    if (row.vision_answer && *row.vision_answer != row.pixel_answer)
        return text("desk_reason_disagreement");
    // An empty answer has two reasons, split by whether the row has a sample; this test must
    // precede the plain empty one, which would otherwise catch both.
    if (row.answer.empty() && !row.sample)
        return text("desk_reason_positions");
    if (row.answer.empty())
        return text("desk_reason_empty");
    if (row.kind == "single" && row.answer.size() > 1)
        return text("desk_reason_multiple");
    // Confidence counts only for a flagged row. One that waits merely because it has no points
    // skips this test, and a confidence of exactly 0.5 does not match either.
    if (row.review && row.confidence < 0.5)
        return text("desk_reason_threshold");
    if (row.model.empty())
        return text("desk_reason_no_key");
    // The fallback, so a waiting row never ends up without a reason.
    return text("desk_reason_pending");
}

// The lists are compared element by element, so order matters too: A, C against C, A counts as a
// difference. Only the vision labels are printed; the fixed ones serve the comparison.
std::string agreement_text(const std::vector<std::string>& fixed, const std::vector<std::string>& vision)
{
    return joined_labels(vision) + " (" + std::string(translate(fixed == vision ? "desk_agree" : "desk_differ")) + ")";
}

Result<json::Value> review_row(WorkLibrary& library, const ReviewRows& review, std::string_view index)
{
    QM_TRY_ASSIGN(size_t i, current_row(review.rows, index));
    const ScanRow& row = review.rows[i];
    json::Value out = scan_row_json(row);
    QM_TRY_ASSIGN(std::string name, student_snapshot_name(library, review.administration_id, row.student));
    // Overwrites the name in place with the one from the snapshot. If the dictionary had no "name"
    // member, none would be added.
    for (auto& [key, value] : out.members())
        if (key == "name")
            value = std::move(name);
    out.set("note", row.note);
    // A stored answer takes precedence over the labels that were read, and "unedited" tells the
    // script which of the two it got.
    out.set("marked", row.stored_answer ? *row.stored_answer : joined_labels(row.answer));
    out.set("unedited", !row.stored_answer);
    out.set("hasVision", row.vision_answer.has_value());
    out.set("fixed", joined_labels(row.pixel_answer));
    out.set("visionText", row.vision_answer ? json::Value(agreement_text(row.pixel_answer, *row.vision_answer))
                                            : json::Value());
    // Has to come after the last set, since members added later would stand outside the byte
    // order.
    out.sort_keys();
    return out;
}

json::Value review_navigation(const ReviewRows& review, std::string_view order, std::string_view filter)
{
    json::Value out = json::Value::array();
    // The first element is the index into the stored rows, not the place in the queue, so the
    // script can hand it back to `row` or `peers` under any order or filter. The name is the row's
    // own; no snapshot is looked up here.
    for (size_t i : review_queue(review.rows, order, filter)) {
        const ScanRow& row = review.rows[i];
        out.push(json::Value::array({i, row.student, row.number, row.name}));
    }
    return out;
}

Result<json::Value> review_peers(const ReviewRows& review, std::string_view index, std::string_view order,
                                 std::string_view filter)
{
    // The index is checked against all rows, not against the queue, so a row hidden by the filter
    // is still accepted.
    QM_TRY_ASSIGN(size_t i, current_row(review.rows, index));
    const ScanRow& row = review.rows[i];
    const bool by_question = order == "horizontal";
    size_t count = 0, place = 0;
    for (size_t k : review_queue(review.rows, order, filter)) {
        const ScanRow& other = review.rows[k];
        if (by_question ? other.number != row.number : other.student != row.student)
            continue;
        // Counting before the comparison makes places start at 1, which leaves 0 free to mean that
        // the row was not met. For the second of three students in the horizontal order the answer
        // is [2, 3].
        ++count;
        if (k == i)
            place = count;
    }
    // A hidden row gets place 1, and the count can then be 0 when none of its peers is in the
    // queue.
    return json::Value::array({place ? place : 1, count});
}

Result<json::Value> review_reasons(const ReviewRows& review, std::string_view index, std::string_view filter)
{
    // By the translated text, in byte order.
    std::map<std::string, size_t> counts;
    // Equals the sum of the counts. Both run over all rows whatever the filter says, so the totals
    // do not change when the teacher switches it.
    size_t with_reason = 0;
    for (const ScanRow& row : review.rows)
        if (auto reason = review_reason_key(row)) {
            ++counts[*reason];
            ++with_reason;
        }
    std::string out;
    // An empty index leaves out the paragraph on the current row; a malformed or too large one
    // fails the whole report.
    if (!index.empty()) {
        QM_TRY_ASSIGN(size_t i, current_row(review.rows, index));
        auto reason = review_reason_key(review.rows[i]);
        out += translate_with("desk_review_this",
                              {reason ? *reason : std::string(translate("desk_review_not_needed"))});
        out += "\n\n";
    }
    if (filter != "1") {
        out += translate("desk_filter_off");
        out += "\n\n";
    }
    out += translate_with("desk_review_remaining",
                          {std::to_string(with_reason), std::to_string(review.rows.size())});
    out += '\n';
    // One line per reason that occurs, sorted by the translated text, so the order can differ
    // between languages.
    for (const auto& [reason, count] : counts) {
        out += '\n';
        out += std::to_string(count);
        out += " \xC3\x97 ";  // U+00D7 MULTIPLICATION SIGN
        out += reason;
    }
    return json::Value(std::move(out));
}

Result<json::Value> progress_report(WorkLibrary& library, const ReviewRows& review, bool set_status)
{
    // The flag is the only difference between the two subcommands: `progress` passes true and
    // `progressinfo` false.
    QM_TRY_ASSIGN(ReviewProgress p, review_progress(library, review.administration_id, set_status));
    return json::Value(translate_with("desk_scan_progress", {std::to_string(p.scanned), std::to_string(p.students),
                                                             std::to_string(p.remaining)}));
}

Result<json::Value> review_position(WorkLibrary& library, std::string_view administration_id)
{
    QM_TRY_ASSIGN(std::optional<ReviewPosition> p, load_review_state(library, administration_id));
    // No stored position is a normal case and answers null; only a failed load is an error.
    if (!p)
        return json::Value();
    return json::Value::array({p->student_id, p->question_number, p->review_only, p->horizontal});
}

Result<json::Value> remember_position(WorkLibrary& library, std::string_view administration_id,
                                      std::string_view student_id, std::string_view question_number,
                                      std::string_view review_only, std::string_view order)
{
    // Parsed before anything is saved, so a malformed number leaves the stored position as it was.
    QM_TRY_ASSIGN(uint32_t number, parse_u32(question_number));
    // Both choices are stored as flags: any text but "1" means no filter, any but "horizontal"
    // means the other order.
    QM_TRY(save_review_state(library, administration_id, student_id, number, review_only == "1",
                             order == "horizontal"));
    return json::Value();
}

void bind_review_actions(HandlerTable& table)
{
    table.bind("row", [](AppState& app, Args a) { return review_row(*app.library, app.review, a[0]); });
    // The return type is spelled out because review_navigation cannot fail and gives a plain
    // value, while the handlers around it give a Result.
    table.bind("navigation", [](AppState& app, Args a) -> Result<json::Value> {
        return review_navigation(app.review, a[0], a[1]);
    });
    table.bind("peers", [](AppState& app, Args a) { return review_peers(app.review, a[0], a[1], a[2]); });
    table.bind("reviewreasons", [](AppState& app, Args a) { return review_reasons(app.review, a[0], a[1]); });
    table.bind("progress", [](AppState& app, Args) { return progress_report(*app.library, app.review, true); });
    table.bind("progressinfo", [](AppState& app, Args) { return progress_report(*app.library, app.review, false); });
    table.bind("position", [](AppState& app, Args a) { return review_position(*app.library, a[0]); });
    table.bind("remember", [](AppState& app, Args a) {
        return remember_position(*app.library, a[0], a[1], a[2], a[3], a[4]);
    });
}

}  // namespace qm
