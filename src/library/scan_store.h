// Storing a recognised scan import: the archive rows and PDF copy, the
// result rows (never overwriting what a teacher edited or reviewed) and the
// administration's move to "grading", all in one immediate transaction.
#pragma once

#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "library/workspace.h"
#include "scan/archive.h"
#include "records/scan.h"

namespace qm {

struct StoredScan {
    // The import's rows in their order, less those of kept sheets, with the
    // stored teacher values copied into rows the teacher edited or reviewed.
    std::vector<ScanRow> rows;
    size_t kept = 0;  // overlapping sheets whose earlier scan stays in force
};

// `expected` is the overlap state shown to the teacher (empty when nothing
// was asked), `chosen` the students whose overlapping sheets the new scan
// replaces. An administration that no longer exists gives
// "db.model_missing" before anything is read or written. The overlap state
// is read again under the write lock; any difference gives
// "work_results_changed" and stores nothing. A chosen id without an
// overlapping sheet gives "work_invalid_selection". Rows flagged for review
// are stored and returned without points. On failure nothing of the import
// is stored except, possibly, the archive copy of the PDF (which is correct
// by its name whatever happens to the transaction).
Result<StoredScan> store_page_results(WorkLibrary& library, std::string_view administration_id, ScanImport import,
                                      const ScanOverlaps& expected, const std::set<std::string>& chosen);

}  // namespace qm
