// The statistics of the item analysis on small hand-made inputs: the
// refusals, the paths that leave a statistic missing (with their reasons),
// the policies, bins, medians, alpha's edge values and topics. The full
// statistics are checked against numpy and scipy in
// tests/library/analysis_oracle_test.cpp.
#include "results/analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/i18n.h"

using qm::json::Value;

namespace {

// NaN compares unequal to everything, itself included, so the helpers detect it with std::isnan
// and not with ==.
const double nan = std::numeric_limits<double>::quiet_NaN();
const double missing = nan;  // in a score table: no response

// Nothing is checked here: number 0, a maximum of -1 or NaN passes straight into the item, which
// lets the refusal cases reach analyze_items with it. The number has no default, so a list of
// items built by hand can repeat or shuffle numbers.
qm::Item item(uint32_t number, double max_points = 1, std::string topic = "", std::string kind = "open")
{
    qm::Item it;
    it.number = number;
    it.kind = std::move(kind);
    it.max_points = max_points;
    it.topic = std::move(topic);
    return it;
}

// Numbers run from 1 in list order, so column i of a score table belongs to item i + 1. Tests that
// need other numbers, topics or options build on item() themselves.
std::vector<qm::Item> items(std::initializer_list<double> maxima)
{
    std::vector<qm::Item> out;
    uint32_t n = 0;
    for (double m : maxima)
        out.push_back(item(++n, m));
    return out;
}

// Rows of scores; `missing` leaves the response out.
std::vector<qm::ResponseRow> rows(std::initializer_list<std::initializer_list<double>> table)
{
    // Rows are not padded or cut to a common length. A short row stays short, which the "short
    // row" refusal depends on.
    std::vector<qm::ResponseRow> out;
    for (const auto& r : table) {
        qm::ResponseRow row;
        // A missing response still takes its place as an empty optional, so later scores stay in
        // the column of their item. Scores outside the item's range are passed on unchanged.
        for (double v : r)
            row.push_back(std::isnan(v) ? std::nullopt : std::optional<qm::ItemResponse>(qm::ItemResponse{v, ""}));
        out.push_back(std::move(row));
    }
    return out;
}

// Only the policy is set; the other fields keep the defaults of AnalysisSettings. One of these is
// an unset passing threshold, so pass counts come out as null until a test sets one.
qm::AnalysisSettings settings(const char* policy = "complete_cases")
{
    qm::AnalysisSettings s;
    s.missingDataPolicy = policy;
    return s;
}

// A refusal is recorded as a failure but does not stop the test: the empty object that comes back
// makes at() answer "<absent>". The error text is read only when the check fails, because gtest
// evaluates the streamed part only then.
Value analyze(const std::vector<qm::Item>& it, const std::vector<qm::ResponseRow>& r,
              const qm::AnalysisSettings& s = settings())
{
    auto doc = qm::analyze_items(it, r, s);
    EXPECT_TRUE(doc.ok()) << doc.error().text();
    return doc.ok() ? *doc : Value::object();
}

// Follows object keys down from the root and returns the JSON text of what it finds. Strings
// therefore keep their quotes, doubles their ".0", and a JSON null reads "null", distinct from
// "<absent>" for a key that does not exist.
std::string at(const Value& doc, std::initializer_list<const char*> path)
{
    const Value* v = &doc;
    for (const char* key : path) {
        v = v->find(key);
        if (!v)
            return "<absent>";
    }
    return qm::json::write(*v);
}

// The index is the position in the output, not the item number: with items 3, 1, 2, index 0 is
// item 3. Both lookups are dereferenced without a check, so the document must have items and the
// key must exist.
std::string item_at(const Value& doc, size_t index, const char* key)
{
    return qm::json::write(*doc.find("items")->items().at(index).find(key));
}

class Analysis : public ::testing::Test {
protected:
    // The expected reasons and error texts are English literals, so the language is set before
    // each test and does not depend on what ran earlier.
    void SetUp() override { qm::set_language("en"); }
};

// Each input must be refused with exactly the given text. Most inputs have one fault; those with
// two pin the order: items are checked before settings, and a bad score in row 1 is reported
// before a short row 2.
TEST_F(Analysis, RefusalsInTheirOrder)
{
    auto s = settings();
    struct Case {
        const char* what;
        std::vector<qm::Item> items;
        std::vector<qm::ResponseRow> rows;
        qm::AnalysisSettings settings;
        std::string error;
    };
    // Applies one change to fresh default settings and returns the copy, so no change leaks into
    // the next entry of the table.
    auto with = [&](auto change) {
        qm::AnalysisSettings t = settings();
        change(t);
        return t;
    };
    auto duplicate_option = items({1});
    duplicate_option[0].options = {"A", "B", "A"};
    // The threshold is in points and is held against the sum of the maxima: items of 1 and 2 allow
    // up to 3, so 4 is refused. Policy names are case-sensitive. Flag limits must rise strictly,
    // so lowP equal to highP fails, as does mediumRir 0.5 above the default strongRir of 0.4.
    std::vector<Case> cases = {
        {"no items", {}, {}, s, "No items in the assessment model"},
        {"number 0", {item(0)}, {}, s, "Duplicate or invalid item number"},
        {"repeated number", {item(1), item(1)}, {}, s, "Duplicate or invalid item number"},
        {"max 0", {item(1), item(7, 0)}, {}, s, "Item 7 has no positive maximum score"},
        {"max NaN", {item(7, nan)}, {}, s, "Item 7 has no positive maximum score"},
        {"max infinite", {item(7, std::numeric_limits<double>::infinity())}, {}, s,
         "Item 7 has no positive maximum score"},
        {"duplicate option", duplicate_option, {}, s, "Duplicate option for item 1"},
        {"an item fault before a settings fault", {item(1, -1)}, {}, with([](auto& t) { t.minimumN = 0; }),
         "Item 1 has no positive maximum score"},
        {"unknown policy", items({1}), {}, settings("Complete_cases"),
         "Invalid policy, minimum N or passing score (in points)"},
        {"minimum N 0", items({1}), {}, with([](auto& t) { t.minimumN = 0; }),
         "Invalid policy, minimum N or passing score (in points)"},
        {"threshold above the maximum", items({1, 2}), {}, with([](auto& t) { t.passingThreshold = 4; }),
         "Invalid policy, minimum N or passing score (in points)"},
        {"threshold negative", items({1}), {}, with([](auto& t) { t.passingThreshold = -0.5; }),
         "Invalid policy, minimum N or passing score (in points)"},
        {"threshold NaN", items({1}), {}, with([](auto& t) { t.passingThreshold = nan; }),
         "Invalid policy, minimum N or passing score (in points)"},
        {"lowP equal to highP", items({1}), {}, with([](auto& t) { t.lowP = t.highP; }),
         "Check the order of the flag thresholds (0–1)"},
        {"veryHighP above 1", items({1}), {}, with([](auto& t) { t.veryHighP = 1.5; }),
         "Check the order of the flag thresholds (0–1)"},
        {"Rir order", items({1}), {}, with([](auto& t) { t.mediumRir = 0.5; }),
         "Check the order of the flag thresholds (0–1)"},
        {"missing rate NaN", items({1}), {}, with([](auto& t) { t.missingRate = nan; }),
         "Check the order of the flag thresholds (0–1)"},
        {"short row", items({1, 1}), rows({{1, 1}, {1}}), s, "Incomplete input format"},
        {"score above", items({1, 2}), rows({{1, 2.5}}), s, "Score out of range for item 2"},
        {"score negative", items({1}), rows({{-0.5}}), s, "Score out of range for item 1"},
        {"a bad score before a later short row", items({1, 1}), rows({{1, 3}, {1}}), s,
         "Score out of range for item 2"},
    };
    // A NaN score cannot be written in the table (it means "missing" there).
    auto nan_row = rows({{1}});
    // The response is built with a valid score first and changed afterwards, so it is present with
    // a NaN score and must be refused, not counted as missing.
    nan_row[0][0]->score = nan;
    cases.push_back({"score NaN", items({1}), nan_row, s, "Score out of range for item 1"});
    for (const auto& c : cases) {
        auto r = qm::analyze_items(c.items, c.rows, c.settings);
        // A fatal check, because the next line reads the error, which exists only for a refusal.
        ASSERT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.error().text(), c.error) << c.what;
    }
    // The edges themselves are accepted.
    EXPECT_TRUE(qm::analyze_items(items({1, 2}), {}, with([](auto& t) { t.passingThreshold = 3; })).ok());
    // The limits may touch 0 and 1 as long as they still rise: 0 < 0.5 < 1. A missing rate of 0
    // and scores equal to 0 and to the maximum are accepted too.
    EXPECT_TRUE(qm::analyze_items(items({1}), rows({{0}, {1}}), with([](auto& t) {
                    t.lowP = 0, t.highP = 0.5, t.veryHighP = 1, t.missingRate = 0;
                })).ok());
    // Item numbers need not come sorted, and keep their order.
    auto doc = analyze({item(3), item(1), item(2)}, rows({{1, 0, 1}}));
    EXPECT_EQ(at(doc, {"calculation", "analyzedItemIds"}), "[3,1,2]");
    EXPECT_EQ(item_at(doc, 0, "itemId"), "3");
}

