// Item flags and the distractor analysis: how answers are counted per
// option, when a distractor is flagged as unused or as a possible key
// problem, and the order and exclusions of the item flags.
#include "results/analysis_flags.h"

#include <gtest/gtest.h>

#include "core/i18n.h"

using qm::json::Value;

namespace {

// One cell of a test table. A null answer means the pupil has no response to the item, while "" is
// a response in which nothing was selected; the two are counted differently.
struct Response {
    double score;
    const char* answer;
};
// The score of -1 is not read: rows() looks at the null answer first and drops the cell.
const Response none{-1, nullptr};  // no response to that item

// Builds a choice item worth one point. An empty correct list gives an item without a key, which
// several cases below depend on.
qm::Item choice(uint32_t number, const char* kind, std::vector<std::string> correct,
                std::vector<std::string> options = {"A", "B", "C", "D"})
{
    qm::Item it;
    it.number = number;
    it.kind = kind;
    it.max_points = 1;
    it.options = std::move(options);
    it.correct = std::move(correct);
    return it;
}

// Builds an item without options or key. Beside a choice item its score serves as the rest score,
// the total on the other items.
qm::Item open_item(uint32_t number, double max_points = 4)
{
    qm::Item it;
    it.number = number;
    it.kind = "open";
    it.max_points = max_points;
    return it;
}

// Turns each inner vector into one pupil's row. Cells are matched to items by position, so a
// missing response must be written as none and not left out.
std::vector<qm::ResponseRow> rows(const std::vector<std::vector<Response>>& table)
{
    std::vector<qm::ResponseRow> out;
    for (const auto& r : table) {
        qm::ResponseRow row;
        for (const Response& x : r)
            row.push_back(x.answer ? std::optional<qm::ItemResponse>(qm::ItemResponse{x.score, x.answer})
                                   : std::nullopt);
        out.push_back(std::move(row));
    }
    return out;
}

// Runs the analysis with default settings except for the policy and minimum N. EXPECT_TRUE is used
// because the ASSERT macros of googletest need a function that returns void; after a failure the
// caller gets an empty object.
Value analyze(const std::vector<qm::Item>& items, const std::vector<qm::ResponseRow>& r, uint64_t minimum_n = 10,
              const char* policy = "complete_cases")
{
    qm::AnalysisSettings s;
    s.missingDataPolicy = policy;
    s.minimumN = minimum_n;
    auto doc = qm::analyze_items(items, r, s);
    EXPECT_TRUE(doc.ok()) << doc.error().text();
    return doc.ok() ? *doc : Value::object();
}

// The reference points into doc, so the document must be held in a variable for as long as the
// item is used.
const Value& item_of(const Value& doc, size_t i) { return doc.find("items")->items().at(i); }

// Joins the flags in document order, each followed by a space, with the option in brackets if the
// context names one, as in "UNUSED_DISTRACTOR(D) ". The final space belongs to the result, so
// expected strings end with it; an item without flags gives "".
std::string flag_codes(const Value& item)
{
    std::string out;
    for (const Value& f : item.find("flags")->items()) {
        out += f.find("code")->as_string();
        if (const Value* option = f.find("context")->find("optionId"))
            out += "(" + option->as_string() + ")";
        out += " ";
    }
    return out;
}

// "A2 B0 ... /none/invalid" of the first item.
std::string counts(const Value& doc)
{
    const Value& item = item_of(doc, 0);
    // The answers A, A and B give "A2 B1 C0 D0 /0/0"; the space before the first slash is the one
    // that follows the last option.
    std::string out;
    for (const Value& o : item.find("distractors")->items())
        out += o.find("optionId")->as_string() + qm::json::write(*o.find("count")) + " ";
    return out + "/" + qm::json::write(*item.find("noSelectionCount")) + "/" +
           qm::json::write(*item.find("invalidChoiceCount"));
}

class AnalysisFlags : public ::testing::Test {
protected:
    // The language is shared state and one test below ends in Dutch, so each test starts by
    // setting it back to English.
    void SetUp() override { qm::set_language("en"); }
};

TEST_F(AnalysisFlags, AnswersCountedPerOption)
{
    struct Case {
        const char* kind;
        std::vector<const char*> answers;
        const char* counts;
    };
    // A single-choice answer is valid only if it is exactly one option. In a multiple-choice
    // answer each character must be an option and occur once, in whatever order; one bad character
    // voids the whole answer, so "AX" does not count for A. An empty answer is no selection, not
    // an invalid one.
    const Case cases[] = {
        {"single", {"A", "A", "B"}, "A2 B1 C0 D0 /0/0"},
        {"single", {"AB"}, "A0 B0 C0 D0 /0/1"},
        {"single", {"AA"}, "A0 B0 C0 D0 /0/1"},
        {"single", {""}, "A0 B0 C0 D0 /1/0"},
        {"single", {"X"}, "A0 B0 C0 D0 /0/1"},
        {"single", {"\xFF"}, "A0 B0 C0 D0 /0/1"},      // not UTF-8: one character that is no option
        {"single", {"\xC3"}, "A0 B0 C0 D0 /0/1"},      // a cut-off sequence
        {"multiple", {"AB", "D"}, "A1 B1 C0 D1 /0/0"},
        {"multiple", {"BA"}, "A1 B1 C0 D0 /0/0"},
        {"multiple", {"AA"}, "A0 B0 C0 D0 /0/1"},
        {"multiple", {"AX"}, "A0 B0 C0 D0 /0/1"},
        {"multiple", {"A\xFF"}, "A0 B0 C0 D0 /0/1"},
        {"multiple", {"\xFF\xFE\xFD"}, "A0 B0 C0 D0 /0/1"},  // every bad byte moves on: no stall
        {"multiple", {"\xC3\xA9"}, "A0 B0 C0 D0 /0/1"},      // é is a character, but no option
        {"multiple", {"", "ABCD"}, "A1 B1 C1 D1 /1/0"},
    };
    for (const auto& c : cases) {
        std::vector<std::vector<Response>> table;
        for (const char* a : c.answers)
            table.push_back({{0, a}});
        // Every cell scores 0, since only the answers matter for these counts. Each answer becomes
        // a row of its own with a single cell.
        auto doc = analyze({choice(1, c.kind, {"A"})}, rows(table));
        EXPECT_EQ(counts(doc), c.counts) << c.kind << " " << testing::PrintToString(c.answers);
    }
    // Choice counts belong to choice items only.
    auto doc = analyze({open_item(1)}, rows({{{1, "A"}}, {{2, "AB"}}}));
    // Even the answers "A" and "AB" leave an open item with an empty list and zeros, not nulls.
    EXPECT_EQ(qm::json::write(*item_of(doc, 0).find("distractors")), "[]");
    EXPECT_EQ(qm::json::write(*item_of(doc, 0).find("noSelectionCount")), "0");
    EXPECT_EQ(qm::json::write(*item_of(doc, 0).find("invalidChoiceCount")), "0");
}

TEST_F(AnalysisFlags, SelectionRatesOnValidResponsesOnly)
{
    // Three valid answers, two of them A; an empty and an invalid one do not count.
    auto doc = analyze({choice(1, "single", {"A"})}, rows({{{1, "A"}}, {{1, "A"}}, {{0, "B"}}, {{0, ""}}, {{0, "CD"}}}));
    const Value& options = *item_of(doc, 0).find("distractors");
    // A has two of the three valid answers. The expected rate goes through the same writer, so its
    // digits match without being typed out. With no second item the rest score of each pupil is 0,
    // which gives a mean of 0.0 over two choosers.
    EXPECT_EQ(qm::json::write(options.items()[0]),
              R"({"count":2,"isCorrect":true,"meanRestScore":0.0,"nRestScore":2,"optionId":"A","selectionRate":)" +
                  qm::json::write(Value(2.0 / 3.0)) + "}");
    // Nobody chose C, but there are valid answers to divide by, so the rate is 0.0 and not null.
    EXPECT_EQ(qm::json::write(*options.items()[2].find("selectionRate")), "0.0");
    // Rates on a multiple-choice item may add up to more than 1; nobody chooses there.
    doc = analyze({choice(1, "multiple", {"A", "B"})}, rows({{{1, "AB"}}, {{0, "A"}}}));
    const Value& multi = *item_of(doc, 0).find("distractors");
    // Both pupils chose A and one chose B: 2/2 and 1/2.
    EXPECT_EQ(qm::json::write(*multi.items()[0].find("selectionRate")), "1.0");
    EXPECT_EQ(qm::json::write(*multi.items()[1].find("selectionRate")), "0.5");
    // Options of a multiple-choice item get no rest score figures, although they do have choosers:
    // the number is 0 and the mean null.
    for (const Value& o : multi.items()) {
        EXPECT_EQ(qm::json::write(*o.find("nRestScore")), "0");
        EXPECT_EQ(qm::json::write(*o.find("meanRestScore")), "null");
    }
    // Only invalid answers: no rate at all.
    doc = analyze({choice(1, "single", {"A"})}, rows({{{0, "AB"}}}));
    // "AB" is invalid on a single-choice item, so there are no valid answers to divide by and the
    // rate is null instead of 0.0.
    EXPECT_EQ(qm::json::write(*item_of(doc, 0).find("distractors")->items()[0].find("selectionRate")), "null");
}

// Item 1 (key A) beside an open item 2 that sets each pupil's rest score.
std::vector<qm::ResponseRow> key_rows(const std::vector<std::pair<const char*, double>>& answer_and_rest)
{
    std::vector<std::vector<Response>> table;
    // The score follows from the answer: "A" earns 1 and anything else 0, including "" and "AB".
    // The pair {"B", 3} becomes the cells {0, "B"} and {3, ""}, so the second number is the
    // pupil's rest score.
    for (const auto& [answer, rest] : answer_and_rest)
        table.push_back({{std::string(answer) == "A" ? 1.0 : 0.0, answer}, {rest, ""}});
    return rows(table);
}

// The cases look only at flags that name an option; other flags may also be raised on these small
// tables and are filtered out before comparing.
TEST_F(AnalysisFlags, UnusedDistractorsAndPossibleKeyIssues)
{
    const std::vector<qm::Item> keyed = {choice(1, "single", {"A"}), open_item(2)};
    // Two B choosers beat two key choosers on the other items.
    auto two_each = key_rows({{"A", 1}, {"A", 2}, {"B", 3}, {"B", 4}, {"C", 0}});
    struct Case {
        const char* what;
        std::vector<qm::Item> items;
        std::vector<qm::ResponseRow> rows;
        uint64_t minimum_n;
        const char* option_flags;  // the flags naming an option, in order
    };
    // A key issue needs a single-choice item with a key, and a distractor whose choosers have a
    // strictly higher mean rest score than the key choosers. In two_each that is 3.5 for B against
    // 1.5 for A. Both groups must reach minimum N and never be smaller than two. An unused
    // distractor is an option with no choosers, reported only once the valid answers reach minimum
    // N: in the case with N 3 only A and B are valid, so nothing is raised.
    const Case cases[] = {
        {"minimum N 1 flags the key issue with two of each", keyed, two_each, 1,
         "POSSIBLE_KEY_ISSUE(B) UNUSED_DISTRACTOR(D) "},
        {"minimum N 2 still flags it", keyed, two_each, 2, "POSSIBLE_KEY_ISSUE(B) UNUSED_DISTRACTOR(D) "},
        {"minimum N 5 needs five of each", keyed, two_each, 5, "UNUSED_DISTRACTOR(D) "},
        {"five of each reach minimum N 5", keyed,
         key_rows({{"A", 0}, {"A", 1}, {"A", 1}, {"A", 0}, {"A", 1}, {"B", 2}, {"B", 2}, {"B", 3}, {"B", 2}, {"B", 4}}),
         5, "POSSIBLE_KEY_ISSUE(B) UNUSED_DISTRACTOR(C) UNUSED_DISTRACTOR(D) "},
        {"one chooser is never enough", keyed, key_rows({{"A", 1}, {"A", 2}, {"B", 4}}), 1,
         "UNUSED_DISTRACTOR(C) UNUSED_DISTRACTOR(D) "},
        {"equal means are no issue", keyed, key_rows({{"A", 1}, {"A", 3}, {"B", 2}, {"B", 2}}), 1,
         "UNUSED_DISTRACTOR(C) UNUSED_DISTRACTOR(D) "},
        {"an item without a key raises neither", {choice(1, "single", {}), open_item(2)}, two_each, 1, ""},
        {"a multiple-choice item never has a key issue", {choice(1, "multiple", {"A"}), open_item(2)}, two_each, 1,
         "UNUSED_DISTRACTOR(D) "},
        {"unused needs minimum N valid answers", keyed, key_rows({{"A", 1}, {"B", 2}, {"", 3}, {"AB", 1}}), 3, ""},
        {"with minimum N 1 one valid answer suffices", keyed, key_rows({{"A", 1}, {"", 2}}), 1,
         "UNUSED_DISTRACTOR(B) UNUSED_DISTRACTOR(C) UNUSED_DISTRACTOR(D) "},
    };
    for (const auto& c : cases) {
        auto doc = analyze(c.items, c.rows, c.minimum_n);
        std::string codes = flag_codes(item_of(doc, 0)), with_option;
        // Copies each code that has an option, with its final space. In "LOW_RIR
        // UNUSED_DISTRACTOR(D) " the bracket is at 25, the space before the code at 7 and the one
        // after it at 28, so 21 characters are taken from 8. The loop step moves past the bracket
        // to search for the next one.
        for (size_t at = 0; (at = codes.find('(', at)) != std::string::npos; ++at) {
            size_t start = codes.rfind(' ', at);
            start = start == std::string::npos ? 0 : start + 1;
            with_option += codes.substr(start, codes.find(' ', at) - start + 1);
        }
        EXPECT_EQ(with_option, c.option_flags) << c.what;
    }
    // Without a key every isCorrect is null.
    auto doc = analyze({choice(1, "single", {}), open_item(2)}, two_each, 1);
    for (const Value& o : item_of(doc, 0).find("distractors")->items())
        EXPECT_TRUE(o.find("isCorrect")->is_null());
    // The flag texts name the option; option flags follow the item's own.
    doc = analyze(keyed, two_each, 1);
    // This refers into doc, so it may be used only until doc is assigned again for the Dutch run.
    const auto& flags = item_of(doc, 0).find("flags")->items();
    // Has to stop the test, because the index size() - 2 below would wrap around on a shorter
    // list.
    ASSERT_GE(flags.size(), 2u);
    // The flags about B and D close the list, so the key issue is the last but one.
    const Value& key_issue = flags[flags.size() - 2];
    EXPECT_EQ(qm::json::write(key_issue),
              R"({"code":"POSSIBLE_KEY_ISSUE","context":{"itemId":1,"optionId":"B"},"message":"Those who chose B )"
              R"(scored higher on average on the remaining items than those who chose the keyed answer. Review )"
              R"(the item.","severity":"warning"})");
    EXPECT_EQ(flags.back().find("message")->as_string(), "Distractor D was not selected.");
    // The messages are stored in the document during the analysis, so changing the language calls
    // for a new run.
    qm::set_language("nl");
    doc = analyze(keyed, two_each, 1);
    EXPECT_EQ(item_of(doc, 0).find("flags")->items().back().find("message")->as_string(),
              "Afleider D is door niemand gekozen.");
}

