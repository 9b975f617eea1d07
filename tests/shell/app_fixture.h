// An application state over a fresh work library, driven the way the script
// drives it: word lists through dispatch_command, no interpreter. Helpers
// seed the library and read whole tables back, so that a refusal can be
// shown to leave everything as it was.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "authoring/maker.h"
#include "core/faults.h"
#include "core/i18n.h"
#include "core/json.h"
#include "library/administrations.h"
#include "library/exams.h"
#include "library/library_fixture.h"
#include "shell/app_state.h"
#include "shell/tk_actions.h"
#include "support/temp.h"

namespace qmtest {

// A test of `questions` single-choice questions whose answer is A.
inline qm::Draft choice_draft(const std::string& exam_id, uint32_t questions = 2, const std::string& title = "Rekenen")
{
    qm::Draft d;
    d.title = title;
    d.exam_id = exam_id;
    d.version_label = "1";
    for (uint32_t n = 1; n <= questions; ++n) {
        qm::Q q = qm::default_question();
        q.number = n;
        q.text = "Vraag " + std::to_string(n);
        q.options = {{"A", "Ja"}, {"B", "Nee"}};
        q.correct = {"A"};
        d.questions.push_back(q);
    }
    return d;
}

class AppTest : public ::testing::Test {
protected:
    AppTest()
    {
        qm::set_language("en");
        auto made = qm::create_library(dir / "Library.db");
        EXPECT_TRUE(made.ok()) << err(made);
        if (made.ok())
            app = std::make_unique<qm::AppState>(std::move(made).value());
    }
    ~AppTest() override
    {
        qm::faults::fail_at(0);
        qm::set_language("en");
    }
    void SetUp() override { ASSERT_TRUE(app) << "no application state"; }

    qm::WorkLibrary& lib() { return *app->library; }

    qm::Result<qm::json::Value> call(const qm::Words& words) { return qm::dispatch_command(*app, words); }
    // The answer in one line: the compact JSON of a value, or the error's text.
    std::string answer(const qm::Words& words)
    {
        auto r = call(words);
        return r.ok() ? qm::json::write(*r) : r.error().text();
    }

    void exec(const std::string& sql, const std::vector<qm::sql::Param>& params = {})
    {
        auto conn = lib().borrow();
        qmtest::exec(**conn, sql, params);
    }
    std::vector<std::string> rows(const std::string& sql, const std::vector<qm::sql::Param>& params = {})
    {
        auto conn = lib().borrow();
        return query_rows(**conn, sql, params, blob_tag);
    }
    std::string one(const std::string& sql, const std::vector<qm::sql::Param>& params = {})
    {
        auto r = rows(sql, params);
        return r.size() == 1 ? r[0] : "<" + std::to_string(r.size()) + " rows>";
    }

    // Every row of every table, sorted, prefixed with the table's name: a
    // picture of the whole library to compare before and after a call.
    std::vector<std::string> dump()
    {
        std::vector<std::string> out;
        for (const std::string& table : rows("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"))
            for (std::string& row : rows("SELECT * FROM \"" + table + "\""))
                out.push_back(table + ": " + row);
        std::sort(out.begin(), out.end());
        return out;
    }

    // A class with (number, name[, active]) students; ids are class id + "-s" + position.
    std::string add_class(const std::string& id, const std::vector<std::vector<std::string>>& students = {})
    {
        exec("INSERT INTO classes VALUES (?,?,'2030','2030-01-01 00:00:00')", {id, "Class " + id});
        int n = 0;
        for (const auto& s : students)
            exec("INSERT INTO students VALUES (?,?,?,?,?)",
                 {id + "-s" + std::to_string(++n), id, s.at(0), s.at(1),
                  int64_t{s.size() > 2 ? std::stoll(s[2]) : 1}});
        return id;
    }
    // Stores the test with its package, as an import would.
    std::string add_exam(const qm::Draft& d)
    {
        auto package = qm::write_test_package(d, d.version_label);
        EXPECT_TRUE(package.ok()) << err(package);
        auto saved = qm::save_exam(lib(), d, package.ok() ? *package : "", d.version_label);
        EXPECT_TRUE(saved.ok()) << err(saved);
        return d.exam_id;
    }
    std::string add_administration(const std::string& exam, const std::string& klass, const std::string& date = "2030-01-05")
    {
        auto id = qm::create_administration(lib(), exam, klass, "Toets " + exam, date);
        EXPECT_TRUE(id.ok()) << err(id);
        return id.ok() ? *id : "";
    }

    // Runs `action` with an injected failure at checkpoint 1, 2, ... until
    // it succeeds; every failed run must leave the library as `before`.
    // Returns the number of checkpoints the successful run passed.
    int fail_at_every_checkpoint(const std::function<qm::Result<qm::json::Value>()>& action)
    {
        const std::vector<std::string> before = dump();
        for (int at = 1; at < 1000; ++at) {
            qm::faults::fail_at(at);
            auto r = action();
            qm::faults::fail_at(0);
            if (r.ok())
                return at - 1;
            EXPECT_EQ(r.error().text(), "injected failure") << "at checkpoint " << at;
            EXPECT_EQ(dump(), before) << "at checkpoint " << at;
            auto conn = lib().borrow();
            EXPECT_FALSE((*conn)->in_transaction()) << "at checkpoint " << at;
        }
        ADD_FAILURE() << "never succeeded";
        return -1;
    }

    Scratch dir;
    std::unique_ptr<qm::AppState> app;
};

}  // namespace qmtest
