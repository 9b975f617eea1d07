// A fresh work library per test, with small helpers to seed and read its
// tables directly through SQL.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/numbers.h"
#include "core/sqlite.h"
#include "library/workspace.h"
#include "shell/i18n.h"
#include "support/temp.h"

namespace qmtest {

inline std::string err(const qm::Status& s) { return s.ok() ? "ok" : s.error().text(); }
template <class T>
std::string err(const qm::Result<T>& r)
{
    return r.ok() ? "ok" : r.error().text();
}

class LibraryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qm::set_language("en");
        auto made = qm::create_library(dir / "Library.db");
        ASSERT_TRUE(made.ok()) << err(made);
        lib = std::move(made).value();
    }

    void exec(const std::string& sql, const std::vector<qm::sql::Param>& params = {})
    {
        auto conn = lib->borrow();
        auto r = (*conn)->execute(sql, params);
        ASSERT_TRUE(r.ok()) << sql << ": " << err(r);
    }

    // Every row of the query, its columns cast to text and joined by "|"
    // (NULL shows as "NULL").
    std::vector<std::string> rows(const std::string& sql, const std::vector<qm::sql::Param>& params = {})
    {
        auto conn = lib->borrow();
        std::vector<std::string> out;
        auto st = (*conn)->prepare(sql);
        EXPECT_TRUE(st.ok()) << sql << ": " << err(st);
        if (!st.ok())
            return out;
        EXPECT_TRUE(st->bind_all(params).ok());
        while (true) {
            auto more = st->step();
            EXPECT_TRUE(more.ok()) << err(more);
            if (!more.ok() || !*more)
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
                    line += "<blob " + std::to_string(st->blob(i)->size()) + ">";
            }
            out.push_back(line);
        }
        return out;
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

inline std::string tr(std::string_view key) { return std::string(qm::translate(key)); }
inline std::string tr(std::string_view key, const std::string& arg) { return qm::translate_with(key, {arg}); }

}  // namespace qmtest
