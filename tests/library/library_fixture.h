// A fresh work library per test, with small helpers to seed and read its
// tables directly through SQL; the base of the other library fixtures.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/numbers.h"
#include "core/sqlite.h"
#include "library/workspace.h"
#include "core/i18n.h"
#include "support/temp.h"

namespace qmtest {

inline std::string err(const qm::Status& s) { return s.ok() ? "ok" : s.error().text(); }
template <class T>
std::string err(const qm::Result<T>& r)
{
    return r.ok() ? "ok" : r.error().text();
}

// How a blob column shows in a row of query_rows: by its size, in one of
// the two spellings the tests' expectations are written in.
inline std::string blob_tag(size_t bytes) { return "<blob " + std::to_string(bytes) + ">"; }
inline std::string blob_size(size_t bytes) { return "blob:" + std::to_string(bytes); }

// Every row of the query, its columns cast to text and joined by "|" (NULL
// shows as "NULL", a blob as `blob_text` of its size), so that a whole table
// can be compared before and after an operation.
inline std::vector<std::string> query_rows(qm::sql::Connection& c, const std::string& sql,
                                           const std::vector<qm::sql::Param>& params,
                                           std::string (*blob_text)(size_t bytes))
{
    std::vector<std::string> out;
    auto st = c.prepare(sql);
    if (!st.ok()) {
        ADD_FAILURE() << sql << ": " << err(st);
        return out;
    }
    EXPECT_TRUE(st->bind_all(params).ok());
    for (;;) {
        auto more = st->step();
        if (!more.ok()) {
            ADD_FAILURE() << err(more);
            break;
        }
        if (!*more)
            break;
        std::string line;
        for (int i = 0; i < st->column_count(); ++i) {
            if (i)
                line += '|';
            if (st->is_null(i)) {
                line += "NULL";
                continue;
            }
            if (auto t = st->text(i); t.ok())
                line += *t;
            else if (auto k = st->integer(i); k.ok())
                line += std::to_string(*k);
            else if (auto x = st->real(i); x.ok())
                line += qm::format_shortest(*x);
            else
                line += blob_text(st->blob(i)->size());
        }
        out.push_back(line);
    }
    return out;
}

inline void exec(qm::sql::Connection& c, const std::string& sql, const std::vector<qm::sql::Param>& params = {})
{
    auto r = c.execute(sql, params);
    ASSERT_TRUE(r.ok()) << sql << ": " << err(r);
}

// A fresh work library in a scratch folder, messages in English, with
// helpers to seed and read its tables directly through SQL. Each helper
// borrows the library's connection for its one statement.
struct FixtureLibrary {
    FixtureLibrary()
    {
        qm::set_language("en");
        auto made = qm::create_library(dir / "Library.db");
        EXPECT_TRUE(made.ok()) << err(made);
        if (made.ok())
            lib = std::move(made).value();
    }

    void exec(const std::string& sql, const std::vector<qm::sql::Param>& params = {})
    {
        auto conn = lib->borrow();
        qmtest::exec(**conn, sql, params);
    }

    std::vector<std::string> rows(const std::string& sql, const std::vector<qm::sql::Param>& params = {})
    {
        auto conn = lib->borrow();
        return query_rows(**conn, sql, params, blob_tag);
    }

    std::string one(const std::string& sql, const std::vector<qm::sql::Param>& params = {})
    {
        auto r = rows(sql, params);
        return r.size() == 1 ? r[0] : "<" + std::to_string(r.size()) + " rows>";
    }

    // A class with the given (number, name, active) students, inserted as they are.
    std::string add_class(const std::string& id, const std::vector<std::vector<std::string>>& students = {})
    {
        exec("INSERT INTO classes VALUES (?,?,'2030','2030-01-01 00:00:00')", {id, "Class " + id});
        int n = 0;
        for (const auto& s : students)
            exec("INSERT INTO students VALUES (?,?,?,?,?)",
                 {id + "-s" + std::to_string(++n), id, s.at(0), s.at(1), int64_t{s.size() > 2 ? std::stoll(s[2]) : 1}});
        return id;
    }

    std::string add_exam(const std::string& id, const std::string& title = "Test")
    {
        exec("INSERT INTO exams(exam_id,title,pdf_path,model_path,pages_per_student,created_at) "
             "VALUES (?,?,'','',0,'2030-01-01 00:00:00')",
             {id, title});
        return id;
    }

    Scratch dir;
    std::unique_ptr<qm::WorkLibrary> lib;
};

// The same library as a gtest fixture, for TEST_F.
class LibraryTest : public ::testing::Test, protected FixtureLibrary {
protected:
    void SetUp() override { ASSERT_TRUE(lib) << "no work library"; }
};

inline std::string tr(std::string_view key) { return std::string(qm::translate(key)); }
inline std::string tr(std::string_view key, const std::string& arg) { return qm::translate_with(key, {arg}); }

}  // namespace qmtest