TEST_F(AnalysisFlags, AvailableCasesCountEveryRowButRestOnlyCompleteOnes)
{
    const std::vector<qm::Item> items = {choice(1, "single", {"A"}), open_item(2)};
    // The last two rows lack item 2: they count for the options, not for the rest means.
    auto r = rows({{{1, "A"}, {1, ""}}, {{0, "B"}, {3, ""}}, {{0, "B"}, {2, ""}}, {{0, "B"}, none}, {{1, "A"}, none}});
    // Under this policy A is counted in rows 1 and 5, and B in rows 2, 3 and 4. Only rows 1 to 3
    // have both items, so the rest figures use one A chooser and two B choosers, whose mean is (3
    // + 2) / 2 = 2.5.
    auto doc = analyze(items, r, 1, "available_cases");
    const Value& options = *item_of(doc, 0).find("distractors");
    EXPECT_EQ(qm::json::write(*options.items()[0].find("count")), "2");
    EXPECT_EQ(qm::json::write(*options.items()[1].find("count")), "3");
    EXPECT_EQ(qm::json::write(*options.items()[0].find("nRestScore")), "1");
    EXPECT_EQ(qm::json::write(*options.items()[1].find("nRestScore")), "2");
    EXPECT_EQ(qm::json::write(*options.items()[1].find("meanRestScore")), "2.5");
    doc = analyze(items, r, 1, "complete_cases");
    // Rows 4 and 5 now drop out altogether, which takes one B with them.
    EXPECT_EQ(qm::json::write(*item_of(doc, 0).find("distractors")->items()[1].find("count")), "2");
}