// One incomplete row separates the policies. Item 1 was answered in all four rows: complete cases
// use 1, 0, 1 with mean 2/3, available cases use 1, 0, 1, 1 with mean 3/4.
TEST_F(Analysis, PoliciesDecideTheUsedScoresOnly)
{
    // Row 3 misses item 2; rows 1, 2 and 4 are complete.
    auto r = rows({{1, 1, 2}, {0, 1, 1}, {1, missing, 0}, {1, 0, 2}});
    auto it = items({1, 1, 2});
    auto complete = analyze(it, r, settings("complete_cases"));
    auto available = analyze(it, r, settings("available_cases"));
    EXPECT_EQ(item_at(complete, 0, "nUsed"), "3");
    EXPECT_EQ(item_at(available, 0, "nUsed"), "4");
    EXPECT_EQ(item_at(available, 1, "nUsed"), "3");
    // The expected value goes through the same JSON writer, so the comparison does not depend on
    // how many digits of 2/3 are written.
    EXPECT_EQ(item_at(complete, 0, "meanScore"), qm::json::write(Value(2.0 / 3.0)));
    EXPECT_EQ(item_at(available, 0, "meanScore"), "0.75");
    EXPECT_EQ(item_at(available, 0, "nObserved"), "4");
    EXPECT_EQ(item_at(available, 1, "nMissing"), "1");
    // Pairs of score and count in rising score order: one 0 and three 1s, row 3 included.
    EXPECT_EQ(item_at(available, 0, "scoreDistribution"), "[[0.0,1],[1.0,3]]");
    // Correlations, alpha, totals and topics stay on the complete rows.
    for (const char* key : {"rit", "rir", "nForCorrelation"})
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(item_at(complete, i, key), item_at(available, i, key)) << key;
    // Comparing the whole summary as text covers each of its keys, so a new summary value that
    // depends on the policy would fail here.
    EXPECT_EQ(at(complete, {"summary"}), at(available, {"summary"}));
    EXPECT_EQ(at(complete, {"summary", "nExcluded"}), "1");
}

