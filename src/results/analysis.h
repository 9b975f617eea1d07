// The item analysis of one test: classical test statistics over all its
// attempts. Per item the usable scores, mean, standard deviation,
// difficulty p, item-total and item-rest correlations with their bands and
// the reasons a statistic is missing; per test the score summary, pass
// counts, Cronbach's alpha with its standard error of measurement, two
// ten-bin histograms and attainment per topic.
//
// Pure: everything comes from the arguments (and the interface language of
// the texts). Missing values are never zero: a statistic that cannot be
// computed is null, with a reason code and its text where one is known.
// The library side (reading the inputs, the document envelope) is in
// library/exam_analysis.h; the flags and distractors in analysis_flags.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "records/model.h"

namespace qm {

class Sha256;

struct AnalysisSettings {
    std::string missingDataPolicy;  // "complete_cases" or "available_cases"
    uint64_t minimumN = 10;         // sample size for warnings and distractor flags
    std::optional<double> passingThreshold;  // in points on the total
    double lowP = 0.30;
    double highP = 0.70;
    double veryHighP = 0.90;
    double lowRir = 0.20;
    double mediumRir = 0.30;
    double strongRir = 0.40;
    double missingRate = 0.20;
};

// One attempt: per item, in item order, the response or nothing when no
// final score exists.
using ResponseRow = std::vector<std::optional<ItemResponse>>;

// The analysis body: "calculation", "distribution", "engineVersion",
// "items", "pDistribution", "schemaVersion", "summary", "topics",
// "warnings", keys sorted. The first invalid input ends it with its
// translated message ("analysis_err_*") and no partial result.
Result<json::Value> analyze_items(const std::vector<Item>& items, const std::vector<ResponseRow>& rows,
                                  const AnalysisSettings& settings);

// ---- The pieces, exposed for their own tests ----------------------------------

// The mean, summed in list order (every mean of the analysis is this one).
double mean_in_order(std::span<const double> values);
// Mean summed in list order, then squared deviations over n - 1; nullopt
// below two values.
std::optional<double> sample_variance(std::span<const double> values);
// True when every value equals the first (also for none): this, not a
// computed variance of 0, says a list does not vary, since three scores of
// 0.1 have a computed variance of 2.9e-34.
bool all_equal(std::span<const double> values);
double median_of_sorted(std::span<const double> sorted, size_t n);
double cronbach_alpha(size_t items, double sum_item_variances, double total_variance);

enum class Criterion { Total, Rest };
// A Pearson correlation in [-1, 1], or the reason code why there is none.
struct Correlation {
    std::optional<double> r;
    std::string_view reason;  // "" when r is present
};
Correlation item_correlation(std::span<const double> item_scores, std::span<const double> criterion,
                             Criterion kind, size_t item_count);

// Ten bins over 0..maximum; a value at the maximum falls in the last bin,
// whose upper bound is included.
json::Value score_histogram(std::span<const double> values, double maximum);

std::string_view p_band(const AnalysisSettings& s, double p);
std::string_view rir_band(const AnalysisSettings& s, double rir);
// The text of "analysis_reason_" + code; nullopt for no code.
std::optional<std::string> reason_message(std::string_view code);

// The ten settings as a JSON object (passingThreshold null when absent).
json::Value analysis_settings_json(const AnalysisSettings& s);
// The same ten keys as compact JSON in declaration order, the form that
// enters the analysis id.
void write_analysis_settings_digest_form(std::string& out, const AnalysisSettings& s);
void hash_analysis_settings(const AnalysisSettings& s, Sha256& digest);

// A catalog text with every "%d" (or "%s") replaced by the value.
std::string analysis_text(std::string_view key, std::string_view placeholder, std::string_view value);

}  // namespace qm
