// SQLite layer (see sqlite.h).
#include "core/sqlite.h"

#include <sqlite3.h>

#include "core/text.h"

namespace qm::sql {

// Wraps the SQLite C API so that its failures come back as Error values carrying SQLite's own
// message. A Connection prepares a Statement; parameters are bound, step() moves from row to row,
// and the column readers check the stored type before fetching. A Transaction works through its
// Connection's exec(). Messages are read from the connection, which holds only its latest failure,
// so an error has to be turned into a value before another call is made on that connection.
Error sqlite_error(sqlite3* db)
{
    return Error(db ? sqlite3_errmsg(db) : "out of memory");
}

void configure_process()
{
    // Must run before the library is initialised; harmless when it already is.
    sqlite3_config(SQLITE_CONFIG_URI, 0);
    // Initialising here fixes the setting: from then on sqlite3_config refuses changes.
    sqlite3_initialize();
}

Result<std::unique_ptr<Connection>> Connection::open(const std::string& filename, int flags)
{
    // SQLite takes the name as a C string: a NUL would name another file.
    if (filename.find('\0') != std::string::npos)
        return Error("file name contained an unexpected NUL byte");
    sqlite3* db = nullptr;
    // SQLite normally hands back a handle even when opening fails. It holds the message and must
    // still be closed, so the message is read first. The handle is null only when it could not be
    // allocated, and closing null does nothing.
    int rc = sqlite3_open_v2(filename.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK) {
        Error e = db ? Error(sqlite3_errmsg(db)) : Error(sqlite3_errstr(rc));
        sqlite3_close_v2(db);
        return e;
    }
    sqlite3_extended_result_codes(db, 1);
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<Connection>(new Connection(db));
}

// With the _v2 form, a handle that still has unfinalised statements lingers until the last one is
// finalised, so a Statement destroyed after its Connection still finalises properly.
Connection::~Connection() { sqlite3_close_v2(db_); }

Status Connection::exec(std::string_view sql)
{
    // A string_view need not end in NUL, which sqlite3_exec requires, hence the copy. A NUL inside
    // it would silently end the batch early.
    std::string s(sql);
    if (s.find('\0') != std::string::npos)
        fault("SQL text with a NUL byte");
    if (sqlite3_exec(db_, s.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return sqlite_error(db_);
    return ok();
}

// The length is passed, so the text needs no terminator. Only the first statement in it is
// compiled; batches belong in exec().
Result<Statement> Connection::prepare(std::string_view sql)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
        return sqlite_error(db_);
    return Statement(db_, stmt);
}

Result<int64_t> Connection::execute(std::string_view sql, const std::vector<Param>& params)
{
    QM_TRY_ASSIGN(Statement st, prepare(sql));
    QM_TRY(st.bind_all(params));
    // Rows are discarded, but stepping goes on to the end, because a statement left at a row has
    // not finished its work.
    for (;;) {
        QM_TRY_ASSIGN(bool row, st.step());
        if (!row)
            break;
    }
    return changes();
}

bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }
// Counts the rows of the latest completed INSERT, UPDATE or DELETE; other statements, such as
// CREATE TABLE, leave the earlier count standing.
int64_t Connection::changes() const { return sqlite3_changes64(db_); }
std::string Connection::last_message() const { return sqlite3_errmsg(db_); }
int Connection::extended_code() const { return sqlite3_extended_errcode(db_); }

// The old statement is finalised before the new one is taken over. Nulling the source leaves one
// owner, and finalising null does nothing.
Statement& Statement::operator=(Statement&& o) noexcept
{
    if (this != &o) {
        sqlite3_finalize(stmt_);
        db_ = o.db_;
        stmt_ = o.stmt_;
        o.stmt_ = nullptr;
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// SQLITE_TRANSIENT makes SQLite copy the bytes, so the Param may die before step(). A statement
// already stepped needs reset() before it is bound again.
Status Statement::bind(int index, const Param& value)
{
    int rc = std::visit(
        [&](const auto& v) -> int {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::nullptr_t>)
                return sqlite3_bind_null(stmt_, index);
            else if constexpr (std::is_same_v<V, int64_t>)
                return sqlite3_bind_int64(stmt_, index, v);
            else if constexpr (std::is_same_v<V, double>)
                return sqlite3_bind_double(stmt_, index, v);
            else if constexpr (std::is_same_v<V, std::string>)
                return sqlite3_bind_text64(stmt_, index, v.data(), v.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
            else
                return sqlite3_bind_blob64(stmt_, index, v.bytes.data(), v.bytes.size(), SQLITE_TRANSIENT);
        },
        value);
    if (rc != SQLITE_OK)
        return sqlite_error(db_);
    return ok();
}

// Unbound parameters would count as NULL in SQLite, so a short list is refused here instead of
// running with missing values.
Status Statement::bind_all(const std::vector<Param>& params)
{
    int expected = sqlite3_bind_parameter_count(stmt_);
    if (expected != static_cast<int>(params.size()))
        return Error("Wrong number of parameters passed to query. Got " + std::to_string(params.size()) +
                     ", needed " + std::to_string(expected));
    for (size_t i = 0; i < params.size(); ++i)
        QM_TRY(bind(static_cast<int>(i + 1), params[i]));
    return ok();
}

Result<bool> Statement::step()
{
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    return sqlite_error(db_);
}

// sqlite3_reset repeats the error of a failed last step, so a failure here can be that older one.
// Bound values are kept.
Status Statement::reset()
{
    if (sqlite3_reset(stmt_) != SQLITE_OK)
        return sqlite_error(db_);
    return ok();
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Statement::column_name(int col) const
{
    const char* n = sqlite3_column_name(stmt_, col);
    return n ? n : "";
}

bool Statement::is_null(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

Error Statement::type_error(int col) const
{
    // Indexed by SQLite's type codes, which run from 1 (integer) to 5 (null); the empty entry
    // fills position 0.
    static const char* names[] = {"", "Integer", "Real", "Text", "Blob", "Null"};
    int t = sqlite3_column_type(stmt_, col);
    return Error("Invalid column type " + std::string(t >= 1 && t <= 5 ? names[t] : "Unknown") +
                 " at index: " + std::to_string(col) + ", name: " + column_name(col));
}

Error Statement::utf8_error(int col) const
{
    // These name the real table and column even behind an alias. Both are null for an expression,
    // so the result column's name is used instead.
    const char* table = sqlite3_column_table_name(stmt_, col);
    const char* origin = sqlite3_column_origin_name(stmt_, col);
    if (table && origin)
        return Error("Invalid UTF-8 text in column " + std::string(origin) + " of table " + table);
    return Error("Invalid UTF-8 text in column " + column_name(col));
}

Result<std::string> Statement::text(int col) const
{
    QM_TRY_ASSIGN(std::string s, text_bytes(col));
    if (!valid_utf8(s))
        return utf8_error(col);
    return s;
}

Result<std::string> Statement::text_bytes(int col) const
{
    // The type must be checked before sqlite3_column_text, which would convert a number to text.
    // The length is asked for after the text, so it fits that form, and embedded NULs survive.
    if (sqlite3_column_type(stmt_, col) != SQLITE_TEXT)
        return type_error(col);
    const unsigned char* p = sqlite3_column_text(stmt_, col);
    int n = sqlite3_column_bytes(stmt_, col);
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

Result<int64_t> Statement::integer(int col) const
{
    if (sqlite3_column_type(stmt_, col) != SQLITE_INTEGER)
        return type_error(col);
    return static_cast<int64_t>(sqlite3_column_int64(stmt_, col));
}

Result<double> Statement::real(int col) const
{
    int t = sqlite3_column_type(stmt_, col);
    if (t != SQLITE_FLOAT && t != SQLITE_INTEGER)
        return type_error(col);
    return sqlite3_column_double(stmt_, col);
}

Result<std::string> Statement::blob(int col) const
{
    if (sqlite3_column_type(stmt_, col) != SQLITE_BLOB)
        return type_error(col);
    const void* p = sqlite3_column_blob(stmt_, col);
    int n = sqlite3_column_bytes(stmt_, col);
    return std::string(static_cast<const char*>(p), static_cast<size_t>(n));
}

Result<std::optional<std::string>> Statement::opt_text(int col) const
{
    if (is_null(col))
        return std::optional<std::string>();
    QM_TRY_ASSIGN(auto v, text(col));
    return std::optional<std::string>(std::move(v));
}

Result<std::optional<int64_t>> Statement::opt_integer(int col) const
{
    if (is_null(col))
        return std::optional<int64_t>();
    QM_TRY_ASSIGN(auto v, integer(col));
    return std::optional<int64_t>(v);
}

Result<std::optional<double>> Statement::opt_real(int col) const
{
    if (is_null(col))
        return std::optional<double>();
    QM_TRY_ASSIGN(auto v, real(col));
    return std::optional<double>(v);
}

Result<uint32_t> Statement::u32(int col) const
{
    QM_TRY_ASSIGN(int64_t v, integer(col));
    // 4294967295 passes; -1 and 4294967296 are refused rather than wrapped by the cast.
    if (v < 0 || v > int64_t{UINT32_MAX})
        return Error("Integer " + std::to_string(v) + " out of range at index " + std::to_string(col));
    return static_cast<uint32_t>(v);
}

Result<std::optional<uint32_t>> Statement::opt_u32(int col) const
{
    if (is_null(col))
        return std::optional<uint32_t>();
    QM_TRY_ASSIGN(uint32_t v, u32(col));
    return std::optional<uint32_t>(v);
}

Result<Transaction> Transaction::begin(Connection& c, bool immediate)
{
    // IMMEDIATE takes the write lock now, so a competing writer shows up here; DEFERRED waits
    // until the first access.
    QM_TRY(c.exec(immediate ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED"));
    return Transaction(c);
}

Status Transaction::commit()
{
    if (!open_)
        fault("commit of a closed transaction");
    Status s = c_->exec("COMMIT");
    // A COMMIT refused as busy leaves the transaction open. The status is kept in `s` so that the
    // caller gets the COMMIT's failure, whatever the rollback does.
    if (!s) {
        rollback();
        return s;
    }
    open_ = false;
    return ok();
}

void Transaction::rollback()
{
    if (!open_)
        return;
    // Cleared first, so a later call or the destructor does nothing. SQLite ends a transaction by
    // itself on some errors, such as a full disk, and ROLLBACK would then fail, hence the check.
    open_ = false;
    if (c_->in_transaction())
        (void)c_->exec("ROLLBACK");
}

bool is_damaged_file_code(int code)
{
    // The low byte of an extended code is its primary code: 267 & 0xff = 11, SQLITE_CORRUPT.
    const int primary = code & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

bool is_busy_code(int code)
{
    // Likewise 517 & 0xff = 5, SQLITE_BUSY.
    const int primary = code & 0xff;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

std::optional<std::string> file_uri(const std::string& path, std::string_view query)
{
    if (path.empty() || path[0] != '/')
        return std::nullopt;
    static const char hex[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        if (c == 0)
            return std::nullopt;
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    // The query is appended as given, so the caller must have encoded it already.
    if (!query.empty()) {
        out += '?';
        out += query;
    }
    return out;
}

}  // namespace qm::sql