// Each item has one observed score, but neither row is complete, so complete cases leave nothing
// to use. Statistics must then be null with a reason, not 0 or NaN.
TEST_F(Analysis, NoCompleteRows)
{
    auto s = settings();
    // With a threshold set, the pass and fail counts are 0 and not null. The pass rate stays null,
    // since it would be 0 out of 0.
    s.passingThreshold = 1;
    auto doc = analyze(items({1, 1}), rows({{1, missing}, {missing, 0}}), s);
    for (const char* key : {"meanScore", "meanPercent", "medianScore", "minScore", "maxScoreObserved",
                            "sampleStdDev", "passRate", "cronbachAlpha", "sem"})
        EXPECT_EQ(at(doc, {"summary", key}), "null") << key;
    EXPECT_EQ(at(doc, {"summary", "passCount"}), "0");
    EXPECT_EQ(at(doc, {"summary", "failCount"}), "0");
    EXPECT_EQ(at(doc, {"summary", "alphaReasonCode"}), "\"INSUFFICIENT_N\"");
    EXPECT_EQ(at(doc, {"summary", "alphaReason"}), "\"Too few complete assessments\"");
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(item_at(doc, i, "pReasonCode"), "\"NO_VALID_RESPONSES\"");
        EXPECT_EQ(item_at(doc, i, "pValue"), "null");
        EXPECT_EQ(item_at(doc, i, "meanScore"), "null");
        // Two separate causes are merged here: INSUFFICIENT_N from the correlations and
        // NO_VALID_RESPONSES from the p value.
        EXPECT_EQ(item_at(doc, i, "reasonCodes"), "[\"INSUFFICIENT_N\",\"NO_VALID_RESPONSES\"]");
        EXPECT_EQ(item_at(doc, i, "pReason"), "\"No valid scores in this population\"");
    }
    // An item without a p value must not land in a bin, least of all as a p of 0. The search runs
    // over the written text of all bins.
    EXPECT_EQ(at(doc, {"pDistribution"}).find("\"count\":1"), std::string::npos);
    // With one item the reason for alpha is the item count.
    doc = analyze(items({1}), rows({{missing}}));
    // There is also no complete row here, so both reasons apply and the item count takes
    // precedence.
    EXPECT_EQ(at(doc, {"summary", "alphaReasonCode"}), "\"INSUFFICIENT_ITEMS\"");
}

