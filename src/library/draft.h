// The editable test: a Draft with its questions (Q), their "test.json" text
// form and the readers for it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace qm {

struct Q {
    uint32_t number = 1;
    std::string text;
    std::string kind = "single";
    std::map<std::string, std::string> options = {{"A", ""}, {"B", ""}};  // letter -> text
    std::vector<std::string> correct;
    double max_points = 1.0;
    std::string image_path;
    std::string source_text;
    std::string source_style = "text";
    std::string model_answer;
    uint32_t answer_lines = 5;
    std::string drawing_grid = "none";
    double drawing_width_mm = 160.0;
    double drawing_height_mm = 60.0;
    bool operator==(const Q&) const = default;
};

inline Q default_question() { return Q{}; }

struct Draft {
    std::string title;
    std::string exam_id;
    std::string subject;
    std::string level;
    std::string version_label;
    std::vector<Q> questions;
    std::map<std::string, std::string> assets;  // package file name -> bytes
    bool operator==(const Draft&) const = default;
};

// "test.json": {"title":…,"exam_id":…,"questions":[…]} compact.
std::string draft_to_json(const Draft& d);
Result<Draft> parse_draft(std::string_view text);
Result<Q> parse_question(std::string_view text);
// From a value built in memory (the JSON import); errors carry no position.
Result<Q> question_from_value(const json::Value& v);
// The question as the script sees it (an object with members sorted by name).
json::Value question_to_value(const Q& q);

}  // namespace qm