TEST_F(AnalysisFlags, ItemFlagsInRuleOrder)
{
    struct Case {
        const char* what;
        std::vector<std::vector<Response>> table;  // item 1 open (max 4), item 2 open (max 4)
        // The threshold for the missing rate, which raises the flag when it is reached. A value of
        // 1 keeps the flag away unless the item is missing in every row, as in the first case.
        double missing_rate;
        const char* codes;  // of item 1
    };
    // The negative case has scores 1, 0, 0, 0 out of 4, so p is 0.0625, and the only pupil with a
    // point has the lowest rest score; it gets NEGATIVE_RIR without LOW_RIR. Constant scores have
    // no correlation, so that case shows no Rir flag. In the last case a rate of 0 meets the
    // threshold of 0 and still raises nothing.
    const Case cases[] = {
        {"no valid responses", {{none, {1, ""}}, {none, {2, ""}}}, 1, "NO_VALID_RESPONSES HIGH_MISSING_RATE "},
        {"constant and very easy", {{{4, ""}, {1, ""}}, {{4, ""}, {2, ""}}, {{4, ""}, {0, ""}}}, 1,
         "CONSTANT_ITEM_SCORE VERY_HIGH_P "},
        {"difficult and negative, never also low",
         {{{1, ""}, {0, ""}}, {{0, ""}, {4, ""}}, {{0, ""}, {3, ""}}, {{0, ""}, {2, ""}}}, 1,
         "VERY_LOW_P NEGATIVE_RIR "},
        // Rir 0.117 with the rest scores 0, 0, 0, 1, 0, 3.
        {"low Rir", {{{0, ""}, {0, ""}}, {{4, ""}, {0, ""}}, {{1, ""}, {0, ""}}, {{3, ""}, {1, ""}}, {{2, ""}, {0, ""}},
                     {{2, ""}, {3, ""}}},
         1, "LOW_RIR "},
        // 2 of 10 rows lack the item: 2/10 reaches a missing rate of 0.2.
        {"high missing rate",
         {{none, {1, ""}}, {none, {2, ""}}, {{1, ""}, {1, ""}}, {{2, ""}, {2, ""}}, {{3, ""}, {3, ""}},
          {{1, ""}, {1, ""}}, {{2, ""}, {2, ""}}, {{3, ""}, {3, ""}}, {{2, ""}, {2, ""}}, {{1, ""}, {1, ""}}},
         0.2, "HIGH_MISSING_RATE "},
        {"nothing missing is never a high rate", {{{1, ""}, {1, ""}}, {{2, ""}, {2, ""}}, {{3, ""}, {3, ""}}}, 0, ""},
    };
    for (const auto& c : cases) {
        // The settings are built here because analyze() has no parameter for the missing rate. The
        // available_cases policy keeps the rows in which item 1 has no response.
        qm::AnalysisSettings s;
        s.missingDataPolicy = "available_cases";
        s.minimumN = 1;
        s.missingRate = c.missing_rate;
        auto doc = qm::analyze_items({open_item(1), open_item(2)}, rows(c.table), s);
        ASSERT_TRUE(doc.ok()) << c.what << ": " << doc.error().text();
        EXPECT_EQ(flag_codes(item_of(*doc, 0)), c.codes) << c.what;
    }
    // All flags of one item, each rule once, in rule order.
    auto doc = analyze({choice(1, "single", {"A"}), open_item(2)},
                       key_rows({{"B", 4}, {"B", 3}, {"B", 3}, {"C", 1}, {"C", 0}}), 1);
    // Nobody chose the key A, but the key is no distractor.
    EXPECT_EQ(flag_codes(item_of(doc, 0)), "CONSTANT_ITEM_SCORE VERY_LOW_P UNUSED_DISTRACTOR(D) ");
}