// Rit correlates an item with the total, Rir with the total minus the item itself, so one can
// exist while the other is missing. Each entry names the item to look at and the reason expected
// for either.
TEST_F(Analysis, MissingCorrelationsAndTheirReasons)
{
    struct Case {
        const char* what;
        std::vector<qm::Item> items;
        std::vector<qm::ResponseRow> rows;
        size_t index;
        const char* rit_reason;  // "null" when Rit is a value
        const char* rir_reason;
        const char* codes;
    };
    // In "equal totals" each total is 1, so Rit is missing, while the rest score of item 1 is item
    // 2 with 0, 1, 0 and does vary. In "constant 0.1" a plain test for variance 0 would miss the
    // constant item and correlate rounding noise.
    const Case cases[] = {
        {"one item", items({1}), rows({{1}, {0}, {1}}), 0, "\"INSUFFICIENT_ITEMS\"", "\"INSUFFICIENT_ITEMS\"",
         "[\"INSUFFICIENT_ITEMS\"]"},
        {"two rows", items({1, 1}), rows({{1, 0}, {0, 1}}), 0, "\"INSUFFICIENT_N\"", "\"INSUFFICIENT_N\"",
         "[\"INSUFFICIENT_N\"]"},
        {"constant item", items({1, 1}), rows({{1, 0}, {1, 1}, {1, 0}}), 0, "\"CONSTANT_ITEM_SCORE\"",
         "\"CONSTANT_ITEM_SCORE\"", "[\"CONSTANT_ITEM_SCORE\"]"},
        {"the other item of a constant one", items({1, 1}), rows({{1, 0}, {1, 1}, {1, 0}}), 1, "null",
         "\"ZERO_REST_VARIANCE\"", "[\"ZERO_REST_VARIANCE\"]"},
        // Three scores of 0.1 have a computed variance of 2.9e-34, not 0.
        {"constant 0.1", items({1, 1}), rows({{0.1, 0}, {0.1, 1}, {0.1, 0}}), 0, "\"CONSTANT_ITEM_SCORE\"",
         "\"CONSTANT_ITEM_SCORE\"", "[\"CONSTANT_ITEM_SCORE\"]"},
        {"equal totals", items({1, 1}), rows({{1, 0}, {0, 1}, {1, 0}}), 0, "\"ZERO_TOTAL_VARIANCE\"", "null",
         "[\"ZERO_TOTAL_VARIANCE\"]"},
    };
    for (const auto& c : cases) {
        auto doc = analyze(c.items, c.rows);
        EXPECT_EQ(item_at(doc, c.index, "ritReasonCode"), c.rit_reason) << c.what;
        EXPECT_EQ(item_at(doc, c.index, "rirReasonCode"), c.rir_reason) << c.what;
        EXPECT_EQ(item_at(doc, c.index, "reasonCodes"), c.codes) << c.what;
        // Value and reason exclude each other: the statistic is null exactly when a reason is
        // given.
        EXPECT_EQ(item_at(doc, c.index, "rit") == "null", std::string(c.rit_reason) != "null") << c.what;
        EXPECT_EQ(item_at(doc, c.index, "rir") == "null", std::string(c.rir_reason) != "null") << c.what;
    }
    // Two complete rows still give alpha; the correlations need three.
    auto doc = analyze(items({1, 1}), rows({{1, 1}, {0, 1}}));
    // Item variances are 1/2 and 0 and the total variance is 1/2, so alpha is 2 * (1 - 1) = 0, a
    // real value and not a missing one.
    EXPECT_EQ(at(doc, {"summary", "cronbachAlpha"}), "0.0");
    // Rest scores that are all equal give ZERO_REST_VARIANCE while Rit exists;
    // its text comes along.
    doc = analyze(items({1, 1}), rows({{1, 0}, {1, 1}, {1, 0}}));
    EXPECT_EQ(item_at(doc, 1, "rirReason"), "\"No variation in rest score\"");
    EXPECT_EQ(item_at(doc, 1, "rirLabel"), "null");
    // The item scores 0, 1, 0 and the totals 1, 2, 1 differ by a constant, so the correlation is 1
    // up to rounding.
    EXPECT_NEAR(doc.find("items")->items()[1].find("rit")->as_double(), 1.0, 1e-15);
    // Rit and Rir sharing their reason list it once (byte order with the p
    // reason is shown in NoCompleteRows).
    doc = analyze(items({1, 1, 1}), rows({{1, 0, 1}, {1, 1, 0}}));
    // Item 1 is constant and both totals are 2, yet only the row count is reported: it is checked
    // before any variance.
    EXPECT_EQ(item_at(doc, 0, "reasonCodes"), "[\"INSUFFICIENT_N\"]");
}

