// A small work library for scan-storage tests, on the library fixture: one
// class, its students, one test with a two-page model, one administration
// with student snapshots, and scan imports built in memory (no recognition
// involved).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/digest.h"
#include "library/library_fixture.h"
#include "records/scan.h"

namespace qmtest {

// Every row of a query on `c`, as query_rows gives it (a blob as "blob:N").
inline std::vector<std::string> dump(qm::sql::Connection& c, const std::string& sql)
{
    return query_rows(c, sql, {}, blob_size);
}

// The same id is also written out as 'a1' in the SQL of the fixture and of several tests, so the
// constant cannot be changed on its own.
constexpr const char* admin_id = "a1";

// The model of the fixture's test: questions 1 and 2 on page 1, 3 on page 2.
inline const char* fixture_model_json()
{
    // scan_row() repeats the numbers, kinds, options, points and pages of this model by hand, so a
    // change here must be made there too. Only question 1 has option positions.
    return R"({"pages_per_student":2,"questions":[)"
           R"({"number":1,"kind":"single","max_points":1.0,"options":["A","B","C"],"correct":["B"],"model_answer":"","page_number":1,"crop_box":[0,100,595,200],"option_positions":{"A":120.0,"B":140.0,"C":160.0}},)"
           R"({"number":2,"kind":"multiple","max_points":2.0,"options":["A","B","C"],"correct":["A","C"],"model_answer":"","page_number":1,"crop_box":[0,300,595,400],"option_positions":{}},)"
           R"({"number":3,"kind":"open","max_points":3.0,"options":[],"correct":[],"model_answer":"42","page_number":2,"crop_box":[0,100,595,500],"option_positions":{}}]})";
}

// The constructor inserts parents before children (class, students, test, administration,
// snapshots), so each row finds the row it refers to. The status of the administration is the one
// thing a test can choose.
struct ScanLibrary : FixtureLibrary {
    explicit ScanLibrary(const std::string& status = "printed")
    {
        exec("INSERT INTO classes VALUES ('c1','3A','2025-2026','2025-09-01 08:00:00')");
        exec("INSERT INTO students VALUES ('s1','c1','1','Anna',1),('s2','c1','2','Bram',1),"
             "('s3','c1','3','Cor',1)");
        exec("INSERT INTO exams(exam_id,title,pdf_path,model_path,pages_per_student,created_at,model_json) "
             "VALUES ('e1','Toets','','',2,'2025-09-01 08:00:00',?)",
             {std::string(fixture_model_json())});
        // The administration gets the same model text as its test. A load prefers the
        // administration's copy, so a test of the fallback has to empty this one.
        exec("INSERT INTO administrations(administration_id,exam_id,class_id,title,administration_date,status,"
             "created_at,model_json) VALUES (?,'e1','c1','Toets 1','2025-10-01',?,'2025-09-02 08:00:00',?)",
             {std::string(admin_id), status, std::string(fixture_model_json())});
        // Student labels are read from these snapshots, not from the students table, so changing a
        // snapshot alone changes the label.
        exec("INSERT INTO administration_students VALUES ('a1','s1','1','Anna'),('a1','s2','2','Bram'),"
             "('a1','s3','3','Cor')");
    }

    qm::sql::Connection& conn_unborrowed() { return **lib->borrow(); }
    qm::fs::Path path() const { return lib->path(); }
    // This only names the folder beside the library and does not create it, so a test can check
    // whether a store did.
    qm::fs::Path archive() const { return dir / "ScanArchive"; }

