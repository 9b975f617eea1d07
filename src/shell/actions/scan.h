// The scan job's subcommands, each taking only the parts of the application
// state it touches, so that tests drive them without an interpreter.
//
// startscan starts the scan thread; poll drains its channel without waiting
// and, on the final message, stores the import or parks it when sheets
// overlap earlier scans; applyoverlap and canceloverlap carry out the
// teacher's decision. Only the poll that takes the final message, or finds
// the channel closed, frees the job slot.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "platform/files.h"
#include "scan/scan_import.h"
#include "shell/app_state.h"
#include "shell/tk_actions.h"

namespace qm {

// The body of the scan thread: the sending end, the expected administration
// id (may be empty), the PDF path and the library path, all by value. It
// must send its progress and then one final message; it never sees the
// application state.
using ScanThreadBody = std::function<void(ScanSender, std::string, fs::Path, fs::Path)>;

// "desk_analysis_or_print_busy" while a scan job runs or waits to be
// polled, a print job exists or an import is parked. Otherwise the job
// gets a fresh channel and the progress (0, 1), and `body` runs on a new
// detached thread. The answer is null.
Result<json::Value> start_scan(ScanJob& job, bool print_job_exists, const fs::Path& library_path,
                               std::string_view pdf_path, std::string_view expected_administration,
                               const ScanThreadBody& body);

// ["busy", page, count], ["choose", {student id: name}], or what
// finish_scan_import answers; "desk_no_analysis" without a job,
// "desk_analysis_interrupted" when the thread ended without its final
// message, the scan's own error when it failed.
Result<json::Value> poll_scan(ScanJob& job, WorkLibrary& library, ReviewRows& review);

// Stores the parked import, replacing the overlapping sheets of `chosen`;
// "desk_no_pending_scan" when nothing is parked. The import is gone
// afterwards whatever the outcome.
Result<json::Value> apply_overlap(ScanJob& job, WorkLibrary& library, ReviewRows& review, Args chosen);

// Drops the parked import, if any. The answer is null.
json::Value cancel_overlap(ScanJob& job);

// Stores the import and makes its rows the review rows: ["done", id, rows,
// kept], or ["overlap", id, 0, kept] when every sheet was kept (the review
// rows stay as they were). A failure leaves the review rows unchanged.
Result<json::Value> finish_scan_import(WorkLibrary& library, ReviewRows& review, const std::string& administration_id,
                                       ScanImport import, const ScanOverlaps& overlaps,
                                       const std::set<std::string>& chosen);

}  // namespace qm