TEST_F(AnalysisFlags, TestWarnings)
{
    // Writes the context after each code, so that the numbers in a warning are checked as well as
    // its order.
    auto codes = [](const Value& warnings) {
        std::string out;
        for (const Value& w : warnings.items())
            out += w.find("code")->as_string() + qm::json::write(*w.find("context")) + " ";
        return out;
    };
    // Four complete cases out of six rows stay under the minimum of 10, and 6 - 4 = 2 rows are
    // reported as excluded.
    EXPECT_EQ(codes(qm::test_warnings(4, 6, 10, -0.5)),
              R"(SMALL_SAMPLE{"n":4} INCOMPLETE_CASES{"excluded":2} ALPHA_NEGATIVE{"n":4} )");
    // Ten cases with a minimum of 10 are enough: the warning is for fewer, not for equal.
    EXPECT_EQ(codes(qm::test_warnings(10, 10, 10, 0.8)), "");
    // An alpha that could not be computed is not a negative one and gives no warning.
    EXPECT_EQ(codes(qm::test_warnings(1, 1, 1, std::nullopt)), "");
    EXPECT_EQ(qm::json::write(qm::test_warnings(0, 0, 1, std::nullopt).items().at(0)),
              R"({"code":"SMALL_SAMPLE","context":{"n":0},"message":"Few complete assessments; interpret results )"
              R"(with caution.","severity":"warning"})");
}

}  // namespace
