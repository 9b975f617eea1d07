// Read-only access to a closed library (command line, scan context, recovery).
#pragma once

#include <memory>

#include "core/error.h"
#include "core/sqlite.h"
#include "platform/files.h"

namespace qm {

// Opens a closed library read-only, immutable and query-only. Refuses a
// missing file ("db.copy_missing") and one with a "-wal" or "-journal"
// companion ("db.copy_journal"). No header or id check.
Result<std::unique_ptr<sql::Connection>> open_library_copy(const fs::Path& path);

// Puts "db.library_unusable", naming the connection's file, above a failure
// met while reading that file.
Error library_unusable(const sql::Connection& file, Error e);
// The same, only when the connection's last failure says the file is damaged
// or no database at all; any other failure passes unchanged.
Error if_library_unusable(const sql::Connection& file, Error e);

}  // namespace qm
