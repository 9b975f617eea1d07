// The conversion instruction's subcommand of `qm`: the prose comes from the
// catalog in the current language; only the import example is carried here,
// so its keys, numbers and codes are the same in every language.
#include "shell/actions/instruction.h"

#include "core/i18n.h"
#include "core/json.h"
#include "core/text.h"
#include "shell/tk_actions.h"

namespace qm {

namespace {

// The example of the import format: 53 lines, no line feed at the end. Its
// two sample texts are Dutch; localize_prompt_line replaces them.
constexpr std::string_view example = R"json({
  "schema_version": "1.0",
  "test": {
    "title": "string",
    "subject": "string",
    "level": "string",
    "version_label": "string",
    "instructions": "string",
    "questions": [
      {
        "number": 1,
        "type": "single",
        "text": "string",
        "points": 1,
        "answer_lines": 5,
        "drawing_grid": "none",
        "drawing_width_mm": 170,
        "drawing_height_mm": 100,
        "asset_ids": [],
        "options": [
          {
            "id": "A",
            "text": "string"
          }
        ],
        "correct_answers": ["A"],
        "model_answer": "",
        "rubric": [
          {
            "description": "string",
            "points": 1
          }
        ]
      }
    ]
  },
  "assets": [
    {
      "id": "img_001",
      "filename": "afbeelding.png",
      "description": "string",
      "source_reference": "string",
      "missing": false
    }
  ],
  "warnings": [
    {
      "code": "MISSING_ANSWER_KEY",
      "question_number": 3,
      "message": "Het juiste antwoord was niet ondubbelzinnig uit de bron af te leiden."
    }
  ]
})json";

}  // namespace

// Cuts the line after its first ": " and puts a new value behind the untouched front part, so
// indentation and key survive. With the image text "image.png", the line `"filename":
// "afbeelding.png",` becomes `"filename": "image.png",`.
std::string localize_prompt_line(std::string_view line, std::string_view image_text, std::string_view warning_text)
{
    // A separator is a colon with a space. Lines holding just a bracket or brace have none and go
    // back unchanged; a line such as `"questions": [` has one, but falls out at the key test
    // below.
    const size_t colon = line.find(": ");
    if (colon == std::string_view::npos)
        return std::string(line);
    // The trim removes the indentation but not the quotes, which is why the keys are compared with
    // their quotes included.
    const std::string_view key = trim(line.substr(0, colon));
    std::string_view value;
    if (key == "\"message\"")
        value = warning_text;
    else if (key == "\"filename\"")
        value = image_text;
    else
        return std::string(line);
    std::string out(line.substr(0, colon + 2));
    json::write_string(out, value);
    // In the example "filename" is followed by other members and "message" is the last of its
    // object, so the comma has to follow the original line for the result to stay valid JSON.
    if (line.size() > colon + 2 && line.back() == ',')
        out += ',';
    return out;
}

std::string conversion_instruction()
{
    const std::string_view image = translate("desk_prompt_image");
    const std::string_view warning = translate("desk_prompt_warning");
    std::string localized;
    // Walks the example line by line; `rest` is the part not yet handled. On the last line `lf` is
    // npos, and the substr then takes all that is left.
    std::string_view rest = example;
    for (bool first = true;; first = false) {
        const size_t lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        // Drops the carriage return of a CRLF pair, so the joined text has plain line feeds.
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // The line feed goes before each line but the first, so the result ends without one, just
        // as the example does.
        if (!first)
            localized += '\n';
        localized += localize_prompt_line(line, image, warning);
        // This exit must come before the remove_prefix: npos + 1 wraps to 0, nothing would be
        // removed and the last line would repeat forever.
        if (lf == std::string_view::npos)
            break;
        rest.remove_prefix(lf + 1);
    }

    // The one argument of the translate_with texts is a line feed. The schema heading is fetched
    // without it and gets its line feed here in the code.
    const std::vector<std::string> lf{"\n"};
    // The array order is the order of the sections in the finished text; the localized example
    // stands directly under the schema heading.
    const std::string parts[] = {
        translate_with("desk_prompt_title", lf),
        translate_with("desk_prompt_goal", lf),
        translate_with("desk_prompt_privacy", lf),
        translate_with("desk_prompt_rules", lf),
        translate_with("desk_prompt_types", lf),
        translate_with("desk_prompt_missing", lf),
        translate_with("desk_prompt_answers", lf),
        translate_with("desk_prompt_rubric", lf),
        translate_with("desk_prompt_assets", lf),
        std::string(translate("desk_prompt_schema")) + "\n" + localized,
        translate_with("desk_prompt_validation", lf),
        translate_with("desk_prompt_source", lf),
    };
    // The first part is taken outside the loop so that the blank lines fall only between parts:
    // twelve parts, eleven separators.
    std::string out = parts[0];
    for (size_t i = 1; i < std::size(parts); ++i)
        out += "\n\n" + parts[i];
    out += '\n';
    return out;
}

namespace {

// instruction
Result<json::Value> instruction_action(AppState&, Args) { return json::Value(conversion_instruction()); }

}  // namespace

void bind_instruction_actions(HandlerTable& table) { table.bind("instruction", instruction_action); }

}  // namespace qm
