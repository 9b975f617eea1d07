// The review subcommands and the operations on the review rows that the
// grading and the review picture share. The review view holds no rows of
// its own: it addresses them by index and asks for everything it shows.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "library/workspace.h"
#include "records/scan.h"
#include "shell/app_state.h"

namespace qm {

// The row an index text from the script names: the integer parser's own
// message for a malformed index, "desk_no_question_selected" past the end.
Result<size_t> current_row(const std::vector<ScanRow>& rows, std::string_view index);

// The indices in stored order; with filter "1" only the rows that need
// review or have no points.
std::vector<size_t> filter_review_rows(const std::vector<ScanRow>& rows, std::string_view filter);
// The filtered indices, sorted by question number (stable, so students keep
// their order within a question) when the order is exactly "horizontal".
std::vector<size_t> review_queue(const std::vector<ScanRow>& rows, std::string_view order, std::string_view filter);

// Why the row needs the teacher, in the current language; nothing for a row
// that needs no review and has points.
std::optional<std::string> review_reason_key(const ScanRow& row);
// The vision letters and whether they match the fixed reading: "AC (mismatch)".
std::string agreement_text(const std::vector<std::string>& fixed, const std::vector<std::string>& vision);

// `row`: the row as a dictionary (keys in byte order), its name taken from
// the administration's snapshots ("Query returned no rows" without one).
Result<json::Value> review_row(WorkLibrary& library, const ReviewRows& review, std::string_view index);
// `navigation`: [index, student id, question number, display name] in walking order.
json::Value review_navigation(const ReviewRows& review, std::string_view order, std::string_view filter);
// `peers`: [place from 1, count] among the queued rows of the same question
// (order "horizontal") or student; place 1 for a row the filter hides.
Result<json::Value> review_peers(const ReviewRows& review, std::string_view index, std::string_view order,
                                 std::string_view filter);
// `reviewreasons`: the report text on this row and on the counts per reason.
Result<json::Value> review_reasons(const ReviewRows& review, std::string_view index, std::string_view filter);
// `progress` (with the status update) and `progressinfo` (without).
Result<json::Value> progress_report(WorkLibrary& library, const ReviewRows& review, bool set_status);
// `position`: null or [student id, question number, review only, horizontal].
Result<json::Value> review_position(WorkLibrary& library, std::string_view administration_id);
// `remember`: stores the position; the question number must be an unsigned
// 32-bit integer (the integer parser's message otherwise).
Result<json::Value> remember_position(WorkLibrary& library, std::string_view administration_id,
                                      std::string_view student_id, std::string_view question_number,
                                      std::string_view review_only, std::string_view order);

}  // namespace qm
