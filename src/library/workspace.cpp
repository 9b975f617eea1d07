// The life of a work library file: creation through a fully written and
// checked temporary file, opening with a snapshot, renaming old files, and
// the output-file writer every export uses.
#include "library/workspace.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/faults.h"
#include "core/text.h"
#include "library/db.h"
#include "core/i18n.h"
#include "scan/archive.h"

namespace qm {

// Builds, opens, checks and renames library files, which are SQLite databases marked with an
// application id. Creation fills a temporary file, checks it and only then moves it to its final
// name, so a half-built library never appears there. Opening runs in a fixed order: extension,
// header bytes, lock, connection, then a snapshot through the same backup routine that creation
// uses to copy a source, and last the pruning of old snapshots. The lock passes into the
// WorkLibrary object and lives as long as it does. The snapshot writer and is_snapshot_name must
// agree on one name format, because the pruning deletes by it.
const char* const schema_sql = R"SQL(
CREATE TABLE administration_review_state (
    administration_id TEXT PRIMARY KEY,
    student_id TEXT NOT NULL,
    question_number INTEGER,
    order_mode TEXT NOT NULL,
    review_only INTEGER NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE administration_students (
    administration_id TEXT NOT NULL,
    student_id TEXT NOT NULL,
    number_snapshot TEXT NOT NULL,
    name_snapshot TEXT NOT NULL,
    PRIMARY KEY (administration_id, student_id)
);
CREATE TABLE administrations (
    administration_id TEXT PRIMARY KEY,
    exam_id TEXT NOT NULL REFERENCES exams(exam_id),
    class_id TEXT NOT NULL REFERENCES classes(class_id),
    title TEXT NOT NULL,
    administration_date TEXT NOT NULL,
    status TEXT NOT NULL,
    created_at TEXT NOT NULL,
    model_path TEXT NOT NULL DEFAULT '',
    model_json TEXT NOT NULL DEFAULT ''
);
CREATE TABLE app_files (
    name TEXT PRIMARY KEY,
    content BLOB NOT NULL
);
CREATE TABLE classes (
    class_id TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    school_year TEXT NOT NULL,
    created_at TEXT NOT NULL
);
CREATE TABLE exam_files (
    exam_id TEXT NOT NULL,
    kind TEXT NOT NULL,
    content BLOB NOT NULL,
    PRIMARY KEY (exam_id, kind)
);
CREATE TABLE exams (
    exam_id TEXT PRIMARY KEY,
    title TEXT NOT NULL,
    pdf_path TEXT NOT NULL,
    model_path TEXT NOT NULL,
    pages_per_student INTEGER NOT NULL,
    created_at TEXT NOT NULL,
    package_path TEXT NOT NULL DEFAULT '',
    subject TEXT NOT NULL DEFAULT '',
    version_label TEXT NOT NULL DEFAULT '1',
    model_json TEXT NOT NULL DEFAULT ''
);
CREATE TABLE question_results (
    administration_id TEXT NOT NULL,
    student_id TEXT NOT NULL,
    question_number INTEGER NOT NULL,
    detected_answer TEXT NOT NULL,
    points REAL,
    confidence REAL NOT NULL,
    reviewed INTEGER NOT NULL,
    note TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    proposal TEXT,
    teacher_edit INTEGER NOT NULL DEFAULT 0,
    pending INTEGER,
    analysis_version INTEGER NOT NULL DEFAULT 0,
    scan_fingerprint TEXT NOT NULL DEFAULT '',
    PRIMARY KEY (administration_id, student_id, question_number)
);
CREATE TABLE review_preferences (
    name TEXT PRIMARY KEY,
    value TEXT NOT NULL
);
CREATE TABLE scan_layouts (
    administration_id TEXT NOT NULL,
    fingerprint TEXT NOT NULL,
    geometry TEXT NOT NULL,
    PRIMARY KEY (administration_id, fingerprint)
);
CREATE TABLE students (
    student_id TEXT PRIMARY KEY,
    class_id TEXT NOT NULL REFERENCES classes(class_id),
    number TEXT NOT NULL,
    name TEXT NOT NULL,
    active INTEGER NOT NULL DEFAULT 1
);
CREATE TABLE training_samples (
    id TEXT PRIMARY KEY,
    metadata TEXT NOT NULL,
    image BLOB NOT NULL
);
CREATE INDEX idx_students_class ON students(class_id);
)SQL";

namespace {

// Without the create flag, opening a missing path fails instead of leaving a new empty database
// there. With nomutex SQLite does not serialise use of the connection, so it must not be used by
// two threads at once.
constexpr int library_flags = sql::open_readwrite | sql::open_nomutex;                                // 0x8002
constexpr int creation_flags = sql::open_readwrite | sql::open_create | sql::open_uri | sql::open_nomutex;  // 0x8046


// SQLite is only ever handed absolute names, so that a name such as
// "file:x" can never be read as a URI.
Result<std::string> sqlite_name(const fs::Path& p)
{
    QM_TRY_ASSIGN(fs::Path abs, fs::absolute(p));
    return abs.string();
}

// A bare name such as "year.db" has no parent path and gives false; "work/year.db" gives true, so
// a relative path with a folder passes.
bool has_folder(const fs::Path& p) { return !p.parent_path().empty(); }

// The language the start would have taken from the library once it was
// open (take_language_from). A library that cannot be read for it leaves
// the language as it is.
void take_language_of(const fs::Path& path)
{
    auto name = sqlite_name(path);
    if (!name.ok())
        return;
    // A separate read-only connection, closed on return, because the caller does not hold the
    // lock. Failures are swallowed here: the caller is already about to report that the library is
    // open elsewhere.
    auto conn = sql::Connection::open(*name, sql::open_readonly | sql::open_nomutex);
    if (conn.ok() && (*conn)->exec("PRAGMA trusted_schema=OFF; PRAGMA busy_timeout=2500;").ok())
        (void)take_language_from(**conn);
}

// The lock of the library at `path`; nothing while another program has it.
Result<std::optional<fs::FileLock>> lock_library_file(const fs::Path& path)
{
    QM_TRY_ASSIGN(fs::Path lock, library_lock_path(path));
    return fs::FileLock::try_lock(lock);
}

Error open_elsewhere(const fs::Path& path)
{
    // The language must change before the message is made, or the refusal would appear in the
    // language of the start instead of the library's own.
    take_language_of(path);
    return message_error("work_library_open");
}

}  // namespace

Status take_language_from(sql::Connection& c)
{
    QM_TRY_ASSIGN(sql::Statement st, c.prepare("SELECT value FROM review_preferences WHERE name='interface_language'"));
    QM_TRY_ASSIGN(bool row, st.step());
    if (!row) {
        set_language("nl");
        return ok();
    }
    QM_TRY_ASSIGN(std::string code, st.text(0));
    set_language(code);
    return ok();
}

Result<fs::Path> library_lock_path(const fs::Path& path)
{
    // Every name of the library (a link, a relative path, "..") leads to
    // the same file and so to the same lock.
    QM_TRY_ASSIGN(fs::Path real, fs::canonical(path));
    // The link is resolved first, so a link "/home/a.db" to "/data/year.db" gives
    // "/data/.year.db.lock", the same lock as opening the target directly.
    return real.parent_path() / ("." + real.filename().string() + ".lock");
}

Status claim_library(WorkLibrary& library)
{
    if (library.claimed())
        return ok();
    QM_TRY_ASSIGN(auto lock, lock_library_file(library.path()));
    if (!lock)
        return open_elsewhere(library.path());
    library.keep_lock(std::move(*lock));
    return ok();
}

Status check_library_extension(const fs::Path& path)
{
    // The extension comes with its dot, which is cut off before the comparison: ".DB" becomes "DB"
    // and passes. A name without an extension stays empty and is refused.
    std::string ext = path.extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    if (iequals_ascii(ext, "db") || iequals_ascii(ext, "qmwerk"))
        return ok();
    return Error(std::string(translate("work_extension")));
}

Status check_integrity(sql::Connection& c)
{
    // quick_check gives a single row "ok" for a sound file and otherwise rows describing problems,
    // so the first row decides. It is faster than integrity_check because it does not compare
    // index contents with their tables.
    QM_TRY_ASSIGN(sql::Statement st, c.prepare("PRAGMA quick_check"));
    QM_TRY_ASSIGN(bool row, st.step());
    if (!row)
        return Error("Query returned no rows");
    QM_TRY_ASSIGN(std::string verdict, st.text(0));
    if (verdict != "ok")
        return Error(std::string(translate("work_integrity")));
    return ok();
}

// Copies page by page with SQLite's online backup, then checks the copy. The source needs no check
// of its own: damage shows either as an error code while copying or as a failed check of the
// result.
Status backup_library(sql::Connection& source, const fs::Path& target)
{
    QM_TRY_ASSIGN(std::string name, sqlite_name(target));
    QM_TRY_ASSIGN(auto dest, sql::Connection::open(name, creation_flags));
    // The destination comes first in this call, and SQLite records a failed start on the
    // destination connection, which is why the error is read from there.
    sqlite3_backup* b = sqlite3_backup_init(dest->raw(), "main", source.raw(), "main");
    if (!b)
        return sql::sqlite_error(dest->raw());
    for (;;) {
        int rc = sqlite3_backup_step(b, 128);
        if (rc == SQLITE_DONE)
            break;
        // SQLITE_OK means that pages remain, while busy and locked are passing states, so all
        // three continue after a short pause. The source is not read-locked between steps, which
        // lets other connections in. With 4096-byte pages one step copies 512 KiB.
        if (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        // The handle must be finished on this path too, or it would leak and keep the destination
        // in use. The message is taken from rc, which finishing does not change.
        sqlite3_backup_finish(b);
        Error e(sqlite3_errstr(rc));
        return sql::is_damaged_file_code(rc) ? library_unusable(source, std::move(e)) : e;
    }
    if (sqlite3_backup_finish(b) != SQLITE_OK)
        return sql::sqlite_error(dest->raw());
    // The target is a fresh copy: a copy that fails its check was copied
    // from a damaged source.
    Status checked = check_integrity(*dest);
    if (!checked.ok()) {
        // Only a negative verdict or a damage code blames the source library. Other failures of
        // the check, such as a lack of memory, are returned as they are.
        const bool verdict = checked.error().text() == translate("work_integrity");
        if (verdict || sql::is_damaged_file_code(dest->extended_code()))
            return library_unusable(source, std::move(checked).error());
    }
    return checked;
}

Status check_library_header(const fs::Path& path)
{
    // The first 72 bytes are enough: the SQLite header begins with a 16-byte signature and holds
    // the application id, big-endian, at offset 68. Thus 0x514D4C32 appears as the text "QML2".
    // Reading them directly identifies the file without opening a database connection.
    QM_TRY_ASSIGN(std::string head, fs::read_prefix(path, 72));
    // The signature includes its closing zero byte, so the view below is given the length 16;
    // measured as a C string it would be 15.
    static const char magic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                   'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    if (head.compare(0, 16, std::string_view(magic, 16)) != 0 || head.compare(68, 4, "QML2") != 0)
        return Error(std::string(translate("work_separate_copy")));
    return ok();
}

Result<std::unique_ptr<WorkLibrary>> open_library_file(const fs::Path& path)
{
    QM_TRY(check_library_extension(path));
    QM_TRY_ASSIGN(std::string name, sqlite_name(path));
    QM_TRY_ASSIGN(auto conn, sql::Connection::open(name, library_flags));
    // These settings belong to the connection and not to the file, so they are made at each
    // opening. SQLite does not enforce the schema's REFERENCES clauses unless foreign_keys is on.
    QM_TRY(conn->exec("PRAGMA trusted_schema=OFF; PRAGMA foreign_keys=ON; PRAGMA busy_timeout=2500;"));
    QM_TRY_ASSIGN(sql::Statement st, conn->prepare("PRAGMA application_id"));
    QM_TRY_ASSIGN(bool row, st.step());
    if (!row)
        return Error("Query returned no rows");
    QM_TRY_ASSIGN(int64_t id, st.integer(0));
    if (static_cast<uint32_t>(id) != library_application_id)
        return Error(std::string(translate("work_new_copy")));
    return std::make_unique<WorkLibrary>(path, std::move(conn));
}

Result<std::unique_ptr<WorkLibrary>> create_library(const fs::Path& path, const fs::Path* source)
{
    QM_TRY(check_library_extension(path));
    // An early refusal only. A file that appears after this test is still not overwritten, because
    // the move at the end does not replace.
    auto there = fs::exists(path);
    if (there.ok() && *there)
        return Error(std::string(translate("work_new_filename")));
    if (!has_folder(path))
        return Error(std::string(translate("work_full_path")));

    // The temporary file is made in the target's own folder, so that the final move stays within
    // one file system and can be a plain rename.
    QM_TRY_ASSIGN(fs::TempFile tmp, fs::TempFile::create_in(path.parent_path(), ".db.tmp"));
    // SQLite opens the file by name itself. On POSIX systems, closing another descriptor of the
    // same file later would drop the locks SQLite holds on it.
    tmp.close();
    QM_TRY(faults::checkpoint());
    if (source) {
        QM_TRY_ASSIGN(auto src, open_library_copy(*source));
        QM_TRY(backup_library(*src, tmp.path()));
        QM_TRY(faults::checkpoint());
    }
    {
        QM_TRY_ASSIGN(std::string name, sqlite_name(tmp.path()));
        QM_TRY_ASSIGN(auto conn, sql::Connection::open(name, creation_flags));
        QM_TRY(conn->exec("PRAGMA trusted_schema=OFF;"));
        if (source) {
            static const char* probes[] = {
                "SELECT model_json FROM administrations LIMIT 0",
                "SELECT name_snapshot FROM administration_students LIMIT 0",
                "SELECT pending,teacher_edit FROM question_results LIMIT 0",
                "SELECT content FROM exam_files LIMIT 0",
            };
            // Preparing a statement resolves its tables and columns without running it. A source
            // that lacks the pending column, for example, fails at the third probe and is reported
            // as needing an update.
            for (const char* probe : probes) {
                auto st = conn->prepare(probe);
                if (!st.ok())
                    return std::move(st).error().context(std::string(translate("work_update_copy")));
            }
        } else {
            QM_TRY(conn->exec(schema_sql));
        }
        QM_TRY(faults::checkpoint());
        // Set for an empty library and a copy alike; open_library_file below refuses a file
        // without it.
        QM_TRY(conn->exec("PRAGMA application_id=" + std::to_string(library_application_id) + ";"));
        QM_TRY(faults::checkpoint());
        QM_TRY(check_integrity(*conn));
        QM_TRY(faults::checkpoint());
    }
    // The block above has closed the connection. Moving the file while it was open would part it
    // from its journal, which SQLite names after the temporary file.
    QM_TRY(faults::checkpoint());
    QM_TRY(tmp.move_to(path, false));
    // Opened afresh under the final name with the regular flags and settings. The result holds no
    // lock yet; claim_library takes it.
    return open_library_file(path);
}

Result<std::unique_ptr<WorkLibrary>> open_library(const fs::Path& path)
{
    QM_TRY(check_library_extension(path));
    // Checked before locking, since the first lock creates a file: a file that is not a library
    // gets no lock file beside it.
    QM_TRY(check_library_header(path));
    // Before the library is opened for writing, let alone copied: a second
    // program on it stops here, having changed nothing.
    QM_TRY_ASSIGN(auto lock, lock_library_file(path));
    if (!lock)
        return open_elsewhere(path);
    QM_TRY_ASSIGN(auto lib, open_library_file(path));
    // From here an early return destroys the library object, which closes the connection and then
    // releases the lock.
    lib->keep_lock(std::move(*lock));
    if (!has_folder(path))
        return Error(std::string(translate("work_full_path")));
    // A store killed while it copied a scan leaves its temporary file in the
    // scan archive; now that no one else works on the library, the files of
    // owners that are gone are removed, as the snapshot below does in its
    // folder.
    if (auto archive = scan_archive_dir(path); archive.ok())
        fs::remove_stale_temporaries(*archive);

    fs::Path folder = path.parent_path() / fill_braces("{}.backups", {path.filename().string()});
    QM_TRY(fs::create_directories(folder));
    QM_TRY_ASSIGN(fs::TempFile tmp, fs::TempFile::create_in(folder, ".db.tmp"));
    tmp.close();
    std::string id;
    {
        // The borrow covers both calls and ends with the block. new_id is given the connection,
        // because its WorkLibrary form would borrow a second time, which is a fault.
        auto conn = lib->borrow();
        QM_TRY(backup_library(**conn, tmp.path()));
        QM_TRY_ASSIGN(id, new_id(**conn));
    }
    auto now = std::chrono::system_clock::now().time_since_epoch();
    if (now.count() < 0)
        return Error("time went backwards: the clock is set before 1970");
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(now);
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now - secs);
    // Microseconds since 1970: 1700000000 s and 123456789 ns give 1700000000123456. The digits are
    // made by hand below because std::to_string does not take a 128-bit integer; the do-while
    // writes "0" for zero.
    unsigned __int128 micros = static_cast<unsigned __int128>(secs.count()) * 1000000u +
                               static_cast<unsigned __int128>(nanos.count() / 1000);
    std::string digits;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(micros % 10)));
        micros /= 10;
    } while (micros);
    QM_TRY(tmp.move_to(folder / fill_braces("snapshot-{}-{}.db", {digits, id}), false));

    QM_TRY_ASSIGN(auto entries, fs::list_directory(folder));
    std::vector<fs::Path> snaps;
    for (auto& e : entries)
        if (is_snapshot_name(e))
            snaps.push_back(e);
    // Sorting by name is sorting by age as long as the numbers have equally many digits, and
    // microsecond counts have 16 digits until the year 2286.
    std::sort(snaps.begin(), snaps.end());
    // The new snapshot is already in place and counts among those kept. With 13 snapshots, indexes
    // 0 to 2 go; with 10 or fewer none does. The sum avoids an unsigned subtraction that would
    // wrap below zero.
    for (size_t i = 0; i + snapshots_kept < snaps.size(); ++i)
        QM_TRY(fs::remove_file(snaps[i]));
    return lib;
}

