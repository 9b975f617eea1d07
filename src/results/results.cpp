// The results table (see results.h).
#include "results/results.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "records/model.h"

namespace qm {

namespace {

json::Value optional_number(const std::optional<double>& v) { return v ? json::Value(*v) : json::Value(); }

}  // namespace

std::vector<std::pair<uint32_t, double>> results_questions(std::string_view model_text)
{
    auto key = parse_key(model_text);
    if (!key)
        return {};
    std::vector<std::pair<uint32_t, double>> out;
    for (const KeyQuestion& q : key->questions)
        out.emplace_back(q.number, q.max_points);
    // This order fixes the columns: the builder gives each pupil's scores the same positions.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::set<uint32_t> seen;
    // insert reports false for a number already seen, so a single repeat empties the whole list.
    for (const auto& [number, max_points] : out)
        if (number == 0 || !std::isfinite(max_points) || max_points < 0 || !seen.insert(number).second)
            return {};
    return out;
}

// Pupils and results are then added in turn, and finish comes last. Question numbers must be
// unique, as results_questions leaves them: a repeat would add to the maximum but keep a column
// that no result can reach, so nobody would finish.
ResultsBuilder::ResultsBuilder(GradeScale scale, std::vector<std::pair<uint32_t, double>> questions)
{
    r_.scale = std::move(scale);
    r_.questions = std::move(questions);
    for (size_t i = 0; i < r_.questions.size(); ++i) {
        position_.emplace(r_.questions[i].first, i);
        r_.maximum += r_.questions[i].second;
    }
}

void ResultsBuilder::add_pupil(std::string id, std::string number, std::string name)
{
    PupilResult p;
    p.id = std::move(id);
    p.number = std::move(number);
    p.name = std::move(name);
    // Every question gets its slot now, so add_result can index by position without growing the
    // list.
    p.scores.assign(r_.questions.size(), std::nullopt);
    r_.pupils.push_back(std::move(p));
}

void ResultsBuilder::add_result(std::optional<uint32_t> question, std::optional<double> points)
{
    if (r_.pupils.empty() || !question)
        return;
    auto it = position_.find(*question);
    if (it == position_.end())
        return;
    const double max_points = r_.questions[it->second].second;
    // A refused value leaves an earlier valid score in place; a later valid one replaces it.
    if (points && std::isfinite(*points) && *points >= 0 && *points <= max_points)
        r_.pupils.back().scores[it->second] = *points;
}

// Callable only on an rvalue, because the table is moved out and the builder is spent afterwards.
AdministrationResults ResultsBuilder::finish() &&
{
    double sum = 0;
    // Without this check a model with no questions would count every pupil as complete, with a
    // total of 0.
    if (!r_.questions.empty())
        for (PupilResult& p : r_.pupils) {
            // This tests presence, not value: a score of 0 counts as given.
            if (std::any_of(p.scores.begin(), p.scores.end(), [](const auto& s) { return !s; }))
                continue;
            double total = 0;
            // Scores are added in the same order as the maxima in the constructor, so full points
            // sum to exactly the maximum and reach the best grade.
            for (const auto& s : p.scores)
                total += *s;
            p.total = total;
            auto rounded = compute_grade(r_.scale, total, r_.maximum);
            auto exact = unrounded_grade(r_.scale, total, r_.maximum);
            // When all questions carry 0 points the maximum is 0 and no grade exists. The pupil
            // keeps the total but stays out of the count and the mean.
            if (!rounded || !exact)
                continue;
            p.grade = *rounded;
            // The rounded grade decides: 89 of 180 on NL is 5.45, which rounds to 5.5 and passes.
            p.passed = grade_passes(r_.scale, *rounded);
            ++r_.finished;
            sum += *exact;
        }
    // With nobody graded the mean stays absent instead of dividing by zero.
    if (r_.finished > 0)
        r_.mean = sum / static_cast<double>(r_.finished);
    return std::move(r_);
}

json::Value pupil_result_json(const PupilResult& p)
{
    json::Value v = json::Value::object();
    v.set("grade", optional_number(p.grade));
    v.set("id", p.id);
    v.set("name", p.name);
    v.set("number", p.number);
    v.set("passed", p.passed ? json::Value(*p.passed) : json::Value());
    json::Value scores = json::Value::array();
    for (const auto& s : p.scores)
        scores.push(optional_number(s));
    v.set("scores", std::move(scores));
    v.set("total", optional_number(p.total));
    return v;
}

json::Value results_json(const AdministrationResults& r)
{
    json::Value v = json::Value::object();
    v.set("finished", r.finished);
    v.set("maximum", r.maximum);
    v.set("mean", optional_number(r.mean));
    json::Value pupils = json::Value::array();
    for (const PupilResult& p : r.pupils)
        pupils.push(pupil_result_json(p));
    v.set("pupils", std::move(pupils));
    json::Value questions = json::Value::array();
    // Each question becomes a [number, max points] pair, and entry i belongs to entry i of every
    // pupil's scores.
    for (const auto& [number, max_points] : r.questions)
        questions.push(json::Value::array({json::Value(number), json::Value(max_points)}));
    v.set("questions", std::move(questions));
    v.set("scale", grade_scale_json(r.scale));
    return v;
}

}  // namespace qm
