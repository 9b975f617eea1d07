// Issuing sheets: the booklets of an administration's students, and the
// sheet layout they carry recorded as the administration's issued layout.
// Once a layout is issued only the very same layout may be issued again,
// so that sheets already handed out stay readable.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/sheets.h"
#include "core/error.h"
#include "library/workspace.h"
#include "platform/files.h"

namespace qm {

// Builds the booklets of every snapshot student (no selection) or of the
// chosen ones, always in snapshot order. Writes nothing. An empty selection
// fails with "work_select_students"; an id outside the snapshot, or one
// given twice, with "work_invalid_session_selection".
Result<SheetBatch> build_sheets(WorkLibrary& lib, std::string_view administration_id,
                                const std::optional<std::vector<std::string>>& selection);

// Records the batch's layout as the administration's issued layout (status
// "prepared" becomes "exported") and, with an output path, writes the PDF
// there (extension "pdf"), all in one transaction: a failed write leaves the
// layout unissued. A reprint of the same layout is accepted in any status;
// a different one, or a first issue once the status has moved on, fails
// with "work_layout_already_issued".
Status issue_layout(WorkLibrary& lib, std::string_view administration_id, const SheetBatch& batch,
                    const std::optional<fs::Path>& output);

// build_sheets for the whole class, then issue_layout with the PDF path.
Status issue_sheets(WorkLibrary& lib, std::string_view administration_id, const fs::Path& output);

}  // namespace qm
