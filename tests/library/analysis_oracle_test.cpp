// The item analysis of a seeded library with several administrations,
// pending, unreviewed and missing results, checked statistic by statistic
// against an independent reckoning in numpy and scipy
// (tests/support/analysis_oracle.py), under both missing-data policies.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/json.h"
#include "core/numbers.h"
#include "core/zip_writer.h"
#include "library/exam_analysis.h"
#include "library/results_fixture.h"
#include "support/process.h"

using qm::json::Value;
using qmtest::StoredResult;

namespace {

// Debian's interpreter: an earlier python3 on PATH may lack numpy or scipy.
const char* const python = "/usr/bin/python3";

// Builds one random but repeatable data set, stores it in a library, and lets two programs analyse
// the same database file. The item table feeds both the model JSON and the simulated answers, so
// keys, options and points agree with each other. SetUp writes every row before the test runs; the
// test then calls run_exam_analysis and the Python script with matching settings, and expect_same
// walks the two JSON results side by side. The script's output decides what is compared and how
// strictly.
struct SeededItem {
    uint32_t number;
    std::string kind;
    double max_points;
    std::vector<std::string> options;
    // An empty list on a choice question means that it has no key; answer then scores it without
    // looking at the letters.
    std::vector<std::string> correct;
    // Higher is harder. A pupil with ability theta succeeds with chance 1 / (1 + exp(difficulty -
    // theta)), so at theta 0 a difficulty of -1 gives about 0.73 and one of 1.5 about 0.18.
    double difficulty;
};

// Numbers must run from 1 without gaps, because package_with_texts uses number - 1 as an index
// into its topics. The key of item 3 is listed as C, A on purpose out of alphabetical order, while
// the stored answers are written as "AC".
const std::vector<SeededItem> seeded_items = {
    {1, "single", 1, {"A", "B", "C", "D"}, {"B"}, -1.0},
    {2, "single", 2, {"A", "B", "C", "D"}, {"A"}, 0.0},
    {3, "multiple", 2, {"A", "B", "C", "D", "E"}, {"C", "A"}, 0.3},
    {4, "open", 3, {}, {}, 0.2},
    {5, "drawing", 2, {}, {}, -0.5},
    {6, "single", 1, {"A", "B", "C"}, {}, 0.0},  // no key
    {7, "single", 1, {"A", "B", "C", "D"}, {"D"}, 1.5},
    {8, "open", 1, {}, {}, -3.0},
};

std::string item_json(const SeededItem& it, bool shuffled)
{
    std::vector<std::string> correct = it.correct;
    // Item 3 then lists its key as A, C where the other models say C, A. The order in a key
    // carries no meaning, so the administration must still pool with the rest.
    if (shuffled)
        std::reverse(correct.begin(), correct.end());
    Value q = Value::object();
    q.set("number", it.number);
    q.set("kind", it.kind);
    q.set("max_points", it.max_points);
    Value o = Value::array(), c = Value::array();
    for (const auto& s : it.options)
        o.push(s);
    for (const auto& s : correct)
        c.push(s);
    q.set("options", std::move(o));
    q.set("correct", std::move(c));
    // An open question alone carries a model answer; other kinds get an empty string, so the
    // member is present for each item.
    q.set("model_answer", it.kind == "open" ? "Because." : "");
    return qm::json::write(q);
}

std::string seeded_model(bool shuffled)
{
    std::string out = "{\"pages_per_student\":2,\"questions\":[";
    for (size_t i = 0; i < seeded_items.size(); ++i) {
        // Shuffled means back to front: position 0 takes index 7, which is question 8. Matching
        // questions by position and not by number would therefore mix up the results of a3.
        size_t at = shuffled ? seeded_items.size() - 1 - i : i;
        if (i)
            out += ',';
        out += item_json(seeded_items[at], shuffled);
    }
    return out + "]}";
}

std::string package_with_texts()
{
    Value questions = Value::array();
    // "Algebra" and "algebra" differ in case alone, which tests how topics are grouped. An empty
    // entry leaves the topic member out altogether, as for items 5 and 8.
    const char* topics[] = {"Algebra", "algebra", "Algebra", "Geometry", "", "Geometry", "Zeta", ""};
    for (const auto& it : seeded_items) {
        Value q = Value::object();
        q.set("number", it.number);
        q.set("kind", it.kind);
        q.set("text", "Question " + std::to_string(it.number));
        if (*topics[it.number - 1])
            q.set("topic", topics[it.number - 1]);
        questions.push(std::move(q));
    }
    Value doc = Value::object();
    doc.set("questions", std::move(questions));
    auto zip = qm::ZipWriter::open();
    EXPECT_TRUE(zip.ok());
    // The fixed time and date keep the package bytes independent of the clock.
    EXPECT_TRUE(zip->add("test.json", qm::json::write(doc), 6, qm::zip_dos_time_1980, qm::zip_dos_date_1980).ok());
    auto bytes = zip->finish();
    EXPECT_TRUE(bytes.ok());
    return bytes.ok() ? *bytes : "";
}

// Three administrations of one test that pool (one with the test's model,
// one with the same questions listed in another order), one without results,
// a pupil who sat two of them, and about one result in six that is pending,
// unreviewed, empty or absent.
class AnalysisOracle : public ::testing::Test, protected qmtest::ResultsLibrary {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(lib);
        add_test("exam", seeded_model(false), "Seeded test", "2b");
        exec("INSERT INTO exam_files VALUES ('exam','package',?)", {qm::sql::Blob{package_with_texts()}});
        add_administration("a1", "exam", seeded_model(false));
        add_administration("a2", "exam", "");
        add_administration("a3", "exam", seeded_model(true));
        add_administration("a4", "exam", "");
        // The fixed seed repeats the same data on each run with the same standard library. Another
        // library may turn the generator's output into other values, but both analyses read the
        // same stored rows and so can still be compared.
        std::mt19937 rng(20240518);
        std::normal_distribution<double> ability(0, 1);
        std::uniform_real_distribution<double> u(0, 1);
        const std::pair<const char*, int> groups[] = {{"a1", 30}, {"a2", 28}, {"a3", 25}};
        for (const auto& [admin, size] : groups) {
            for (int n = 0; n < size; ++n) {
                // Pupil 0 of a2 is pupil 0 of a1 again.
                std::string student = std::string(admin == std::string("a2") && n == 0 ? "a1" : admin) + "-s" +
                                      std::to_string(n);
                add_pupil(admin, student, std::to_string(n), "Pupil " + student);
                // Ability is drawn per attempt, so the pupil who sits both a1 and a2 gets a new
                // value the second time.
                const double theta = ability(rng);
                for (const auto& it : seeded_items) {
                    const double chance = 1 / (1 + std::exp(it.difficulty - theta));
                    StoredResult r{student, it.number, 0.0};
                    answer(it, chance, theta, rng, u, r);
                    // One draw picks the fate of the row, and the limits are cumulative: 4% have
                    // no row, 6% are pending, 3% have NULL pending unreviewed and 3% reviewed, 2%
                    // lack points and 4% are unreviewed with pending left at its default. A draw
                    // of 0.11, for example, gives NULL pending with reviewed 0. From 0.22 up the
                    // row stays as answer made it.
                    const double fate = u(rng);
                    if (fate < 0.04)
                        continue;  // no row
                    if (fate < 0.10)
                        r.pending = 1;
                    else if (fate < 0.13)
                        r.pending = std::nullopt, r.reviewed = 0;
                    else if (fate < 0.16)
                        r.pending = std::nullopt, r.reviewed = 1;  // final after all
                    else if (fate < 0.18)
                        r.points = std::nullopt;
                    else if (fate < 0.22)
                        r.reviewed = 0;  // pending 0 counts even unreviewed
                    add_result(admin, r);
                }
            }
        }
        // This pupil has no result rows, so a4 stands for an administration that was set up but
        // not scored.
        add_pupil("a4", "a4-s0", "1", "Nobody");
    }