Status rename_old_library(const fs::Path& db_path)
{
    fs::Path old = db_path;
    old.replace_extension("qmwerk");
    QM_TRY_ASSIGN(bool old_there, fs::exists(old));
    if (!old_there)
        return ok();
    QM_TRY_ASSIGN(bool db_there, fs::exists(db_path));
    if (db_there)
        return Error(translate_with("work_two_libraries", {fs::display(old), fs::display(db_path)}));
    // Both names are searched. A journal beside the old name may hold changes the file still needs
    // and would be left behind; one beside the new name would be taken by SQLite as belonging to
    // the renamed file.
    for (const fs::Path* p : std::initializer_list<const fs::Path*>{&old, &db_path}) {
        for (const char* suffix : {"-journal", "-wal", "-shm"}) {
            QM_TRY_ASSIGN(bool companion, fs::exists(p->string() + suffix));
            if (companion)
                return Error(std::string(translate("work_close_before_rename")));
        }
    }
    QM_TRY(check_library_header(old));
    // A program at work on the old file holds its lock, with or without a
    // journal at this moment: renamed under it, the file would part from
    // the name of that program's journal and open in a second program.
    QM_TRY_ASSIGN(fs::Path old_lock, library_lock_path(old));
    if (fs::FileLock::held(old_lock))
        return Error(std::string(translate("work_close_before_rename")));
    // The move itself refuses an existing target, which covers a file created since the test
    // above.
    auto moved = fs::move_no_replace(old, db_path);
    if (!moved.ok())
        return std::move(moved).error().context(std::string(translate("work_rename_failed")));
    return ok();
}

