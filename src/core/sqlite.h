// A thin SQLite layer: RAII connection and statement, positional parameters,
// strict typed column reads, transactions that roll back only while one is
// open, and the exclusive borrow of a library's one connection.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qm::sql {

// Flag values of sqlite3_open_v2.
constexpr int open_readonly = 0x1;
constexpr int open_readwrite = 0x2;
constexpr int open_create = 0x4;
constexpr int open_uri = 0x40;
constexpr int open_nomutex = 0x8000;

struct Blob {
    std::string bytes;
};

// A positional parameter value.
using Param = std::variant<std::nullptr_t, int64_t, double, std::string, Blob>;

class Statement;

class Connection {
public:
    // Opens with exactly these flags. Failures carry SQLite's message.
    static Result<std::unique_ptr<Connection>> open(const std::string& filename, int flags);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs a batch of statements without parameters.
    Status exec(std::string_view sql);
    Result<Statement> prepare(std::string_view sql);
    // Prepares, binds and steps to completion; returns the change count.
    Result<int64_t> execute(std::string_view sql, const std::vector<Param>& params = {});

    bool in_transaction() const;  // !autocommit
    int64_t changes() const;
    std::string last_message() const;
    int extended_code() const;
    sqlite3* raw() const { return db_; }

private:
    explicit Connection(sqlite3* db) : db_(db) {}
    sqlite3* db_;
};

// Error value for the connection's last failure (SQLite's own message).
Error sqlite_error(sqlite3* db);

class Statement {
public:
    Statement(Statement&& o) noexcept : db_(o.db_), stmt_(o.stmt_) { o.stmt_ = nullptr; }
    Statement& operator=(Statement&& o) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // 1-based positional parameters.
    Status bind(int index, const Param& value);
    Status bind_all(const std::vector<Param>& params);
    // True while a row is available; false when done.
    Result<bool> step();
    Status reset();

    int column_count() const;
    std::string column_name(int col) const;
    bool is_null(int col) const;

    // Strict reads: the stored type must be the wanted one (REAL also takes
    // an INTEGER). Otherwise "Invalid column type <Type> at index: i, name: n".
    // A text must be valid UTF-8, else "Invalid UTF-8 text in column c of
    // table t": a damaged or foreign file never passes its bytes on as text.
    Result<std::string> text(int col) const;
    // A TEXT as its bytes stand, valid UTF-8 or not: for the few values
    // whose reader copes with damaged bytes itself (the detected answer of
    // the item analysis, where a damaged answer is an invalid choice).
    Result<std::string> text_bytes(int col) const;
    Result<int64_t> integer(int col) const;
    Result<double> real(int col) const;
    Result<std::string> blob(int col) const;
    // As above, NULL giving nullopt.
    Result<std::optional<std::string>> opt_text(int col) const;
    Result<std::optional<int64_t>> opt_integer(int col) const;
    Result<std::optional<double>> opt_real(int col) const;
    // An INTEGER that must fit an unsigned 32-bit number (question numbers);
    // otherwise "Integer N out of range at index i".
    Result<uint32_t> u32(int col) const;
    Result<std::optional<uint32_t>> opt_u32(int col) const;

private:
    friend class Connection;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    Error type_error(int col) const;
    Error utf8_error(int col) const;
    sqlite3* db_;
    sqlite3_stmt* stmt_;
};

// A transaction that is rolled back on destruction unless committed; the
// rollback is issued only while the connection is inside a transaction and
// its own failure is ignored.
class Transaction {
public:
    static Result<Transaction> begin(Connection& c, bool immediate = false);
    Transaction(Transaction&& o) noexcept : c_(o.c_), open_(o.open_) { o.open_ = false; }
    Transaction(const Transaction&) = delete;
    ~Transaction() { rollback(); }
    // A failed COMMIT that leaves the transaction open is rolled back too.
    Status commit();
    void rollback();

private:
    explicit Transaction(Connection& c) : c_(&c), open_(true) {}
    Connection* c_;
    bool open_;
};

// True for SQLite's codes (primary or extended) of a file that is damaged or
// no database at all: "database disk image is malformed", "file is not a
// database".
bool is_damaged_file_code(int code);
// True for SQLite's codes of a lock held by another connection beyond the
// busy time-out: "database is locked", "database table is locked".
bool is_busy_code(int code);

// Switches SQLite's global URI parsing off (so "file:" names are plain file
// names unless a connection asks for URIs with open_uri). Call before any open.
void configure_process();

// Percent-encodes an absolute path as a "file:" URI; nullopt when it cannot
// be one (a relative path or a NUL byte).
std::optional<std::string> file_uri(const std::string& absolute_path, std::string_view query);

// An exclusive-borrow cell: the value is lent to one user at a time; a
// nested borrow is an internal fault.
template <class T>
class BorrowCell {
public:
    explicit BorrowCell(T value) : value_(std::move(value)) {}

    class Borrow {
    public:
        explicit Borrow(BorrowCell& cell) : cell_(&cell)
        {
            if (cell.borrowed_)
                fault("already borrowed");
            cell.borrowed_ = true;
        }
        Borrow(Borrow&& o) noexcept : cell_(o.cell_) { o.cell_ = nullptr; }
        Borrow(const Borrow&) = delete;
        ~Borrow()
        {
            if (cell_)
                cell_->borrowed_ = false;
        }
        T& operator*() const { return cell_->value_; }
        T* operator->() const { return &cell_->value_; }

    private:
        BorrowCell* cell_;
    };

    Borrow borrow() { return Borrow(*this); }
    bool borrowed() const { return borrowed_; }

private:
    T value_;
    bool borrowed_ = false;
};

}  // namespace qm::sql
