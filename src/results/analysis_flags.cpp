// Item flags and distractors (see analysis_flags.h).
#include "results/analysis_flags.h"

#include <algorithm>
#include <vector>

#include "core/i18n.h"
#include "core/text.h"

namespace qm {

namespace {

// The characters of an answer, each an option id. A byte that does not
// start a valid UTF-8 sequence is one character of its own, which matches
// no option: it can only come from a damaged row.
struct AnswerChar {
    std::string_view text;
    bool valid;
};

// Takes the answer apart from the front. decode_utf8 gives the byte length of the next character,
// or 0 when it cannot decode one; a single byte is then removed, so the loop still advances and
// ends. The texts are views into `answer`, whose bytes must outlive the result.
std::vector<AnswerChar> answer_chars(std::string_view answer)
{
    std::vector<AnswerChar> out;
    while (!answer.empty()) {
        char32_t cp = 0;
        size_t n = decode_utf8(answer, cp);
        out.push_back({answer.substr(0, n ? n : 1), n != 0});
        answer.remove_prefix(n ? n : 1);
    }
    return out;
}

bool is_choice(const Item& item) { return item.kind == "single" || item.kind == "multiple"; }

}  // namespace

json::Value analysis_warning(std::string_view code, std::string message, json::Value context)
{
    json::Value w = json::Value::object();
    w.set("code", code);
    w.set("context", std::move(context));
    w.set("message", std::move(message));
    w.set("severity", "warning");
    return w;
}

void push_item_flag(json::Value& flags, const Item& item, std::string_view code, std::string message)
{
    json::Value context = json::Value::object();
    context.set("itemId", item.number);
    flags.push(analysis_warning(code, std::move(message), std::move(context)));
}

// With 12 rows, 9 of them complete, and a minimum of 10, this gives SMALL_SAMPLE with n = 9 and
// INCOMPLETE_CASES with excluded = 3. The subtraction runs only when complete is below rows, so it
// cannot wrap. A missing alpha gives no warning.
json::Value test_warnings(size_t complete, size_t rows, uint64_t minimum_n, std::optional<double> alpha)
{
    json::Value out = json::Value::array();
    auto context = [](std::string_view key, size_t n) {
        json::Value c = json::Value::object();
        c.set(std::string(key), n);
        return c;
    };
    if (complete < minimum_n)
        out.push(analysis_warning("SMALL_SAMPLE", std::string(translate("analysis_warn_small")), context("n", complete)));
    if (complete < rows)
        out.push(analysis_warning("INCOMPLETE_CASES", std::string(translate("analysis_warn_incomplete")),
                                  context("excluded", rows - complete)));
    if (alpha && *alpha < 0)
        out.push(analysis_warning("ALPHA_NEGATIVE", std::string(translate("analysis_warn_alpha")), context("n", complete)));
    return out;
}

// Flags are pushed in a fixed order: missing and constant scores, p, item-rest correlation, then
// those of each option. A null p or rir raises no flag. `observed` must not exceed `rows`, because
// the difference is unsigned.
ItemJudgement judge_item(const AnalysisSettings& s, const Item& item, std::span<const ItemResponse* const> used,
                         std::span<const double> used_scores, size_t observed, size_t rows,
                         std::span<const RestRow> complete, std::optional<double> p, std::optional<double> rir)
{
    ItemJudgement j;
    if (used.empty())
        push_item_flag(j.flags, item, "NO_VALID_RESPONSES", std::string(translate("analysis_warn_no_scores")));
    const size_t missing = rows - observed;
    // missing > 0 implies rows > 0, so the division is defined, and a rate setting of 0 does not
    // flag an item without gaps. With 10 rows and 8 observed the rate is 0.20, which reaches the
    // default limit.
    if (missing > 0 && static_cast<double>(missing) / static_cast<double>(rows) >= s.missingRate)
        push_item_flag(j.flags, item, "HIGH_MISSING_RATE", std::string(translate("analysis_warn_missing")));
    if (used_scores.size() >= 2 && all_equal(used_scores))
        push_item_flag(j.flags, item, "CONSTANT_ITEM_SCORE", std::string(translate("analysis_warn_constant")));
    // The low limit is exclusive and the high one inclusive: with the defaults a p of 0.30 is not
    // flagged, a p of 0.90 is.
    if (p && *p < s.lowP)
        push_item_flag(j.flags, item, "VERY_LOW_P", std::string(translate("analysis_warn_low_p")));
    if (p && *p >= s.veryHighP)
        push_item_flag(j.flags, item, "VERY_HIGH_P", std::string(translate("analysis_warn_high_p")));
    if (rir && *rir < 0)
        push_item_flag(j.flags, item, "NEGATIVE_RIR", std::string(translate("analysis_warn_negative_rir")));
    else if (rir && *rir < s.lowRir)
        push_item_flag(j.flags, item, "LOW_RIR", std::string(translate("analysis_warn_low_rir")));
    if (!is_choice(item))
        return j;

    const bool single = item.kind == "single";
    // Parallel to item.options: counts[i] belongs to options[i].
    std::vector<uint64_t> counts(item.options.size(), 0);
    for (const ItemResponse* r : used) {
        auto chars = answer_chars(r->answer);
        if (chars.empty()) {
            ++j.no_selection;
            continue;
        }
        if (single && chars.size() > 1) {
            ++j.invalid;
            continue;
        }
        // The choices are collected first and counted only once the whole answer has passed. With
        // options A, B and C, the answer "AXB" is invalid at X and adds nothing for A; "AA" is
        // invalid as a duplicate.
        std::vector<size_t> chosen;
        bool bad = false;
        for (const AnswerChar& c : chars) {
            auto it = c.valid ? std::find(item.options.begin(), item.options.end(), c.text) : item.options.end();
            if (it == item.options.end()) {
                bad = true;
                break;
            }
            size_t index = static_cast<size_t>(it - item.options.begin());
            if (std::find(chosen.begin(), chosen.end(), index) != chosen.end()) {
                bad = true;
                break;
            }
            chosen.push_back(index);
        }
        if (bad) {
            ++j.invalid;
            continue;
        }
        for (size_t index : chosen)
            ++counts[index];
    }
    // A response raises at most one of the two counters, so this cannot go below zero. With 30
    // used, 2 blank and 1 invalid, 27 remain as the denominator of the selection rates.
    const uint64_t valid = used.size() - j.invalid - j.no_selection;

    // Rest scores of the complete rows whose answer is exactly this text;
    // only a single-choice answer names one option.
    auto choosers = [&](const std::string& text) {
        std::vector<double> out;
        if (single)
            for (const RestRow& row : complete)
                if (*row.answer == text)
                    out.push_back(row.rest);
        return out;
    };
    const bool keyed = !item.correct.empty();
    std::vector<double> key_group;
    // The rest scores behind all keyed options are pooled into one group. For a multiple-choice
    // item the group stays empty, which rules out POSSIBLE_KEY_ISSUE below.
    for (const std::string& c : item.correct) {
        auto rests = choosers(c);
        key_group.insert(key_group.end(), rests.begin(), rests.end());
    }
    // At least two pupils are required in each group, even when minimumN is set to 0 or 1.
    const size_t enough = std::max<uint64_t>(s.minimumN, 2);
    for (size_t i = 0; i < item.options.size(); ++i) {
        const std::string& option = item.options[i];
        const bool correct = std::find(item.correct.begin(), item.correct.end(), option) != item.correct.end();
        const std::vector<double> rests = choosers(option);
        // An option counts as unused only when the item has a key and enough valid answers; in a
        // small sample an unchosen option says little.
        if (!correct && keyed && counts[i] == 0 && valid >= s.minimumN) {
            json::Value context = json::Value::object();
            context.set("itemId", item.number);
            context.set("optionId", option);
            j.flags.push(analysis_warning("UNUSED_DISTRACTOR", replace_all(translate("analysis_warn_unused"), "%s", option),
                                          std::move(context)));
        }
        // Both groups must be large enough before their means are compared, and equal means raise
        // no flag. With means of 14.2 for the wrong option and 11.8 for the key, the option is
        // flagged.
        if (!correct && !key_group.empty() && rests.size() >= enough && key_group.size() >= enough &&
            mean_in_order(rests) > mean_in_order(key_group)) {
            json::Value context = json::Value::object();
            context.set("itemId", item.number);
            context.set("optionId", option);
            j.flags.push(analysis_warning("POSSIBLE_KEY_ISSUE", replace_all(translate("analysis_warn_key"), "%s", option),
                                          std::move(context)));
        }
        json::Value o = json::Value::object();
        o.set("count", counts[i]);
        // Null, not false, when the item has no key, since correctness is then unknown.
        o.set("isCorrect", keyed ? json::Value(correct) : json::Value());
        o.set("meanRestScore", rests.empty() ? json::Value() : json::Value(mean_in_order(rests)));
        o.set("nRestScore", rests.size());
        o.set("optionId", option);
        // For a multiple-choice item these rates can add up to more than 1, because one answer may
        // count for several options.
        o.set("selectionRate", valid == 0 ? json::Value()
                                          : json::Value(static_cast<double>(counts[i]) / static_cast<double>(valid)));
        j.distractors.push(std::move(o));
    }
    return j;
}

}  // namespace qm
