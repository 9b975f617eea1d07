// The item analysis (see analysis.h). One pass gathers the complete rows
// and their totals; each item then takes its scores from those rows (for
// the correlations, alpha and topics) and from the rows its policy uses
// (for its mean and p).
#include "results/analysis.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "core/digest.h"
#include "core/i18n.h"
#include "core/numbers.h"
#include "core/text.h"
#include "results/analysis_flags.h"

namespace qm {

namespace {

// Computes item and test statistics from scored responses and returns them as one JSON object. The
// input is validated first, because the later steps index rows by item and divide by maximum
// points without checking again. The numeric helpers report a figure that cannot be computed as an
// empty optional, the correlations adding a reason code; these end up as null members with a code
// and a translated message beside them. The settings also have a separate text form with its own
// member order, used for hashing.
double sum(std::span<const double> v)
{
    double total = 0;
    for (double x : v)
        total += x;
    return total;
}

json::Value number_or_null(const std::optional<double>& v) { return v ? json::Value(*v) : json::Value(); }
// The dereference holds because reason_message returns nothing only for an empty code, which is
// handled first.
json::Value text_or_null(std::string_view code)
{
    return code.empty() ? json::Value() : json::Value(*reason_message(code));
}
json::Value code_or_null(std::string_view code) { return code.empty() ? json::Value() : json::Value(code); }

Error message_with_number(std::string_view key, uint32_t number)
{
    return Error(analysis_text(key, "%d", format_u64(number)));
}

// NaN fails both comparisons, so it counts as out of range.
bool in_unit_range(double v) { return v >= 0 && v <= 1; }

// The first broken rule decides the message. Items are checked before rows, so the score check can
// rely on finite, positive maximum points.
Status validate(const std::vector<Item>& items, const std::vector<ResponseRow>& rows, const AnalysisSettings& s,
                double max_total)
{
    if (items.empty())
        return message_error("analysis_err_no_items");
    std::set<uint32_t> numbers;
    for (const Item& item : items) {
        // insert reports false for a number already present, so zero and duplicates share one
        // error.
        if (item.number == 0 || !numbers.insert(item.number).second)
            return message_error("analysis_err_invalid_number");
        if (!std::isfinite(item.max_points) || item.max_points <= 0)
            return message_with_number("analysis_err_max", item.number);
        std::set<std::string> options;
        for (const std::string& o : item.options)
            if (!options.insert(o).second)
                return message_with_number("analysis_err_option", item.number);
    }
    const bool policy = s.missingDataPolicy == "complete_cases" || s.missingDataPolicy == "available_cases";
    // An absent threshold is valid; a present one must lie from 0 to the sum of all maximum
    // points, both ends included.
    const bool threshold = !s.passingThreshold || (*s.passingThreshold >= 0 && *s.passingThreshold <= max_total);
    if (!policy || s.minimumN == 0 || !threshold)
        return message_error("analysis_err_policy");
    for (double v : {s.lowP, s.highP, s.veryHighP, s.lowRir, s.mediumRir, s.strongRir, s.missingRate})
        if (!in_unit_range(v))
            return message_error("analysis_err_limits");
    // Strictly rising limits are what let p_band and rir_band test them one after another and
    // still give each band some room.
    if (!(s.lowP < s.highP && s.highP < s.veryHighP) || !(s.lowRir < s.mediumRir && s.mediumRir < s.strongRir))
        return message_error("analysis_err_limits");
    for (const ResponseRow& row : rows) {
        if (row.size() != items.size())
            return message_error("analysis_err_input");
        // The range test is negated as a whole so that a NaN score is refused too. A missing
        // response is skipped here and left to the missing data policy.
        for (size_t j = 0; j < items.size(); ++j)
            if (row[j] && !(row[j]->score >= 0 && row[j]->score <= items[j].max_points))
                return message_with_number("analysis_err_score", items[j].number);
    }
    return ok();
}

// [score, count] pairs of the sorted scores, equal neighbours together.
json::Value score_distribution(std::vector<double> scores)
{
    std::sort(scores.begin(), scores.end());
    json::Value out = json::Value::array();
    // The scores 1, 0, 1 sort to 0, 1, 1 and give [0,1] and [1,2]. The inner loop first compares a
    // score with itself, so i moves on each time as long as no score is NaN, which validate
    // ensures.
    for (size_t i = 0; i < scores.size();) {
        size_t k = i;
        while (k < scores.size() && scores[k] == scores[i])
            ++k;
        out.push(json::Value::array({json::Value(scores[i]), json::Value(k - i)}));
        i = k;
    }
    return out;
}

// Sums for one topic over the complete rows; items counts the topic's items, not its students.
struct TopicSums {
    double earned = 0;
    double possible = 0;
    size_t items = 0;
};

}  // namespace

// An empty span would give 0/0, which is NaN, so callers check the size first. Floating-point
// addition depends on order, so the same values in another order may differ in the last digits.
double mean_in_order(std::span<const double> values) { return sum(values) / static_cast<double>(values.size()); }

// Divides by n - 1, so fewer than two values have no result. For 1, 2, 3 the mean is 2, the
// squares sum to 2 and the variance is 1.
std::optional<double> sample_variance(std::span<const double> values)
{
    if (values.size() < 2)
        return std::nullopt;
    const double m = mean_in_order(values);
    double squares = 0;
    for (double v : values)
        squares += (v - m) * (v - m);
    return squares / static_cast<double>(values.size() - 1);
}

// An empty span counts as equal; front() is then not reached, because the predicate does not run.
bool all_equal(std::span<const double> values)
{
    return std::all_of(values.begin(), values.end(), [&](double v) { return v == values.front(); });
}

// Needs n to be the size of the sorted values and above 0. With n = 4 it averages indexes 1 and 2;
// with n = 3 both indexes are 1, the middle value.
double median_of_sorted(std::span<const double> sorted, size_t n)
{
    return (sorted[(n - 1) / 2] + sorted[n / 2]) * 0.5;
}

// The caller must ensure at least two items and a total variance other than 0, as both lead to
// divisors. Two items with variances summing to 1 and a total variance of 1.6 give 2 * (1 - 0.625)
// = 0.75. The result can be negative.
double cronbach_alpha(size_t items, double sum_item_variances, double total_variance)
{
    const double k = static_cast<double>(items);
    return k / (k - 1) * (1 - sum_item_variances / total_variance);
}

// Pearson correlation of x and y, which must be paired by index and equally long. Either r is set
// and the reason is empty, or r is absent and the reason names the first check that failed. For x
// = 0, 1, 1 and y = 1, 2, 3 the covariance is 0.5, the variances are 1/3 and 1, and r is about
// 0.866.
Correlation item_correlation(std::span<const double> x, std::span<const double> y, Criterion kind,
                             size_t item_count)
{
    if (item_count < 2)
        return {std::nullopt, "INSUFFICIENT_ITEMS"};
    const size_t n = x.size();
    if (n < 3)
        return {std::nullopt, "INSUFFICIENT_N"};
    // A variance that underflows to 0 for values that differ would make the
    // quotient meaningless; it counts as no variation as well.
    const double var_x = *sample_variance(x);
    // Comparing the values themselves catches what the variance can miss: the mean of three scores
    // of 0.1 is rounded slightly off 0.1, which leaves a tiny variance above 0.
    if (all_equal(x) || var_x == 0)
        return {std::nullopt, "CONSTANT_ITEM_SCORE"};
    const auto var_y = sample_variance(y);
    // The criterion changes only the reason code, not the calculation.
    if (var_y && (all_equal(y) || *var_y == 0))
        return {std::nullopt, kind == Criterion::Total ? "ZERO_TOTAL_VARIANCE" : "ZERO_REST_VARIANCE"};
    const double mx = mean_in_order(x), my = mean_in_order(y);
    double products = 0;
    for (size_t i = 0; i < n; ++i)
        products += (y[i] - my) * (x[i] - mx);
    const double r = (products / static_cast<double>(n - 1)) / std::sqrt(var_x * *var_y);
    // Rounding can carry a perfect correlation just past 1 or -1, hence the clamp.
    return {std::clamp(r, -1.0, 1.0), ""};
}

// Ten equal bins from 0 to maximum, which must be above 0. With a maximum of 20, the value 13
// gives 6.5 and falls in bin 6, which runs from 12 to 14.
json::Value score_histogram(std::span<const double> values, double maximum)
{
    uint64_t counts[10] = {};
    for (double v : values) {
        const double at = std::floor(v / maximum * 10);
        // The maximum itself gives 10 and is put in the last bin, which is why only that bin is
        // marked upperInclusive. The negated test sends NaN to bin 0 before the cast, which would
        // be undefined for it.
        size_t bin = !(at >= 0) ? 0 : at > 9 ? 9 : static_cast<size_t>(at);
        ++counts[bin];
    }
    json::Value bins = json::Value::array();
    for (size_t i = 0; i < 10; ++i) {
        json::Value b = json::Value::object();
        b.set("count", counts[i]);
        b.set("lower", static_cast<double>(i) * maximum / 10);
        b.set("upper", static_cast<double>(i + 1) * maximum / 10);
        b.set("upperInclusive", i == 9);
        bins.push(std::move(b));
    }
    return bins;
}

// A value equal to a limit belongs to the band above it: with lowP at 0.3, a p of exactly 0.3 is
// medium.
std::string_view p_band(const AnalysisSettings& s, double p)
{
    if (p < s.lowP)
        return translate("analysis_band_difficult");
    if (p < s.highP)
        return translate("analysis_band_medium");
    if (p < s.veryHighP)
        return translate("analysis_band_easy");
    return translate("analysis_band_very_easy");
}

// Negative values are taken out first, so the weak band starts at 0 and ends just below lowRir.
std::string_view rir_band(const AnalysisSettings& s, double rir)
{
    if (rir < 0)
        return translate("analysis_band_negative");
    if (rir < s.lowRir)
        return translate("analysis_band_weak");
    if (rir < s.mediumRir)
        return translate("analysis_band_modest");
    if (rir < s.strongRir)
        return translate("analysis_band_fair");
    return translate("analysis_band_strong");
}

// Each reason code used in this analysis needs an entry in the table; a code without one ends in
// fault, not in an empty message.
std::optional<std::string> reason_message(std::string_view code)
{
    if (code.empty())
        return std::nullopt;
    static constexpr std::pair<std::string_view, std::string_view> keys[] = {
        {"INSUFFICIENT_N", "analysis_reason_INSUFFICIENT_N"},
        {"INSUFFICIENT_ITEMS", "analysis_reason_INSUFFICIENT_ITEMS"},
        {"CONSTANT_ITEM_SCORE", "analysis_reason_CONSTANT_ITEM_SCORE"},
        {"ZERO_TOTAL_VARIANCE", "analysis_reason_ZERO_TOTAL_VARIANCE"},
        {"ZERO_REST_VARIANCE", "analysis_reason_ZERO_REST_VARIANCE"},
        {"NO_VALID_RESPONSES", "analysis_reason_NO_VALID_RESPONSES"},
    };
    for (const auto& [known, key] : keys)
        if (code == known)
            return std::string(translate(key));
    fault("unknown analysis reason code " + std::string(code));
}

// The placeholder is replaced as plain text, not by printf rules, so the value must already be
// formatted.
std::string analysis_text(std::string_view key, std::string_view placeholder, std::string_view value)
{
    return replace_all(translate(key), placeholder, value);
}

json::Value analysis_settings_json(const AnalysisSettings& s)
{
    json::Value v = json::Value::object();
    v.set("highP", s.highP);
    v.set("lowP", s.lowP);
    v.set("lowRir", s.lowRir);
    v.set("mediumRir", s.mediumRir);
    v.set("minimumN", s.minimumN);
    v.set("missingDataPolicy", s.missingDataPolicy);
    v.set("missingRate", s.missingRate);
    v.set("passingThreshold", number_or_null(s.passingThreshold));
    v.set("strongRir", s.strongRir);
    v.set("veryHighP", s.veryHighP);
    return v;
}

// The member order here is fixed and differs from analysis_settings_json. Changing the order, a
// key or the number format changes the hash of the same settings.
void write_analysis_settings_digest_form(std::string& out, const AnalysisSettings& s)
{
    out += "{\"missingDataPolicy\":";
    json::write_string(out, s.missingDataPolicy);
    out += ",\"minimumN\":";
    json::write_uint(out, s.minimumN);
    out += ",\"passingThreshold\":";
    if (s.passingThreshold)
        json::write_float(out, *s.passingThreshold);
    else
        out += "null";
    const std::pair<const char*, double> rest[] = {
        {"lowP", s.lowP},     {"highP", s.highP},         {"veryHighP", s.veryHighP}, {"lowRir", s.lowRir},
        {"mediumRir", s.mediumRir}, {"strongRir", s.strongRir}, {"missingRate", s.missingRate},
    };
    for (const auto& [key, value] : rest) {
        out += ",\"";
        out += key;
        out += "\":";
        json::write_float(out, value);
    }
    out += '}';
}

// Only adds the text to the running digest, so the caller can hash more before or after it.
void hash_analysis_settings(const AnalysisSettings& s, Sha256& digest)
{
    std::string text;
    write_analysis_settings_digest_form(text, s);
    digest.update(text);
}

// Fails only through validate. An empty list of rows is accepted: the counts are then 0, and
// means, correlations and alpha are null with their reasons where they have one.
Result<json::Value> analyze_items(const std::vector<Item>& items, const std::vector<ResponseRow>& rows,
                                  const AnalysisSettings& settings)
{
    double max_total = 0;
    for (const Item& item : items)
        max_total += item.max_points;
    // The sum of maximum points has to be ready before this call, since it bounds the passing
    // threshold.
    QM_TRY(validate(items, rows, settings, max_total));

    const size_t k = items.size();
    const size_t R = rows.size();
    const bool available = settings.missingDataPolicy == "available_cases";

    std::vector<size_t> complete;
    std::vector<double> totals;
    for (size_t i = 0; i < R; ++i) {
        // One missing response leaves the whole row out. The two vectors grow together, so
        // totals[c] always belongs to rows[complete[c]].
        if (!std::all_of(rows[i].begin(), rows[i].end(), [](const auto& r) { return r.has_value(); }))
            continue;
        double total = 0;
        for (const auto& r : rows[i])
            total += r->score;
        complete.push_back(i);
        totals.push_back(total);
    }
    const size_t nC = complete.size();
    // Sorting works on a copy because totals must stay in row order to pair with each item's
    // scores in the correlations.
    std::vector<double> sorted = totals;
    std::sort(sorted.begin(), sorted.end());
    const auto total_variance = sample_variance(totals);

    // Alpha and its reason.
    std::optional<double> alpha;
    std::string_view alpha_reason;
    // The reason is settled before the loop, but alpha itself has to wait for the item variances.
    // Testing nC first guarantees that total_variance holds a value when it is read.
    if (k < 2)
        alpha_reason = "INSUFFICIENT_ITEMS";
    else if (nC < 2)
        alpha_reason = "INSUFFICIENT_N";
    else if (all_equal(totals) || *total_variance == 0)
        alpha_reason = "ZERO_TOTAL_VARIANCE";

    json::Value item_list = json::Value::array();
    std::vector<double> p_values;
    std::map<std::string, TopicSums> topics;
    double sum_item_variances = 0;
    // These buffers are shared by all items: the ones sized nC are overwritten in full for each
    // item, and the used lists are cleared.
    std::vector<double> item_scores(nC), rest_scores(nC), used_scores;
    std::vector<const ItemResponse*> used;
    std::vector<RestRow> rest_rows(nC);
    for (size_t j = 0; j < k; ++j) {
        const Item& item = items[j];
        size_t observed = 0;
        used.clear();
        used_scores.clear();
        for (size_t i = 0; i < R; ++i) {
            const auto& r = rows[i][j];
            if (!r)
                continue;
            ++observed;
            // Under available_cases an item uses each row that has a response to it. With 10 rows,
            // 8 responses to the item and 6 complete rows, its mean rests on 8 scores and its
            // correlations on 6.
            if (available) {
                used.push_back(&*r);
                used_scores.push_back(r->score);
            }
        }
        for (size_t c = 0; c < nC; ++c) {
            const ItemResponse& r = *rows[complete[c]][j];
            item_scores[c] = r.score;
            // Taking the item's own score out of the total keeps it from correlating with itself:
            // a total of 7 with a score of 2 leaves 5.
            rest_scores[c] = totals[c] - r.score;
            // Holds a pointer to the answer inside the caller's rows, not a copy, so the rows must
            // stay in place while rest_rows is in use.
            rest_rows[c] = {&r.answer, rest_scores[c]};
            if (!available) {
                used.push_back(&r);
                used_scores.push_back(r.score);
            }
        }
        // Taken from the complete rows under either policy, because alpha compares this sum with
        // the variance of those same rows' totals.
        if (nC >= 2)
            sum_item_variances += *sample_variance(item_scores);

        const size_t n_used = used.size();
        std::optional<double> item_mean, p;
        if (n_used > 0) {
            item_mean = mean_in_order(used_scores);
            // p is the mean as a share of the maximum, so a mean of 1.5 out of 2 points gives
            // 0.75. Items without used responses add nothing to p_values and so are absent from
            // the p histogram.
            p = *item_mean / item.max_points;
            p_values.push_back(*p);
        }
        // This covers the used scores and feeds only the standard deviation; under available_cases
        // it can differ from the variance that went into alpha.
        const auto item_variance = sample_variance(used_scores);
        const Correlation rit = item_correlation(item_scores, totals, Criterion::Total, k);
        const Correlation rir = item_correlation(item_scores, rest_scores, Criterion::Rest, k);
        const std::string_view p_reason = n_used == 0 ? "NO_VALID_RESPONSES" : "";
        ItemJudgement judged =
            judge_item(settings, item, used, used_scores, observed, R, rest_rows, p, rir.r);

        // Items without a topic are left out of the topic list. Possible points count complete
        // rows only, so 6 such rows and a 2-point item add 12.
        if (!item.topic.empty()) {
            TopicSums& t = topics[item.topic];
            t.earned += sum(item_scores);
            t.possible += static_cast<double>(nC) * item.max_points;
            ++t.items;
        }

        // The set drops repeats and orders the codes by their bytes, so INSUFFICIENT_N from both
        // correlations is listed once.
        std::set<std::string_view> codes;
        for (std::string_view c : {rit.reason, rir.reason, p_reason})
            if (!c.empty())
                codes.insert(c);
        json::Value code_list = json::Value::array();
        for (std::string_view c : codes)
            code_list.push(c);
        json::Value correct = json::Value::array();
        for (const std::string& c : item.correct)
            correct.push(c);

        json::Value o = json::Value::object();
        o.set("correct", std::move(correct));
        o.set("distractors", std::move(judged.distractors));
        o.set("flags", std::move(judged.flags));
        o.set("invalidChoiceCount", judged.invalid);
        o.set("itemId", item.number);
        o.set("label", item.label);
        o.set("maxScore", item.max_points);
        o.set("meanScore", number_or_null(item_mean));
        o.set("modelAnswer", item.model_answer);
        o.set("nForCorrelation", nC);
        // Counted over all rows, so under complete_cases it is not the same as the rows left
        // unused.
        o.set("nMissing", R - observed);
        o.set("nObserved", observed);
        o.set("nUsed", n_used);
        o.set("noSelectionCount", judged.no_selection);
        o.set("pLabel", p ? json::Value(p_band(settings, *p)) : json::Value());
        o.set("pReason", text_or_null(p_reason));
        o.set("pReasonCode", code_or_null(p_reason));
        o.set("pValue", number_or_null(p));
        o.set("position", item.number);
        o.set("reasonCodes", std::move(code_list));
        o.set("rir", number_or_null(rir.r));
        o.set("rirLabel", rir.r ? json::Value(rir_band(settings, *rir.r)) : json::Value());
        o.set("rirReason", text_or_null(rir.reason));
        o.set("rirReasonCode", code_or_null(rir.reason));
        o.set("rit", number_or_null(rit.r));
        o.set("ritReason", text_or_null(rit.reason));
        o.set("ritReasonCode", code_or_null(rit.reason));
        o.set("scoreDistribution", score_distribution(used_scores));
        o.set("scoreStdDev", item_variance ? json::Value(std::sqrt(*item_variance)) : json::Value());
        o.set("topic", item.topic);
        o.set("type", item.kind);
        item_list.push(std::move(o));
    }
    // An empty reason means there are at least two items and a total variance other than 0, as
    // cronbach_alpha requires, and the loop has now finished the sum.
    if (alpha_reason.empty())
        alpha = cronbach_alpha(k, sum_item_variances, *total_variance);

    json::Value summary = json::Value::object();
    std::optional<double> mean_score, pass_rate;
    if (nC > 0)
        mean_score = mean_in_order(totals);
    std::optional<size_t> pass_count;
    if (settings.passingThreshold) {
        // A total equal to the threshold passes. With a threshold but no complete rows the count
        // is 0, while the rate stays null to avoid dividing by 0.
        pass_count = static_cast<size_t>(
            std::count_if(totals.begin(), totals.end(), [&](double t) { return t >= *settings.passingThreshold; }));
        if (nC > 0)
            pass_rate = static_cast<double>(*pass_count) / static_cast<double>(nC);
    }
    summary.set("alphaReason", text_or_null(alpha_reason));
    summary.set("alphaReasonCode", code_or_null(alpha_reason));
    summary.set("cronbachAlpha", number_or_null(alpha));
    summary.set("failCount", pass_count ? json::Value(nC - *pass_count) : json::Value());
    summary.set("maxScoreObserved", nC ? json::Value(sorted.back()) : json::Value());
    summary.set("maxTotalScore", max_total);
    summary.set("meanPercent", mean_score ? json::Value(*mean_score * 100 / max_total) : json::Value());
    summary.set("meanScore", number_or_null(mean_score));
    summary.set("medianScore", nC ? json::Value(median_of_sorted(sorted, nC)) : json::Value());
    summary.set("minScore", nC ? json::Value(sorted.front()) : json::Value());
    summary.set("nCompleteCases", nC);
    summary.set("nExcluded", R - nC);
    summary.set("nItems", k);
    summary.set("nStudents", R);
    summary.set("passCount", pass_count ? json::Value(*pass_count) : json::Value());
    summary.set("passRate", number_or_null(pass_rate));
    summary.set("passingThreshold", number_or_null(settings.passingThreshold));
    summary.set("sampleStdDev", total_variance ? json::Value(std::sqrt(*total_variance)) : json::Value());
    // Limited to alpha from 0 to 1, which also keeps the root's argument from going negative. An
    // alpha of 0.75 and a variance of 4 give 1.
    summary.set("sem", alpha && *alpha >= 0 && *alpha <= 1 ? json::Value(std::sqrt((1 - *alpha) * *total_variance))
                                                          : json::Value());

    json::Value calculation = json::Value::object();
    json::Value ids = json::Value::array();
    for (const Item& item : items)
        ids.push(item.number);
    calculation.set("analyzedItemIds", std::move(ids));
    calculation.set("correlationMethod", "pearson");
    calculation.set("missingDataPolicy", settings.missingDataPolicy);
    calculation.set("settings", analysis_settings_json(settings));
    calculation.set("statusPolicy", translate("analysis_status_policy"));
    calculation.set("varianceConvention", "sample_ddof_1");

    json::Value distribution = json::Value::object();
    distribution.set("bins", score_histogram(totals, max_total));
    distribution.set("type", "histogram");

    json::Value topic_list = json::Value::array();
    // The map yields topics in the byte order of their names. Without complete rows the possible
    // points are 0 and the percentage is null; 9 of 12 points give 75.
    for (const auto& [name, t] : topics) {
        json::Value o = json::Value::object();
        o.set("attainmentPercent", t.possible > 0 ? json::Value(t.earned * 100 / t.possible) : json::Value());
        o.set("earnedPoints", t.earned);
        o.set("itemCount", t.items);
        o.set("nStudents", nC);
        o.set("possiblePoints", t.possible);
        o.set("topic", name);
        topic_list.push(std::move(o));
    }

    json::Value body = json::Value::object();
    body.set("calculation", std::move(calculation));
    body.set("distribution", std::move(distribution));
    body.set("engineVersion", "1.0");
    body.set("items", std::move(item_list));
    // p is already a share of the maximum, so its bins span 0 to 1 and count items, whereas the
    // other histogram counts students.
    body.set("pDistribution", score_histogram(p_values, 1.0));
    body.set("schemaVersion", "1.0");
    body.set("summary", std::move(summary));
    body.set("topics", std::move(topic_list));
    body.set("warnings", test_warnings(nC, R, settings.minimumN, alpha));
    // Must come after the last set, so that the order in which members were added above has no
    // effect on the body's key order.
    body.sort_keys();
    return body;
}

}  // namespace qm