    static void answer(const SeededItem& it, double chance, double theta, std::mt19937& rng,
                       std::uniform_real_distribution<double>& u, StoredResult& r)
    {
        // Drawn before the kind is looked at, but used for single choice only; the other kinds
        // make their own draws from chance.
        const bool right = u(rng) < chance;
        if (it.kind == "single") {
            const double odd = u(rng);
            if (odd < 0.04) {
                r.answer = "";
            } else if (odd < 0.07) {
                r.answer = it.options[0] + it.options[1];  // two marks on a single choice
            } else if (right && !it.correct.empty()) {
                r.answer = it.correct[0];
            } else if (it.number == 7 && theta > 0.8) {
                r.answer = "B";  // the strong pupils' favourite distractor
            } else {
                // A wrong pupil guesses among all options, the key included, so hits are somewhat
                // more frequent than chance says. The modulo keeps the index in range should the
                // product round up to the number of options.
                r.answer = it.options[size_t(u(rng) * it.options.size()) % it.options.size()];
            }
            // With a key, only an answer equal to it earns the points, so a blank or a double mark
            // scores 0. Without a key, as in item 6, the points follow the earlier draw and have
            // nothing to do with the letter chosen.
            r.points = !it.correct.empty() && r.answer == it.correct[0] ? it.max_points
                       : it.correct.empty()                              ? double(right)
                                                                         : 0.0;
        } else if (it.kind == "multiple") {
            std::string a;
            // A and C form the key and are ticked with the pupil's chance; the other letters are
            // ticked one time in five. Going through the options in order keeps the answer
            // alphabetical, which the comparison with "AC" needs.
            for (const auto& o : it.options)
                if ((o == "A" || o == "C") ? u(rng) < chance : u(rng) < 0.2)
                    a += o;
            if (u(rng) < 0.03)
                a = "AA";
            r.answer = a;
            // The exact pair earns 2 and one that merely contains A or C earns 1, so "ABC" and the
            // doubled "AA" both score 1.
            r.points = a == "AC" ? 2.0 : (a.find('A') != std::string::npos || a.find('C') != std::string::npos) ? 1.0 : 0.0;
        } else {
            // The expected score is shifted by up to half a point, kept within 0 and the maximum,
            // and rounded to halves. With a maximum of 3, a chance of 0.5 and a draw of 0.9 it
            // goes 1.5, 1.9, 2.0.
            r.points = std::round(std::clamp(it.max_points * chance + (u(rng) - 0.5), 0.0, it.max_points) * 2) / 2;
            // Item 8 replaces that score with 1.0 for nearly everyone, which gives an item with
            // very little variance.
            if (it.number == 8)
                r.points = u(rng) < 0.97 ? 1.0 : 0.5;
        }
    }

