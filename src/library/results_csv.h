// The results CSV of one administration: every student's points per
// question and total, for spreadsheet programs.
#pragma once

#include <string>
#include <string_view>

#include "core/csv.h"
#include "core/error.h"
#include "library/workspace.h"
#include "platform/files.h"

namespace qm {

// Text cells go through csv_cell (core/csv.h), the formula guard the
// analysis export shares.

// The file's bytes: a UTF-8 byte-order mark, a header in the current
// interface language, one record per snapshot student by name, number and
// id; ";" between fields, a line feed after each record. Every stored score
// counts, pending ones included. "work_no_results" when no student of the
// administration has a result row.
Result<std::string> results_csv_bytes(sql::Connection& c, std::string_view administration_id);

// Writes those bytes to `path` (extension "csv"; an existing file is
// replaced). Nothing is written on failure.
Status export_results_csv(WorkLibrary& lib, std::string_view administration_id, const fs::Path& path);

}  // namespace qm