TEST_F(Analysis, AlphaEdgesAndTheSummary)
{
    // Two items that run against each other: alpha is negative, sem missing.
    auto doc = analyze(items({1, 1}), rows({{1, 0}, {0, 1}, {1, 0}, {0, 0}}));
    // Item variances 1/3 and 1/4, total variance 1/4: 2 * (1 - 7/3) = -8/3.
    EXPECT_NEAR(doc.find("summary")->find("cronbachAlpha")->as_double(), -8.0 / 3.0, 1e-15);
    // Sem is withheld for a negative alpha, even though the usual SD * sqrt(1 - alpha) would still
    // give a number.
    EXPECT_EQ(at(doc, {"summary", "sem"}), "null");
    // Only the presence of the code in the warnings text is checked, so other warnings and their
    // order are left open.
    EXPECT_NE(at(doc, {"warnings"}).find("ALPHA_NEGATIVE"), std::string::npos);
    // Two identical items: alpha exactly 1, sem 0.
    doc = analyze(items({1, 1}), rows({{1, 1}, {0, 0}, {1, 1}}));
    // Item variances are 1/3 each and the totals 2, 0, 2 have variance 4/3, so alpha is 2 * (1 -
    // 1/2) = 1.
    EXPECT_EQ(at(doc, {"summary", "cronbachAlpha"}), "1.0");
    EXPECT_EQ(at(doc, {"summary", "sem"}), "0.0");
    // Equal totals: no alpha.
    doc = analyze(items({1, 1}), rows({{1, 0}, {0, 1}}));
    EXPECT_EQ(at(doc, {"summary", "alphaReasonCode"}), "\"ZERO_TOTAL_VARIANCE\"");
    EXPECT_EQ(at(doc, {"summary", "alphaReason"}), "\"No variation in total score\"");

    // Medians of an even and an odd count.
    doc = analyze(items({10}), rows({{8}, {2}, {6}, {4}}));
    // Sorted, the totals are 2, 4, 6, 8 and the median is (4 + 6) / 2. The input is unsorted, so
    // taking the middle of the rows as given, (2 + 6) / 2 = 4, would fail.
    EXPECT_EQ(at(doc, {"summary", "medianScore"}), "5.0");
    // The median 4 differs from the mean 5 here, so mixing up the two would show.
    doc = analyze(items({10}), rows({{9}, {2}, {4}}));
    EXPECT_EQ(at(doc, {"summary", "medianScore"}), "4.0");
    EXPECT_EQ(at(doc, {"summary", "minScore"}), "2.0");
    EXPECT_EQ(at(doc, {"summary", "maxScoreObserved"}), "9.0");
    EXPECT_EQ(at(doc, {"summary", "meanScore"}), "5.0");
    EXPECT_EQ(at(doc, {"summary", "meanPercent"}), "50.0");

    // Pass counts at the threshold, which may equal the maximum.
    auto s = settings();
    // A total equal to the threshold passes; 9.5 fails, with no rounding up to 10. That gives two
    // passes out of three.
    s.passingThreshold = 10;
    doc = analyze(items({10}), rows({{10}, {9.5}, {10}}), s);
    EXPECT_EQ(at(doc, {"summary", "passCount"}), "2");
    EXPECT_EQ(at(doc, {"summary", "failCount"}), "1");
    EXPECT_EQ(at(doc, {"summary", "passRate"}), qm::json::write(Value(2.0 / 3.0)));
    EXPECT_EQ(at(doc, {"summary", "passingThreshold"}), "10.0");
    // Without a threshold the count is null, which keeps "not asked" apart from "nobody passed".
    EXPECT_EQ(at(analyze(items({10}), rows({{1}})), {"summary", "passCount"}), "null");
}

