// The grade subcommand of `qm`.
#include "shell/actions/grade.h"

#include <optional>

#include "core/i18n.h"
#include "core/numbers.h"
#include "core/text.h"
#include "library/result_edit.h"
#include "shell/tk_actions.h"

namespace qm {

// Both numbers are parsed before the row is looked up and the library call comes last, so an early
// return leaves library and review rows untouched.
Result<json::Value> grade_row(WorkLibrary& library, ReviewRows& review, std::string_view index,
                              std::string_view letters, std::string_view points, std::string_view note,
                              std::string_view confirm)
{
    QM_TRY_ASSIGN(size_t i, parse_usize(index));
    // Stays empty for blank points, which keeps "no points given" distinct from a score of 0.
    std::optional<double> value;
    if (!is_blank(points)) {
        QM_TRY_ASSIGN(double v, parse_user_number(points));
        value = v;
    }
    // Guards the unchecked rows[i] below: with 3 rows, index 2 is the last accepted; with none,
    // every index is refused.
    if (i >= review.rows.size())
        return message_error("desk_no_question");
    QM_TRY(save_result_edit(library, review.administration_id, review.rows[i], letters, value, note,
                            confirm != "1"));
    return json::Value();
}

void bind_grade_actions(HandlerTable& table)
{
    // The index counts within app.review as it stands at the time of the call.
    table.bind("grade", [](AppState& app, Args a) {
        return grade_row(*app.library, app.review, a[0], a[1], a[2], a[3], a[4]);
    });
}

}  // namespace qm
