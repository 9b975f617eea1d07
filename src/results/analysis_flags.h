// The judging layer of the item analysis: the warning object, the warnings
// about the test as a whole, the flags of each item and the distractor
// analysis of choice items (how often each option was chosen, by whom in
// terms of rest score, which wrong options nobody chose and which attract
// stronger pupils than the key). Rules of thumb driven by the settings;
// nothing here changes a score or a key.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json.h"
#include "records/model.h"
#include "results/analysis.h"

namespace qm {

// {"code","context","message","severity":"warning"}.
json::Value analysis_warning(std::string_view code, std::string message, json::Value context);
void push_item_flag(json::Value& flags, const Item& item, std::string_view code, std::string message);

// SMALL_SAMPLE, INCOMPLETE_CASES, ALPHA_NEGATIVE, in that order, as they apply.
json::Value test_warnings(size_t complete, size_t rows, uint64_t minimum_n, std::optional<double> alpha);

// One complete row as the distractor analysis sees it: this item's answer
// and the pupil's score on the other items.
struct RestRow {
    const std::string* answer;
    double rest;
};

struct ItemJudgement {
    json::Value flags = json::Value::array();
    json::Value distractors = json::Value::array();
    uint64_t no_selection = 0;
    uint64_t invalid = 0;
};

// `used` are the item's responses under the policy, `used_scores` their
// scores; `observed` counts the rows that have the item at all, out of
// `rows`; `complete` holds every complete row. Choice items ("single",
// "multiple") get option objects and counts; other kinds none.
ItemJudgement judge_item(const AnalysisSettings& s, const Item& item, std::span<const ItemResponse* const> used,
                         std::span<const double> used_scores, size_t observed, size_t rows,
                         std::span<const RestRow> complete, std::optional<double> p, std::optional<double> rir);

}  // namespace qm
