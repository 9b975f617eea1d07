// The results table of one administration: final points per pupil and
// question, totals, grades on the administration's scale, pass state and
// the mean grade. Computed anew on every request from rows the library
// reads (library/results_table.h); nothing here touches the library.
//
// Only final, valid scores count. A pupil gets a total, a grade and a pass
// state only when every question has one; a missing value stays missing
// (JSON null), never zero.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "results/grading.h"

namespace qm {

struct PupilResult {
    std::string id;
    std::string number;  // as snapshotted for the administration
    std::string name;
    std::vector<std::optional<double>> scores;  // one per question, in question order
    std::optional<double> total;
    std::optional<double> grade;  // rounded, as compute_grade gives it
    std::optional<bool> passed;
};

struct AdministrationResults {
    GradeScale scale;
    std::vector<std::pair<uint32_t, double>> questions;  // number, max points; ascending by number
    double maximum = 0;                                  // sum of the max points
    std::vector<PupilResult> pupils;
    uint64_t finished = 0;      // pupils with a grade
    std::optional<double> mean;  // of the unrounded grades of those pupils
};

// The questions of a model text: (number, max points) ascending by number.
// Empty when the text does not read as a Key, or when any number is 0 or
// repeated, or any maximum is negative or not finite: the model counts
// whole or not at all.
std::vector<std::pair<uint32_t, double>> results_questions(std::string_view model_text);

// Builds the table from the pupil rows as the library reads them: pupils in
// their final order, each followed by its final results.
class ResultsBuilder {
public:
    ResultsBuilder(GradeScale scale, std::vector<std::pair<uint32_t, double>> questions);

    // Starts the next pupil, with every score absent.
    void add_pupil(std::string id, std::string number, std::string name);
    // A final result of the current pupil. A question outside the model, or
    // points that are absent, negative, not finite or above the question's
    // maximum, leave the score absent.
    void add_result(std::optional<uint32_t> question, std::optional<double> points);
    // Totals, grades, pass states, the count of graded pupils and the mean.
    AdministrationResults finish() &&;

private:
    AdministrationResults r_;
    std::map<uint32_t, size_t> position_;
};

json::Value pupil_result_json(const PupilResult& p);
// {"finished","maximum","mean","pupils","questions","scale"}, keys sorted.
json::Value results_json(const AdministrationResults& r);

}  // namespace qm