TEST_F(Analysis, HistogramBins)
{
    // Ten bins of width 25 / 10 = 2.5. A bin includes its lower end and excludes its upper one,
    // except for the last, which must also take the maximum.
    auto bins = qm::score_histogram(std::vector<double>{0, 2.5, 4.99, 5, 25, 24.999}, 25);
    // Each count here is a single digit, so the position in the string is the bin index.
    std::string counts;
    for (const Value& b : bins.items())
        counts += qm::json::write(*b.find("count"));
    EXPECT_EQ(counts, "1210000002");  // 2.5 opens the second bin; 24.999 and 25 share the last
    EXPECT_EQ(qm::json::write(bins.items()[0]), R"({"count":1,"lower":0.0,"upper":2.5,"upperInclusive":false})");
    EXPECT_EQ(qm::json::write(bins.items()[9]),
              R"({"count":2,"lower":22.5,"upper":25.0,"upperInclusive":true})");
    // p values use 0..1; a p of exactly 1 is in the last bin.
    auto doc = analyze(items({1, 1}), rows({{1, 0}, {1, 1}}));
    const auto& p_bins = doc.find("pDistribution")->items();
    EXPECT_EQ(qm::json::write(*p_bins[9].find("count")), "1");
    // Item 2 has p = 1/2, the lower end of bin 5, which runs from 0.5 to 0.6.
    EXPECT_EQ(qm::json::write(*p_bins[5].find("count")), "1");
    // Totals: 1 of 2 falls in bin 5, 2 of 2 in the last.
    EXPECT_EQ(at(doc, {"distribution", "type"}), "\"histogram\"");
}

