// The teacher's grading of one result: the answer letters, the points, a
// note and whether it still needs attention, stored only while the result
// still belongs to the scan the review row came from.
#pragma once

#include <optional>
#include <string_view>

#include "core/error.h"
#include "library/workspace.h"
#include "records/scan.h"

namespace qm {

// Checks, before anything is written: points finite and within 0 ... the
// row's maximum ("work_points_range"), points present when the result is
// confirmed ("work_enter_points"), every letter one of the row's options and
// at most one for a "single" question ("work_invalid_choice"). Then one
// deferred transaction: the update must change exactly one row, which it
// does only while the stored result has no scan fingerprint or the row's
// ("work_result_replaced" otherwise); a confirmed grading also stores the
// row's option-area picture as a training sample when collection is on and
// the row has one. Only after the commit does `row` take the stored answer,
// points, note and needs-review flag. Negative zero points are stored as 0.
Status save_result_edit(WorkLibrary& library, std::string_view administration_id, ScanRow& row,
                        std::string_view answer, std::optional<double> points, std::string_view note, bool pending);

}  // namespace qm
