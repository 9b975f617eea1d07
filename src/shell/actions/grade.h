// Saving the teacher's grading of one review row: the script's texts turned
// into typed values for the library's save_result_edit.
#pragma once

#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "library/workspace.h"
#include "shell/app_state.h"

namespace qm {

// In this order: the index (the integer parser's message), the points
// (blank: absent; else parse_user_number), the row ("desk_no_question"),
// then save_result_edit with pending unless `confirm` is exactly "1". On
// success the row shows the grading; on failure nothing changed. The
// answer is null.
Result<json::Value> grade_row(WorkLibrary& library, ReviewRows& review, std::string_view index,
                              std::string_view letters, std::string_view points, std::string_view note,
                              std::string_view confirm);

}  // namespace qm