// Topics differing only in case stay apart, and item 4 without a topic appears in none. Row 3
// misses item 1 and is dropped for all topics, so "algebra" counts two students although three
// answered item 2.
TEST_F(Analysis, TopicsByExactText)
{
    std::vector<qm::Item> it = {item(1, 2, "Algebra"), item(2, 1, "algebra"), item(3, 1, "Algebra"), item(4, 1)};
    auto doc = analyze(it, rows({{2, 1, 0, 1}, {1, 0, 1, 1}, {missing, 1, 1, 1}}));
    // Algebra earns 2 + 0 and 1 + 1, together 4, out of 2 rows * 3 points = 6, which is 66.67
    // percent.
    EXPECT_EQ(at(doc, {"topics"}),
              R"([{"attainmentPercent":66.66666666666667,"earnedPoints":4.0,"itemCount":2,"nStudents":2,)"
              R"("possiblePoints":6.0,"topic":"Algebra"},)"
              R"({"attainmentPercent":50.0,"earnedPoints":1.0,"itemCount":1,"nStudents":2,"possiblePoints":2.0,)"
              R"("topic":"algebra"}])");
}

TEST_F(Analysis, BandsAndSettingsForms)
{
    auto s = settings();
    struct Band {
        double v;
        const char* p;
        const char* rir;
    };
    // From 0.0 on, each value sits on a limit of the default settings for p, Rir or both, and
    // belongs to the band above it: p = 0.3 is already medium, and Rir = 0 is weak, not negative.
    const Band bands[] = {
        {-0.1, "analysis_band_difficult", "analysis_band_negative"},
        {0.0, "analysis_band_difficult", "analysis_band_weak"},
        {0.2, "analysis_band_difficult", "analysis_band_modest"},
        {0.3, "analysis_band_medium", "analysis_band_fair"},
        {0.4, "analysis_band_medium", "analysis_band_strong"},
        {0.7, "analysis_band_easy", "analysis_band_strong"},
        {0.9, "analysis_band_very_easy", "analysis_band_strong"},
    };
    // Expected labels are looked up by key, so rewording a translation does not break the test,
    // but choosing another band does.
    for (const auto& b : bands) {
        EXPECT_EQ(qm::p_band(s, b.v), qm::translate(b.p)) << b.v;
        EXPECT_EQ(qm::rir_band(s, b.v), qm::translate(b.rir)) << b.v;
    }
    s.passingThreshold = 10;
    std::string digest_form;
    // This form has its own fixed key order, unlike the sorted keys of the JSON object below. The
    // text is compared whole, so a reordered key or another number format fails.
    qm::write_analysis_settings_digest_form(digest_form, s);
    EXPECT_EQ(digest_form,
              R"({"missingDataPolicy":"complete_cases","minimumN":10,"passingThreshold":10.0,"lowP":0.3,)"
              R"("highP":0.7,"veryHighP":0.9,"lowRir":0.2,"mediumRir":0.3,"strongRir":0.4,"missingRate":0.2})");
    // An unset threshold is written as null and not left out.
    EXPECT_EQ(qm::json::write(qm::analysis_settings_json(settings())),
              R"({"highP":0.7,"lowP":0.3,"lowRir":0.2,"mediumRir":0.3,"minimumN":10,)"
              R"("missingDataPolicy":"complete_cases","missingRate":0.2,"passingThreshold":null,"strongRir":0.4,)"
              R"("veryHighP":0.9})");
    auto doc = analyze(items({1}), rows({{1}}));
    // Sample variance divides by n - 1, as in the hand calculations above: scores 1, 0, 1, 0 give
    // 1 / 3.
    EXPECT_EQ(at(doc, {"calculation", "varianceConvention"}), "\"sample_ddof_1\"");
    EXPECT_EQ(at(doc, {"calculation", "correlationMethod"}), "\"pearson\"");
    EXPECT_EQ(at(doc, {"schemaVersion"}), "\"1.0\"");
    EXPECT_EQ(at(doc, {"engineVersion"}), "\"1.0\"");
}

}  // namespace