    Value oracle(const qm::AnalysisSettings& s)
    {
        Value settings = Value::object();
        settings.set("missingDataPolicy", s.missingDataPolicy);
        // A missing threshold is passed as JSON null, so the script can tell it from a threshold
        // of 0.
        settings.set("passingThreshold", s.passingThreshold ? Value(*s.passingThreshold) : Value());
        auto out = qmtest::run({python, std::string(QM_SOURCE_DIR) + "/tests/support/analysis_oracle.py",
                                (dir / "Library.db").string(), "exam", qm::json::write(settings)});
        EXPECT_EQ(out.exit_code, 0) << out.err;
        auto v = qm::json::parse(out.out);
        EXPECT_TRUE(v.ok()) << out.out << out.err;
        // Output that can't be parsed becomes a null value, which the caller's check for an object
        // catches before looking up members.
        return v.ok() ? *v : Value();
    }
};

// Numbers agree within 1e-12 of their size (correlations near 0 within
// 1e-14 absolutely); counts exactly; null with null.
void expect_same(const Value& want, const Value& got, const std::string& where)
{
    if (want.is_number() && got.is_number()) {
        // The kind of number on the script's side picks the rule. An integer there must be an
        // integer here too, and a float must stay a float even when its value is whole.
        if (want.is_integer()) {
            EXPECT_TRUE(got.is_integer()) << where << " is a count, got " << qm::json::write(got);
            EXPECT_EQ(want.as_double(), got.as_double()) << where;
            return;
        }
        EXPECT_EQ(got.kind(), qm::json::Kind::Float) << where << " is a float";
        const double a = want.as_double(), b = got.as_double();
        // The relative limit applies from a size of 0.01 upwards; below that 1e-12 times the value
        // drops under 1e-14 and the absolute floor takes over. For values near 0.5 the limit is
        // 5e-13.
        EXPECT_LE(std::fabs(a - b), std::max(1e-12 * std::max(std::fabs(a), std::fabs(b)), 1e-14))
            << where << ": numpy " << qm::format_shortest(a) << ", ours " << qm::format_shortest(b);
        return;
    }
    // A failed ASSERT returns from this call alone, so the remaining members and elements one
    // level up are still compared.
    ASSERT_EQ(want.kind() == qm::json::Kind::Null, got.kind() == qm::json::Kind::Null)
        << where << ": numpy " << qm::json::write(want) << ", ours " << qm::json::write(got);
    if (want.is_array()) {
        ASSERT_TRUE(got.is_array()) << where;
        ASSERT_EQ(want.items().size(), got.items().size()) << where;
        for (size_t i = 0; i < want.items().size(); ++i)
            expect_same(want.items()[i], got.items()[i], where + "[" + std::to_string(i) + "]");
    } else if (want.is_object()) {
        // Only the script's members are walked: one that is missing here fails, while an extra one
        // in our result goes unnoticed.
        for (const auto& [key, value] : want.members()) {
            const Value* mine = got.find(key);
            ASSERT_TRUE(mine) << where << " lacks " << key;
            expect_same(value, *mine, where + "." + key);
        }
    } else if (!want.is_null()) {
        EXPECT_EQ(qm::json::write(want), qm::json::write(got)) << where;
    }
}

