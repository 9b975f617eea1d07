// The work library file: creating, opening (with a snapshot), checking,
// renaming, and the small services on an open library.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/sqlite.h"
#include "platform/file_lock.h"
#include "platform/files.h"

namespace qm {

constexpr uint32_t library_application_id = 0x514D4C32;  // "QML2"
constexpr size_t snapshots_kept = 10;

// An open work library: its path as the caller gave it and the one
// read-write connection, lent to one operation at a time.
class WorkLibrary {
public:
    WorkLibrary(fs::Path path, std::unique_ptr<sql::Connection> conn)
        : path_(std::move(path)), conn_(std::move(conn))
    {
    }
    const fs::Path& path() const { return path_; }
    // Borrows the connection for the caller's whole operation. A nested
    // borrow is an internal fault.
    sql::BorrowCell<std::unique_ptr<sql::Connection>>::Borrow borrow() { return conn_.borrow(); }

    // Whether this program holds the library's lock (claim_library).
    bool claimed() const { return lock_.has_value(); }
    void keep_lock(fs::FileLock lock) { lock_ = std::move(lock); }

private:
    // Declared first, so that the lock goes only after the connection has
    // closed.
    std::optional<fs::FileLock> lock_;
    fs::Path path_;
    sql::BorrowCell<std::unique_ptr<sql::Connection>> conn_;
};

// New library at `path` (never replacing anything there): empty with the
// full schema, or a copy of `source`.
Result<std::unique_ptr<WorkLibrary>> create_library(const fs::Path& path, const fs::Path* source = nullptr);
// Opens an existing library for the graphical program: claims it (below)
// before its snapshot is taken, and removes from its scan archive what a
// killed store left there.
Result<std::unique_ptr<WorkLibrary>> open_library(const fs::Path& path);

// A library is open in one graphical program at a time. The program holds
// the lock of the library file, reached through whatever path or link, from
// its start until the library is closed; the system drops it when the
// program ends, a killed one included. While another program holds it,
// "work_library_open", in the library's own language (which becomes the
// language of the start from here on, as it would have once the library was
// open). Nothing is written but the lock file the first claim creates. A
// library already claimed here stays claimed.
Status claim_library(WorkLibrary& library);
// Makes the library's stored "interface_language" the interface language,
// Dutch when it has none.
Status take_language_from(sql::Connection& c);
// The lock file of the library at `path` (which must exist): beside the file
// its links lead to.
Result<fs::Path> library_lock_path(const fs::Path& path);
// Opens the read-write library connection (no snapshot).
Result<std::unique_ptr<WorkLibrary>> open_library_file(const fs::Path& path);

Status check_library_header(const fs::Path& path);
Status backup_library(sql::Connection& source, const fs::Path& target);
Status check_integrity(sql::Connection& c);
// Gives an old ".qmwerk" library the ".db" name `db_path`, when that is safe
// (not while a program has the old file open: "work_close_before_rename").
Status rename_old_library(const fs::Path& db_path);
bool is_snapshot_name(const fs::Path& path);

// Writes a file the teacher chose: the extension must match (without the
// dot, ASCII case ignored); an existing file is replaced.
Status write_output_file(const fs::Path& path, std::string_view extension, std::string_view bytes);

// 16 lower-case hexadecimal characters from SQLite's randomblob.
Result<std::string> new_id(sql::Connection& c);
Result<std::string> new_id(WorkLibrary& lib);
// Today's local date, "YYYY-MM-DD".
Result<std::string> today(WorkLibrary& lib);

// The creation batch of a new library.
extern const char* const schema_sql;

// Extension check shared by the library operations ("work_extension").
Status check_library_extension(const fs::Path& path);

}  // namespace qm
