// A work library seeded row by row with administrations, their pupil
// snapshots and question results, as the results table and the item
// analysis read them. Rows go in through SQL, so a test can store exactly
// the awkward states (pending flags, empty points, rows of pupils outside
// the snapshot) that the program's own writers would never produce.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "library/library_fixture.h"

namespace qmtest {

// One stored result: points may be empty, pending may be NULL.
struct StoredResult {
    std::string student;
    uint32_t question;
    std::optional<double> points;
    std::string answer = "";
    int64_t reviewed = 1;
    std::optional<int64_t> pending = 0;
};

struct ResultsLibrary : FixtureLibrary {
    // A test with a model text (the editor's proof model; "" for none).
    void add_test(const std::string& exam, const std::string& model_json, const std::string& title = "Test",
                  const std::string& version = "1")
    {
        exec("INSERT INTO exams(exam_id,title,pdf_path,model_path,pages_per_student,created_at,version_label,"
             "model_json) VALUES (?,?,'','',1,'2030-01-01 00:00:00',?,?)",
             {exam, title, version, model_json});
    }

    // An administration with its own issued model text ("" to use the test's).
    void add_administration(const std::string& id, const std::string& exam, const std::string& model_json = "",
                            const std::string& date = "2030-01-05", const std::string& class_id = "c1",
                            const std::string& title = "")
    {
        exec("INSERT OR IGNORE INTO classes VALUES (?,?,'2030','2030-01-01 00:00:00')", {class_id, "Class " + class_id});
        exec("INSERT INTO administrations(administration_id,exam_id,class_id,title,administration_date,status,"
             "created_at,model_json) VALUES (?,?,?,?,?,'grading','2030-01-01 00:00:00',?)",
             {id, exam, class_id, title.empty() ? "Admin " + id : title, date, model_json});
    }

    void add_pupil(const std::string& admin, const std::string& student, const std::string& number,
                   const std::string& name)
    {
        exec("INSERT INTO administration_students VALUES (?,?,?,?)", {admin, student, number, name});
    }

    void add_result(const std::string& admin, const StoredResult& r)
    {
        exec("INSERT INTO question_results(administration_id,student_id,question_number,detected_answer,points,"
             "confidence,reviewed,note,updated_at,pending) VALUES (?,?,?,?,?,1.0,?,'','2030-01-05 10:00:00',?)",
             {admin, r.student, int64_t{r.question}, r.answer,
              r.points ? qm::sql::Param(*r.points) : qm::sql::Param(nullptr), r.reviewed,
              r.pending ? qm::sql::Param(*r.pending) : qm::sql::Param(nullptr)});
    }
};

// A model text of questions with these (number, max points); kind single,
// options A to D, key A, as the analysis also reads it.
inline std::string model_text(const std::vector<std::pair<uint32_t, double>>& questions)
{
    std::string out = "{\"pages_per_student\":1,\"questions\":[";
    for (size_t i = 0; i < questions.size(); ++i) {
        if (i)
            out += ',';
        out += "{\"number\":" + std::to_string(questions[i].first) +
               ",\"kind\":\"single\",\"max_points\":" + qm::format_shortest(questions[i].second) +
               ",\"options\":[\"A\",\"B\",\"C\",\"D\"],\"correct\":[\"A\"],\"model_answer\":\"\"}";
    }
    return out + "]}";
}

}  // namespace qmtest