TEST_F(AnalysisOracle, EveryStatisticMatchesNumpyAndScipy)
{
    // Two policies, each without and with a threshold of 7.5, give four comparisons over the same
    // stored data.
    for (const char* policy : {"complete_cases", "available_cases"})
        for (std::optional<double> threshold : {std::optional<double>(), std::optional<double>(7.5)}) {
            SCOPED_TRACE(std::string(policy) + (threshold ? " with a threshold" : ""));
            qm::AnalysisSettings s;
            s.missingDataPolicy = policy;
            s.passingThreshold = threshold;
            s.minimumN = 5;
            // The connection is borrowed just for the analysis and is out of scope before the
            // script opens the same database file.
            auto doc = [&] {
                auto conn = lib->borrow();
                return qm::run_exam_analysis(**conn, "exam", s);
            }();
            ASSERT_TRUE(doc.ok()) << doc.error().text();
            Value want = oracle(s);
            ASSERT_TRUE(want.is_object());
            expect_same(*want.find("summary"), *doc->find("summary"), "summary");
            expect_same(*want.find("items"), *doc->find("items"), "items");
            expect_same(*want.find("topics"), *doc->find("topics"), "topics");
            expect_same(*want.find("administrationIds"), *doc->find("administrationIds"), "administrationIds");
            // The script gives bare counts, while our bins are objects with a count member, nested
            // one level deeper for distribution than for pDistribution. The counts are pulled out
            // first so that both sides are plain arrays.
            for (const char* histogram : {"distribution", "pDistribution"}) {
                const Value& bins = std::string(histogram) == "distribution" ? *doc->find("distribution")->find("bins")
                                                                             : *doc->find("pDistribution");
                Value counts = Value::array();
                for (const Value& b : bins.items())
                    counts.push(*b.find("count"));
                expect_same(*want.find(histogram), counts, histogram);
            }
            // The seeded data reach the interesting paths: missing rows, a
            // shared pupil, a constant-ish item and invalid choices.
            const Value& summary = *doc->find("summary");
            EXPECT_GT(summary.find("nExcluded")->as_uint(), 0u);
            // Exactly one pupil sat two administrations, hence one attempt more than there are
            // students. Counting that pupil twice would make the numbers equal.
            EXPECT_EQ(summary.find("nAttempts")->as_uint(), summary.find("nStudents")->as_uint() + 1);
            EXPECT_TRUE(summary.find("cronbachAlpha")->is_number());
            uint64_t invalid = 0;
            for (const Value& item : doc->find("items")->items())
                invalid += item.find("invalidChoiceCount")->as_uint();
            EXPECT_GT(invalid, 0u);
        }
}

}  // namespace
