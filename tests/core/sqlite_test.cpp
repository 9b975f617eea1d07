// Strict column reads, parameters, transactions and the exclusive borrow.
#include "core/sqlite.h"

#include <gtest/gtest.h>

using namespace qm::sql;

namespace {

// Tries the SQLite wrapper on databases held in memory, and two helpers, BorrowCell and file_uri,
// that need no database. Each call here opens a separate empty database, so the tests share no
// tables. The usual path is exec to create the table, prepare for a statement, step to reach a
// row, and then typed reads by column index starting at 0. Failures come back as results whose
// text is compared, except for a second borrow, which throws.
std::unique_ptr<Connection> memory()
{
    auto c = Connection::open(":memory:", open_readwrite | open_create);
    EXPECT_TRUE(c.ok());
    return std::move(c).value();
}

}  // namespace

TEST(Sqlite, StrictTypedColumnReads)
{
    auto c = memory();
    // The columns have no declared type, so SQLite stores each value as given: an integer, a real,
    // a text and a NULL, one for each kind of read below.
    ASSERT_TRUE(c->exec("CREATE TABLE t(a, b, c, d); INSERT INTO t VALUES (1, 2.5, 'x', NULL);").ok());
    auto st = c->prepare("SELECT a, b, c, d FROM t");
    ASSERT_TRUE(st.ok());
    ASSERT_TRUE(*st->step());
    EXPECT_EQ(*st->integer(0), 1);
    EXPECT_EQ(*st->real(0), 1.0);  // a real column accepts an integer
    EXPECT_EQ(*st->real(1), 2.5);
    EXPECT_EQ(*st->text(2), "x");
    // SQLite itself would turn the 1 into "1"; the wrapper refuses and names the stored type, the
    // index and the column. Only an integer read as real is let through.
    EXPECT_EQ(st->text(0).error().text(), "Invalid column type Integer at index: 0, name: a");
    EXPECT_EQ(st->integer(1).error().text(), "Invalid column type Real at index: 1, name: b");
    EXPECT_EQ(st->text(3).error().text(), "Invalid column type Null at index: 3, name: d");
    // For NULL, opt_text succeeds with an empty optional, where text has just failed on the same
    // column.
    EXPECT_FALSE(st->opt_text(3)->has_value());
    // False means the rows have run out, which is not an error.
    EXPECT_FALSE(*st->step());
}

TEST(Sqlite, TextReadsAreValidUtf8NamingTheirPlace)
{
    auto c = memory();
    ASSERT_TRUE(c->exec("CREATE TABLE notes(body TEXT, tag TEXT);").ok());
    struct Case {
        const char* literal;
        bool valid;
    } cases[] = {
        {"'plain'", true},
        {"x'c3a9e697a5f09f9880'", true},  // é, 日, an emoji
        {"x'00'", true},                  // a NUL is a character
        {"x'ff'", false},
        {"x'c3'", false},                 // cut short
        {"x'c0af'", false},               // overlong
        {"x'eda080'", false},             // a surrogate
        {"x'f4908080'", false},           // beyond U+10FFFF
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.literal);
        // Casting a blob to TEXT keeps its bytes without checking them, which is how malformed
        // UTF-8 gets into the column.
        ASSERT_TRUE(c->exec(std::string("DELETE FROM notes; INSERT INTO notes VALUES (CAST(") + k.literal +
                            " AS TEXT), 't');").ok());
        // The joined column holds the same bytes as body but is an expression, so it has no source
        // table to name. The tag column shows that a bad value does not hinder reads of its
        // neighbours.
        auto st = c->prepare("SELECT tag, body, body || '' AS joined FROM notes");
        ASSERT_TRUE(st.ok());
        ASSERT_TRUE(*st->step());
        EXPECT_EQ(*st->text(0), "t");
        if (k.valid) {
            EXPECT_TRUE(st->text(1).ok());
            EXPECT_TRUE(st->opt_text(2).ok());
        } else {
            EXPECT_EQ(st->text(1).error().text(), "Invalid UTF-8 text in column body of table notes");
            // An expression has no table: its column name is named.
            EXPECT_EQ(st->opt_text(2).error().text(), "Invalid UTF-8 text in column joined");
        }
    }
}

TEST(Sqlite, PositionalParametersAndCounts)
{
    auto c = memory();
    ASSERT_TRUE(c->exec("CREATE TABLE t(a, b)").ok());
    // The quote and the SQL after it are bound as a value, so they are stored as text and not run;
    // the same text is read back below. The result is the number of rows changed.
    EXPECT_EQ(*c->execute("INSERT INTO t VALUES (?1, ?2)", {int64_t{5}, std::string("'); DROP TABLE t; --")}), 1);
    // nullptr binds as NULL, which the IS NULL condition of the next query confirms.
    EXPECT_EQ(*c->execute("UPDATE t SET a = ?1", {nullptr}), 1);
    auto st = c->prepare("SELECT b FROM t WHERE a IS NULL");
    ASSERT_TRUE(*st->step());
    EXPECT_EQ(*st->text(0), "'); DROP TABLE t; --");
    // SQLite would treat an unbound parameter as NULL; here one value for two parameters is an
    // error.
    EXPECT_FALSE(c->execute("INSERT INTO t VALUES (?1, ?2)", {int64_t{1}}).ok());
}

TEST(Sqlite, TransactionRollsBackUnlessCommitted)
{
    auto c = memory();
    ASSERT_TRUE(c->exec("CREATE TABLE t(a)").ok());
    {
        // Nothing commits this transaction, so leaving the block destroys tx and undoes the insert
        // of 1.
        auto tx = Transaction::begin(*c);
        ASSERT_TRUE(tx.ok());
        ASSERT_TRUE(c->execute("INSERT INTO t VALUES (1)").ok());
    }
    EXPECT_FALSE(c->in_transaction());
    {
        auto tx = Transaction::begin(*c, true);
        ASSERT_TRUE(c->execute("INSERT INTO t VALUES (2)").ok());
        ASSERT_TRUE(tx->commit().ok());
    }
    {
        // A statement that ends the transaction itself leaves nothing to roll back.
        auto tx = Transaction::begin(*c);
        ASSERT_TRUE(c->exec("ROLLBACK").ok());
    }
    auto st = c->prepare("SELECT group_concat(a) FROM t");
    ASSERT_TRUE(*st->step());
    // Had the first insert survived, the joined list would hold 1 as well.
    EXPECT_EQ(*st->text(0), "2");
}

TEST(Sqlite, NestedBorrowIsAnInternalFault)
{
    BorrowCell<int> cell(1);
    {
        // The borrow lasts as long as b does, so the end of the block frees the cell and the later
        // borrow succeeds.
        auto b = cell.borrow();
        EXPECT_THROW(cell.borrow(), qm::InternalFault);
    }
    EXPECT_NO_THROW(cell.borrow());
}

TEST(Sqlite, FileUriIsPercentEncoded)
{
    // Left as they are, # would start a fragment, ? the parameters and % an escape, so SQLite
    // would open another path. Slashes stay, and the mode follows an unescaped question mark.
    EXPECT_EQ(*file_uri("/tmp/a b/x#?%.db", "mode=ro"), "file:///tmp/a%20b/x%23%3F%25.db?mode=ro");
    EXPECT_FALSE(file_uri("relative.db", "").has_value());
}
