// The scan archive: which PDF page holds which student's sheet (table
// qm_scan_pages), one unchanged copy of every imported PDF beside the
// library, and the sheets of a new import that overlap earlier results.
// Everything here runs on the UI thread on the library's connection; the
// writes run inside the storing transaction of the caller.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/sqlite.h"
#include "platform/files.h"
#include "records/scan.h"

namespace qm {

// (student id, sheet); std::map orders the student ids byte-wise.
using SheetKey = std::pair<std::string, uint32_t>;

// One sheet of an import whose results would replace those of another scan
// (or results typed in without a scan).
struct ScanOverlap {
    std::string student;
    std::string name;  // the student's name snapshot in the administration
    // One object per recognised question of the sheet that has a stored
    // result, in the import's row order; keys sorted: "answer", "hash",
    // "manual", "max", "note", "pending", "points", "question", "reviewed".
    std::vector<json::Value> stored_results;
    std::optional<std::string> previous_fingerprint;  // of the active archived page
    uint32_t sheet = 0;
    uint32_t position = 0;  // 1-based page of the sheet in the import's PDF
    bool operator==(const ScanOverlap&) const = default;
};

using ScanOverlaps = std::map<SheetKey, ScanOverlap>;

constexpr std::string_view scan_pages_schema_sql =
    "CREATE TABLE IF NOT EXISTS qm_scan_pages(administration_id TEXT NOT NULL REFERENCES "
    "administrations(administration_id) ON DELETE CASCADE, fingerprint TEXT NOT NULL, source_page INTEGER NOT "
    "NULL, student_id TEXT NOT NULL, sheet INTEGER NOT NULL, active INTEGER NOT NULL, PRIMARY "
    "KEY(administration_id,fingerprint,source_page), UNIQUE(administration_id,fingerprint,student_id,sheet));"
    "CREATE UNIQUE INDEX IF NOT EXISTS qm_active_sheet ON qm_scan_pages(administration_id,student_id,sheet) WHERE "
    "active=1;";

// "ScanArchive" in the library's folder, or "Scanarchief" when only that one
// exists. Creates nothing. "archive.library_dir_missing" for a path without
// a folder, "archive.dir_conflict" when both exist.
Result<fs::Path> scan_archive_dir(const fs::Path& library_path);

// The sheets of `import` that overlap earlier scans or results, keyed by
// (student, sheet); a sheet whose active archived page already is this PDF
// is skipped. Reads only. A student without a snapshot is an error.
Result<ScanOverlaps> find_scan_overlaps(sql::Connection& c, std::string_view administration_id,
                                        const ScanImport& import);

// Records the import's pages (inside the caller's transaction) and keeps
// the PDF in the archive folder. Overlapping sheets of chosen students
// replace the earlier page and delete its results; overlapping sheets of
// the others are stored inactive and returned as kept. The archive copy is
// written once and never replaced; it survives a rollback of the caller.
Result<std::set<SheetKey>> archive_scan_pages(sql::Connection& c, const fs::Path& archive_dir,
                                              std::string_view administration_id, const ScanImport& import,
                                              const ScanOverlaps& overlaps, const std::set<std::string>& chosen);

// The file's SHA-256, read in pieces, must be `fingerprint`
// ("archive.copy_damaged" otherwise); read errors as the system gives them.
Status verify_archive_copy(const fs::Path& file, std::string_view fingerprint);

}  // namespace qm
