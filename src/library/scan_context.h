// Loading the ScanContext of one administration from the live library, on
// the scan thread, through a read-only connection of its own.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/sqlite.h"
#include "records/scan_context.h"
#include "platform/files.h"

namespace qm {

// Opens the library that the program is using at this moment, read-only,
// beside its read-write connection: SQLite's normal locking applies (so a
// write the teacher is committing is waited for, up to the library's busy
// time-out, and never half seen), and a "-journal" beside the file is the
// sign of such a write, not a reason to refuse. Query-only, untrusted
// schema. "db.copy_missing" for a path that is not a file, "db.path_invalid"
// when the path cannot be a file URI. (open_library_copy stays for files
// that no one writes: it opens them immutable.)
Result<std::unique_ptr<sql::Connection>> open_library_reader(const fs::Path& path);
// The same connection without first asking whether the file is there: a
// library that was moved or deleted fails with SQLite's own error ("unable
// to open database file"), as the graded print reports it.
Result<std::unique_ptr<sql::Connection>> open_library_reader_as_is(const fs::Path& path);

// Loads the context of one administration for the scan with this
// fingerprint, reading one consistent state of the library on a connection
// of its own that is closed again before returning. Writes nothing.
Result<ScanContext> load_scan_context(const fs::Path& library_path, std::string_view administration_id,
                                      std::string_view fingerprint);

// Student id -> label for every snapshot of the administration.
Result<std::map<std::string, std::string>> load_student_labels(sql::Connection& c,
                                                               std::string_view administration_id);

}  // namespace qm