    // Gives one text per row with the columns joined by "|", sorted by student and question. Tests
    // address rows by position: after two_students(), index 0 is s1/1, index 2 is s1/3 and index 4
    // is s2/2.
    std::vector<std::string> results()
    {
        return rows("SELECT student_id,question_number,detected_answer,points,confidence,reviewed,note,proposal,"
                    "teacher_edit,pending,analysis_version,scan_fingerprint FROM question_results ORDER BY "
                    "student_id,question_number");
    }
    std::vector<std::string> pages()
    {
        // A library in which no scan has been stored has no such table, and selecting from it
        // would be an SQL error. The marker lets tests tell "never created" from "empty".
        if (one("SELECT count(*) FROM sqlite_master WHERE name='qm_scan_pages'") != "1")
            return {"no table"};
        return rows("SELECT fingerprint,source_page,student_id,sheet,active FROM qm_scan_pages ORDER BY "
                    "fingerprint,source_page");
    }
    std::string status()
    {
        // An administration that has been deleted gives the empty text instead of a failure.
        auto v = rows("SELECT status FROM administrations WHERE administration_id='a1'");
        return v.empty() ? "" : v[0];
    }
    void sql(const std::string& text, const std::vector<qm::sql::Param>& params = {}) { exec(text, params); }
};

// A recognised row of the fixture's model.
inline qm::ScanRow scan_row(const std::string& student, uint32_t number, std::vector<std::string> answer,
                            std::optional<double> points, bool review, double confidence = 0.9)
{
    // The name is picked by the last character of the id: "s2" gives '2' - '0' = 2 and so "2
    // Bram". Ids must therefore end in a digit from 0 to 3.
    static const char* names[] = {"", "1 Anna", "2 Bram", "3 Cor"};
    qm::ScanRow r;
    r.student = student;
    r.name = names[student.back() - '0'];
    r.number = number;
    // From here on the fields follow the fixture's model: questions 1 and 2 lie on page 1 and
    // question 3 on page 2, and the maximum points equal the question number.
    r.page = number <= 2 ? 1 : 2;
    r.kind = number == 1 ? "single" : number == 2 ? "multiple" : "open";
    r.max_points = number;
    r.options = number == 3 ? std::vector<std::string>{} : std::vector<std::string>{"A", "B", "C"};
    r.answer = std::move(answer);
    // Copied from the field and not from the parameter, which has just been moved from and no
    // longer holds the labels.
    r.pixel_answer = r.answer;
    r.points = points;
    r.review = review;
    r.confidence = confidence;
    return r;
}

// An import of `pages` whose PDF bytes are made from `seed`; rows get its
// fingerprint.
inline qm::ScanImport scan_import(const std::string& seed, std::vector<std::pair<std::string, uint32_t>> pages,
                                  std::vector<qm::ScanRow> rows)
{
    qm::ScanImport imp;
    // The seed is all that differs between two PDFs: an equal seed gives equal bytes and so the
    // same scan, another seed a different scan.
    imp.pdf = "%PDF-1.5\n% scan " + seed + "\n%%EOF\n";
    imp.fingerprint = qm::sha256_hex(imp.pdf);
    imp.pages = std::move(pages);
    // The fingerprint is taken from the finished PDF bytes, so it has to exist before it is copied
    // into the rows.
    for (auto& r : rows)
        r.fingerprint = imp.fingerprint;
    imp.rows = std::move(rows);
    return imp;
}

// Both sheets of s1 and s2 with every question.
inline qm::ScanImport two_students(const std::string& seed)
{
    // The position in the page list becomes the source page, so s2's first sheet is source page 3.
    // Three rows are in review without points: both open questions and s2's question 2.
    return scan_import(seed, {{"s1", 1}, {"s1", 2}, {"s2", 1}, {"s2", 2}},
                       {scan_row("s1", 1, {"B"}, 1.0, false), scan_row("s1", 2, {"A", "C"}, 2.0, false),
                        scan_row("s1", 3, {}, std::nullopt, true, 0.0), scan_row("s2", 1, {"A"}, 0.0, false),
                        scan_row("s2", 2, {}, std::nullopt, true, 0.2), scan_row("s2", 3, {}, std::nullopt, true, 0.0)});
}

}  // namespace qmtest
