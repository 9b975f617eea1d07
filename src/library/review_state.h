// What the review view keeps in the library besides the gradings: where the
// teacher was in an administration's review and how the queue was ordered,
// the progress of every student, the students' names as its snapshots give
// them, and the progress report that moves an administration between
// "grading" and "completed".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "library/workspace.h"

namespace qm {

// The saved place in the review of one administration.
struct ReviewPosition {
    std::string student_id;
    uint32_t question_number = 0;
    bool review_only = false;
    bool horizontal = false;  // ordered by question; false: by student
    bool operator==(const ReviewPosition&) const = default;
};

// One student of the progress report.
struct StudentProgress {
    std::string number;  // the snapshots in the administration
    std::string name;
    uint32_t results = 0;
    uint32_t pending = 0;  // pending, or not reviewed where pending is NULL
    double points = 0;     // sum of the stored points
    bool operator==(const StudentProgress&) const = default;
};

// One row per administration: a second save replaces the first.
Status save_review_state(WorkLibrary& library, std::string_view administration_id, std::string_view student_id,
                         uint32_t question_number, bool review_only, bool horizontal);
// Nothing for an administration without a saved row, or whose row has no
// question number.
Result<std::optional<ReviewPosition>> load_review_state(WorkLibrary& library, std::string_view administration_id);

// Every student snapshot of the administration, students without results
// included, by name snapshot and then number snapshot (byte order).
Result<std::vector<StudentProgress>> administration_progress(WorkLibrary& library,
                                                             std::string_view administration_id);

// The student as the administration's snapshot names them: "number - name",
// leaving out an empty part; "Query returned no rows" without a snapshot.
Result<std::string> student_snapshot_name(WorkLibrary& library, std::string_view administration_id,
                                          std::string_view student_id);

// The progress of an administration against its model (the issued one, else
// the test's): how many students have a result for a question of the model,
// how many student snapshots there are, and how many answers still lack a
// final score (points present and not pending; a missing scan counts as
// missing answers). Results of questions outside the model are ignored.
struct ReviewProgress {
    uint32_t scanned = 0;
    uint32_t students = 0;
    uint64_t remaining = 0;
};

// With `set_status`, the administration becomes "completed" when every
// student has a final score on every question of the model and "grading"
// otherwise (also without students), whatever its status was. "Query
// returned no rows" for an unknown administration; the model reader's
// message for a model that is not one. A failure changes nothing.
Result<ReviewProgress> review_progress(WorkLibrary& library, std::string_view administration_id, bool set_status);

}  // namespace qm
