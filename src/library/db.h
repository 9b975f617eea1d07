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

}  // namespace qm
