// The editable test: a Draft with its questions (Q), their "test.json" text
// form, the readers for it (from text and from values built in memory) and
// the question as the editor's script receives it.
//
// The readers accept any text for kind, source_style and drawing_grid; which
// values a draft may hold is decided by validate_draft (authoring/maker.h).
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

// The question a new question starts from, and whose values fill every
// member missing from a stored one. It does not pass validate_draft until
// its text and option texts are filled in.
inline Q default_question() { return Q{}; }

struct Draft {
    std::string title;
    std::string exam_id;
    std::string subject;        // from the package manifest, not in "test.json"
    std::string level;          // likewise
    std::string version_label;  // likewise
    std::vector<Q> questions;
    std::map<std::string, std::string> assets;  // package file name -> bytes
    bool operator==(const Draft&) const = default;
};

// "test.json": {"title":…,"exam_id":…,"questions":[…]} compact, each question
// with all fourteen members in declared order. Never fails; a float that is
// not finite is written as null (which the readers refuse).
std::string draft_to_json(const Draft& d);
// One question's object in that form.
std::string question_to_json(const Q& q);
void write_question_json(std::string& out, const Q& q);

// A Draft from the whole text: an object with title, exam_id and questions
// (all required, each once; others skipped) or the array of those three.
// subject, level, version_label and assets come back empty.
Result<Draft> parse_draft(std::string_view text);
// A Q from the whole text: an object (every member optional) or an array of
// up to fourteen values in declared order; missing fields take the values of
// default_question().
Result<Q> parse_question(std::string_view text);
// The same from a value built in memory (the JSON import); errors carry no
// position, and an array longer than fourteen fails with
// "invalid length N, expected fewer elements in array".
Result<Q> question_from_value(const json::Value& v);
// The question as the script sees it: an object with the fourteen members
// ordered by name ("answer_lines" first, "text" last), null for a float
// that is not finite.
json::Value question_to_value(const Q& q);

}  // namespace qm
