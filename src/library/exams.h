// Tests in the library: a test's row and its stored package, written in one
// step, and the package read back.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "records/draft.h"
#include "library/workspace.h"

namespace qm {

// Stores the test (exam id, title and subject of the draft, the version
// label) with `package` as its only file, in one transaction. A test that
// an administration uses is never changed ("work_exam_in_use"). Saving
// again keeps the creation time and drops the proof layout and the stored
// proof PDF.
Status save_exam(WorkLibrary& lib, const Draft& draft, std::string package, std::string_view version_label);

// The stored package bytes, unchecked. Any failure, a missing package
// included, is "work_no_package" with the cause after it.
Result<std::string> load_exam_package(WorkLibrary& lib, std::string_view exam_id);
Result<std::string> load_exam_package(sql::Connection& c, std::string_view exam_id);

}  // namespace qm