// Decides which files open_library may delete, so the whole name must match: "snapshot-", a
// decimal number, a dash, 16 hexadecimal digits and ".db". Other files in the folder are left
// alone.
bool is_snapshot_name(const fs::Path& path)
{
    std::string name = path.filename().string();
    if (!valid_utf8(name) || !starts_with(name, "snapshot-"))
        return false;
    std::string_view rest = std::string_view(name).substr(9);
    size_t dash = rest.find('-');
    if (dash == std::string_view::npos)
        return false;
    std::string_view a = rest.substr(0, dash), tail = rest.substr(dash + 1);
    if (!a.empty() && a[0] == '+')
        a.remove_prefix(1);
    if (a.empty() || !std::all_of(a.begin(), a.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // The number must fit in 128 unsigned bits.
    size_t nz = a.find_first_not_of('0');
    // Leading zeros are dropped so that length can be compared first; between numbers of equal
    // length, text order is numeric order. A number of zeros only leaves an empty text and is
    // accepted.
    std::string_view sig = nz == std::string_view::npos ? std::string_view() : a.substr(nz);
    static constexpr std::string_view u128_max = "340282366920938463463374607431768211455";
    if (sig.size() > u128_max.size() || (sig.size() == u128_max.size() && sig > u128_max))
        return false;
    // 16 digits and the three characters of ".db" make 19, which also guarantees the range read
    // below. A second dash in the name fails the digit test.
    if (tail.size() != 19 || !ends_with(tail, ".db"))
        return false;
    return std::all_of(tail.begin(), tail.begin() + 16, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

Status write_output_file(const fs::Path& path, std::string_view extension, std::string_view bytes)
{
    std::string ext = path.extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    if (!iequals_ascii(ext, extension))
        return Error(translate_with("work_choose_extension", {std::string(extension)}));
    if (!has_folder(path))
        return Error(std::string(translate("work_full_path")));
    return fs::write_file_atomic(path, bytes, true);
}

Result<std::string> new_id(sql::Connection& c)
{
    // Eight random bytes give 16 hexadecimal digits, the length is_snapshot_name expects; hex()
    // writes capitals, hence lower().
    QM_TRY_ASSIGN(sql::Statement st, c.prepare("SELECT lower(hex(randomblob(8)))"));
    QM_TRY_ASSIGN(bool row, st.step());
    if (!row)
        return Error("Query returned no rows");
    return st.text(0);
}

Result<std::string> new_id(WorkLibrary& lib)
{
    // Borrows the connection itself, so a caller that already holds a borrow must use the overload
    // above.
    auto conn = lib.borrow();
    return new_id(**conn);
}

Result<std::string> today(WorkLibrary& lib)
{
    auto conn = lib.borrow();
    // Without 'localtime' SQLite gives the UTC date: at 00:30 in a zone one hour ahead of UTC that
    // is still yesterday.
    QM_TRY_ASSIGN(sql::Statement st, (*conn)->prepare("SELECT date('now','localtime')"));
    QM_TRY_ASSIGN(bool row, st.step());
    if (!row)
        return Error("Query returned no rows");
    return st.text(0);
}

}  // namespace qm
