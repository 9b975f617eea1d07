// The reviewed-work PDF from the work library: the request's checks, one
// read transaction over the administration, its issued model, the student's
// results, the grade scale and the archived sheets, then the file written
// beside nothing it could replace. What the document says and its layout are
// computed in results/reviewed_pdf.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/sqlite.h"
#include "library/workspace.h"
#include "platform/files.h"
#include "results/reviewed_pdf.h"

namespace qm {

// Writes the graded work of one student as a new PDF at `path`, with the
// sections the words name. Reads only; on any failure no file is left at
// the path or beside it. Borrows the library's connection for the whole call
// (the graded print job hands in a library around its own read-only one).
Status write_reviewed_pdf(WorkLibrary& library, std::string_view administration_id, std::string_view student_id,
                          const fs::Path& path, const std::vector<std::string>& sections);

// Every active archived sheet of the student, each proved to be that
// student's sheet of that test and straightened, or the first failure.
// Runs inside the caller's read transaction on `c`; `library_path` locates
// the scan archive. At most one archived PDF is open at a time.
Result<ReviewSheets> collect_review_sheets(sql::Connection& c, const fs::Path& library_path,
                                           std::string_view administration_id, std::string_view student_id,
                                           std::string_view exam_id, uint32_t pages_per_student);

}  // namespace qm
