// Read-only, immutable connections to closed library files.
#include "library/db.h"

#include <sqlite3.h>

#include "core/i18n.h"

namespace qm {

// Opens a library file only after ruling out leftover journal files, then switches the connection
// to query-only use. The two helpers below add the library's file name to an error, the second
// only when SQLite's extended code marks the file as damaged.
Result<std::unique_ptr<sql::Connection>> open_library_copy(const fs::Path& path)
{
    if (!fs::is_regular_file(path))
        return Error(std::string(translate("db.copy_missing")));
    // With immutable=1 SQLite ignores journals, so changes still waiting in one would be missed
    // without notice.
    for (const char* suffix : {"-wal", "-journal"}) {
        QM_TRY_ASSIGN(bool companion, fs::exists(path.string() + suffix));
        if (companion)
            return Error(std::string(translate("db.copy_journal")));
    }
    QM_TRY_ASSIGN(fs::Path abs, fs::absolute(path));
    auto uri = sql::file_uri(abs.string(), "mode=ro&immutable=1");
    if (!uri)
        return Error(std::string(translate("db.path_invalid")));
    QM_TRY_ASSIGN(auto conn, sql::Connection::open(*uri, sql::open_readonly | sql::open_uri | sql::open_nomutex));
    QM_TRY(conn->exec("PRAGMA trusted_schema=OFF; PRAGMA query_only=ON;"));
    return conn;
}

Error library_unusable(const sql::Connection& file, Error e)
{
    // SQLite may return null here, and building a string from null is undefined.
    const char* name = sqlite3_db_filename(file.raw(), "main");
    return std::move(e).context(translate_with("db.library_unusable", {name ? std::string(name) : std::string()}));
}

Error if_library_unusable(const sql::Connection& file, Error e)
{
    if (!sql::is_damaged_file_code(file.extended_code()))
        return e;
    return library_unusable(file, std::move(e));
}

}  // namespace qm
