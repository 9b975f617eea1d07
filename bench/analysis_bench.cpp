// The item analysis and the results overview on a large library, all of
// which run on the UI thread: one 60-question test given in 100
// administrations of 50 pupils (5 % of the results pending), from a fixed
// seed. Reports run_exam_analysis (median of 5 runs and the peak resident
// memory during a run), the time of each export, and
// list_administration_results over the 100 administrations. The goal is
// well under a second each.
//
// Run with `make bench`, then build-release/bench/analysis_bench [folder]
// (the folder keeps the library and the exports; a scratch folder
// otherwise).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/i18n.h"
#include "core/json.h"
#include "library/exam_analysis.h"
#include "library/results_table.h"
#include "library/workspace.h"
#include "platform/files.h"
#include "resident_memory.h"

namespace {

// Together these give 100 x 50 = 5,000 pupil attempts and 5,000 x 60 = 300,000 rows in
// question_results, so raising any of them multiplies the seeding time as well as the measured
// work.
constexpr int item_count = 60;
constexpr int administrations = 100;
constexpr int pupils = 50;

using qmbench::field_mb;
using qmbench::reset_peak;

template <class F>
double ms_of(F f)
{
    auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Ends the whole process with status 1 on the first failure, so code after a call may rely on the
// result being ok.
template <class T>
void check(const qm::Result<T>& s, const char* what)
{
    if (!s.ok()) {
        std::fprintf(stderr, "%s: %s\n", what, s.error().text().c_str());
        std::exit(1);
    }
}

// Questions 1-60: mostly single choice (A-D), some multiple choice (A-E),
// open questions of 2 to 4 points and drawings.
std::string model_text()
{
    qm::json::Value questions = qm::json::Value::array();
    for (int n = 1; n <= item_count; ++n) {
        qm::json::Value q = qm::json::Value::object();
        q.set("number", n);
        // The remainder picks the kind: 0 to 2 single, 3 multiple, 4 open, 5 drawing. Over 60
        // questions that makes 30, 10, 10 and 10.
        const int kind = n % 6;
        const char* const letters[] = {"A", "B", "C", "D", "E"};
        qm::json::Value options = qm::json::Value::array(), correct = qm::json::Value::array();
        if (kind <= 2) {
            q.set("kind", "single");
            q.set("max_points", 1.0);
            for (int o = 0; o < 4; ++o)
                options.push(letters[o]);
            // n % 4 stays within the four options pushed above, so the key is one of them:
            // question 1 has B, question 6 has C.
            correct.push(letters[n % 4]);
        } else if (kind == 3) {
            q.set("kind", "multiple");
            q.set("max_points", 2.0);
            for (int o = 0; o < 5; ++o)
                options.push(letters[o]);
            correct.push("A");
            correct.push("C");
        } else {
            q.set("kind", kind == 4 ? "open" : "drawing");
            // n % 6 also fixes n % 3, so the points follow the kind: open questions get 3 (n = 4:
            // 2 + 1) and drawings 4 (n = 5: 2 + 2).
            q.set("max_points", double(2 + n % 3));
        }
        // Open questions and drawings store both arrays empty, which is why seed() indexes options
        // and correct for single choice alone.
        q.set("options", std::move(options));
        q.set("correct", std::move(correct));
        questions.push(std::move(q));
    }
    qm::json::Value m = qm::json::Value::object();
    m.set("pages_per_student", 4);
    m.set("questions", std::move(questions));
    return qm::json::write(m);
}

void seed(qm::WorkLibrary& lib)
{
    auto conn = lib.borrow();
    qm::sql::Connection& c = **conn;
    // One transaction spans all the inserts; otherwise every row would be committed on its own and
    // seeding would take far longer.
    check(c.exec("BEGIN"), "begin");
    check(c.execute("INSERT INTO classes VALUES ('c','Class','2030','2030-01-01 00:00:00')"), "class");
    check(c.execute("INSERT INTO exams(exam_id,title,pdf_path,model_path,pages_per_student,created_at,model_json) "
                    "VALUES ('exam','Big test','','',4,'2030-01-01 00:00:00',?)",
                    {model_text()}),
          "exam");
    // Parsed from the same text the exam row stores, so the seeded answers match the questions the
    // analysis will read.
    auto model = qm::parse_item_model(model_text());
    // Every random value comes from this one generator in a fixed order. Adding, removing or
    // moving a draw changes all the data after it, and figures from before and after are then no
    // longer comparable.
    std::mt19937 rng(7);
    std::normal_distribution<double> ability(0, 1);
    std::uniform_real_distribution<double> u(0, 1);
    auto insert = c.prepare("INSERT INTO question_results(administration_id,student_id,question_number,"
                            "detected_answer,points,confidence,reviewed,note,updated_at,pending) "
                            "VALUES (?,?,?,?,?,1.0,?,'','2030-01-05 10:00:00',?)");
    check(insert, "prepare");
    for (int a = 0; a < administrations; ++a) {
        char admin[16];
        std::snprintf(admin, sizeof admin, "adm%03d", a);
        // The month cycles with a % 12 and is padded to two digits: a = 8 gives 2030-09-15, a = 9
        // gives 2030-10-15, and a = 12 is back at 2030-01-15, so dates repeat between
        // administrations.
        check(c.execute("INSERT INTO administrations(administration_id,exam_id,class_id,title,administration_date,"
                        "status,created_at) VALUES (?,'exam','c',?,?,'grading','2030-01-01 00:00:00')",
                        {std::string(admin), "Administration " + std::to_string(a),
                         "2030-" + std::string(a % 12 < 9 ? "0" : "") + std::to_string(a % 12 + 1) + "-15"}),
              "administration");
        for (int p = 0; p < pupils; ++p) {
            // The administration is part of the id (adm003-7), so no pupil is shared between
            // administrations.
            const std::string student = std::string(admin) + "-" + std::to_string(p);
            check(c.execute("INSERT INTO administration_students VALUES (?,?,?,?)",
                            {std::string(admin), student, std::to_string(p), "Pupil " + student}),
                  "pupil");
            // Drawn once per pupil and used for all 60 answers. This is what makes the items
            // correlate; a draw per question would leave them nearly independent and push alpha
            // towards zero.
            const double theta = ability(rng);
            for (const qm::Item& it : model->questions) {
                // A logistic curve of ability minus difficulty, where difficulty runs from -1
                // (number % 7 = 0) to 1 (number % 7 = 6). A pupil with theta 0 has chances of
                // about 0.73 and 0.27 at those ends, and 0.5 on question 3.
                const double chance = 1 / (1 + std::exp(double(it.number % 7) / 3 - 1 - theta));
                const bool right = u(rng) < chance;
                std::string answer;
                double points = 0;
                if (it.kind == "single") {
                    // A pupil who misses guesses among all four options and may still hit the key,
                    // so points compare the answer itself instead of using `right`. With chance
                    // 0.5 about 0.5 + 0.5 / 4 = 62.5 % score. The % 4 keeps the index in range
                    // should the product round up to 4.
                    answer = right ? it.correct[0] : it.options[size_t(u(rng) * 4) % 4];
                    points = answer == it.correct[0] ? 1 : 0;
                } else if (it.kind == "multiple") {
                    answer = right ? "AC" : (u(rng) < 0.5 ? "A" : "BD");
                    points = answer == "AC" ? 2 : answer == "A" ? 1 : 0;
                } else {
                    // Rounds to half points: 3 points at chance 0.73 give 4.38, rounded to 4,
                    // halved to 2.0. The answer stays empty.
                    points = std::round(it.max_points * chance * 2) / 2;
                }
                // Drawn per answer, not per pupil: the chance of having none pending among 60 is
                // 0.95^60, about 4.6 %, or some 230 of the 5,000 attempts. Pending rows still
                // carry their points.
                const bool pending = u(rng) < 0.05;
                check(insert->bind_all({std::string(admin), student, int64_t{it.number}, answer, points,
                                        int64_t{1}, pending ? qm::sql::Param(int64_t{1}) : qm::sql::Param(int64_t{0})}),
                      "bind");
                check(insert->step(), "insert");
                // The statement is prepared once and reused, so it must be reset before the next
                // row can be bound.
                check(insert->reset(), "reset");
            }
        }
    }
    check(c.exec("COMMIT"), "commit");
}

}  // namespace

int main(int argc, char** argv)
{
    qm::set_language("en");
    // Declared at this level so that the scratch folder outlives every use of `folder` below.
    std::optional<qm::fs::TempDir> scratch;
    qm::fs::Path folder;
    if (argc > 1) {
        folder = argv[1];
        check(qm::fs::create_directories(folder), "folder");
    } else {
        scratch.emplace(std::move(qm::fs::TempDir::create()).value());
        folder = scratch->path();
    }
    const qm::fs::Path library_path = folder / "AnalysisBench.db";
    (void)qm::fs::remove_file(library_path);
    auto lib = qm::create_library(library_path);
    check(lib, "library");
    const double seed_ms = ms_of([&] { seed(**lib); });
    std::printf("library: %d questions, %d administrations x %d pupils, seeded in %.0f ms\n", item_count,
                administrations, pupils, seed_ms);

    qm::AnalysisSettings s;
    s.missingDataPolicy = "complete_cases";
    s.passingThreshold = 40;
    std::vector<double> times;
    double before_mb = 0, peak_mb = 0;
    qm::json::Value doc;
    for (int run = 0; run < 5; ++run) {
        // VmHWM is a high-water mark, so it has to be restarted after seeding and before the run,
        // or it would report the seeding's peak.
        reset_peak();
        const double before = field_mb("VmRSS:");
        qm::Result<qm::json::Value> r = qm::json::Value();
        times.push_back(ms_of([&] {
            auto conn = (*lib)->borrow();
            r = qm::run_exam_analysis(**conn, "exam", s);
        }));
        if (!r.ok()) {
            std::fprintf(stderr, "analysis: %s\n", r.error().text().c_str());
            return 1;
        }
        // Memory is taken from the first run because later ones start with the previous `doc`
        // still held, which would make the growth look smaller.
        if (run == 0) {
            before_mb = before;
            peak_mb = field_mb("VmHWM:");
        }
        doc = std::move(r).value();
    }
    std::vector<double> sorted = times;
    // Index 2 is the median of exactly five times; a different number of runs needs another index
    // here and for overview_ms.
    std::sort(sorted.begin(), sorted.end());
    std::printf("run_exam_analysis: median %.0f ms of 5 (%.0f to %.0f ms); resident %.1f MB before, peak %.1f MB "
                "during the first run (+%.1f MB)\n",
                sorted[2], sorted.front(), sorted.back(), before_mb, peak_mb, peak_mb - before_mb);
    std::printf("  %s attempts, %s complete, alpha %s\n", qm::json::write(*doc.find("summary")->find("nAttempts")).c_str(),
                qm::json::write(*doc.find("summary")->find("nCompleteCases")).c_str(),
                qm::json::write(*doc.find("summary")->find("cronbachAlpha")).c_str());

    std::vector<std::string> visible;
    for (int n = 1; n <= item_count; ++n)
        visible.push_back(std::to_string(n));
    for (const char* type : {"csv", "json", "html"}) {
        const qm::fs::Path path = folder / (std::string("analysis.") + type);
        qm::Status written = qm::ok();
        // The status is kept and checked outside the lambda, so the time covers the export alone.
        // Each format is timed once, without a median.
        const double ms = ms_of([&] { written = qm::export_analysis(doc, type, path, visible); });
        check(written, type);
        auto bytes = qm::fs::read_file(path);
        std::printf("export %-4s: %.1f ms, %zu bytes\n", type, ms, bytes.ok() ? bytes->size() : size_t(0));
    }

    qm::Result<qm::json::Value> overview = qm::json::Value();
    std::vector<double> overview_ms;
    for (int run = 0; run < 5; ++run)
        overview_ms.push_back(ms_of([&] {
            auto conn = (*lib)->borrow();
            overview = qm::list_administration_results(**conn);
        }));
    // Looks at the last run's result, and must come before overview->items() is read.
    check(overview, "overview");
    std::sort(overview_ms.begin(), overview_ms.end());
    std::printf("list_administration_results: median %.0f ms of 5 for %zu administrations\n", overview_ms[2],
                overview->items().size());
    return 0;
}
