// The conversion instruction: the twelve catalog parts in every language
// around the import example, whose two sample texts follow the language and
// which stays valid JSON whatever a translation holds.
#include "shell/actions/instruction.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/i18n.h"
#include "core/json.h"
#include "shell/app_fixture.h"

namespace {

// The example as the import format describes it, written out here
// independently of the program's copy.
constexpr std::string_view described_example = R"json({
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

// Splits at each line feed without dropping anything: "a\n" gives "a" and "", and an empty text
// gives one empty string. The blank-line check further down depends on empty lines staying in the
// result.
std::vector<std::string> lines_of(std::string_view text)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t lf = text.find('\n', start);
        // On the last line lf is npos, so the count lf - start is far too large; substr cuts it
        // down to what remains.
        out.emplace_back(text.substr(start, lf - start));
        if (lf == std::string_view::npos)
            return out;
        start = lf + 1;
    }
}

class Instruction : public qmtest::AppTest {};

TEST_F(Instruction, InEveryLanguageTheExampleSitsUnderTheSchemaHeading)
{
    const std::vector<std::string> described = lines_of(described_example);
    // The raw string opens with "{" directly after its delimiter and closes with "}" directly
    // before it, so no empty line adds to the 53. The loop below indexes described with positions
    // of the example and needs this length.
    ASSERT_EQ(described.size(), 53u);
    for (const char* code : {"en", "nl", "de", "fr", "es", "it"}) {
        SCOPED_TRACE(code);
        // The language has to be set before the call, because the expected texts below are looked
        // up in the current language too and must come from the same catalog.
        qm::set_language(code);
        auto r = call({"instruction"});
        ASSERT_TRUE(r.ok());
        const std::string text = r->as_string();
        const std::vector<std::string> lines = lines_of(text);

        // The title part is whatever precedes the first blank line. Without a blank line the whole
        // text would be compared and the check would fail.
        EXPECT_EQ(text.substr(0, text.find("\n\n")), qm::translate_with("desk_prompt_title", {"\n"}));
        // One final line feed, after the source part.
        const std::string source = qm::translate_with("desk_prompt_source", {"\n"});
        ASSERT_GE(text.size(), source.size() + 1);
        // The tail is source.size() + 3 characters: two line feeds before the part and one after
        // it. A second line feed at the end would shift the tail and fail.
        EXPECT_EQ(text.substr(text.size() - source.size() - 3), "\n\n" + source + "\n");

        // The schema heading alone on its line, then the 53 example lines.
        auto heading = std::find(lines.begin(), lines.end(), std::string(qm::translate("desk_prompt_schema")));
        ASSERT_NE(heading, lines.end());
        // 54 is the heading plus the 53 example lines, so the half-open range heading + 1 to
        // heading + 54 copied next stays inside the vector.
        ASSERT_GE(lines.end() - heading, 54);
        std::vector<std::string> example(heading + 1, heading + 54);
        EXPECT_EQ(example.front(), "{");
        std::string joined;
        size_t differing = 0;
        for (size_t i = 0; i < example.size(); ++i) {
            // Puts a line feed before each line but the first, which restores the example as one
            // text for the parser below.
            joined += (i ? "\n" : "") + example[i];
            if (example[i] != described[i]) {
                ++differing;
                // Only the value changes: the key, indentation and comma stay.
                EXPECT_EQ(example[i].substr(0, described[i].find(": ") + 2),
                          described[i].substr(0, described[i].find(": ") + 2));
                EXPECT_EQ(example[i].back() == ',', described[i].back() == ',');
            }
        }
        EXPECT_EQ(*(heading + 54), "");  // a blank line before the validation part
        // The file name and the warning message are the two lines that may differ. It is an upper
        // bound because a translation equal to the described sample leaves its line unchanged.
        EXPECT_LE(differing, 2u);
        // Parsing proves that a translation holding quotes or backslashes was escaped; comparing
        // the parsed values then shows that the escaping gives back the catalog text.
        auto parsed = qm::json::parse(joined);
        ASSERT_TRUE(parsed.ok()) << parsed.error().text();
        EXPECT_EQ(parsed->find("assets")->items()[0].find("filename")->as_string(), qm::translate("desk_prompt_image"));
        EXPECT_EQ(parsed->find("warnings")->items()[0].find("message")->as_string(),
                  qm::translate("desk_prompt_warning"));
        EXPECT_EQ(parsed->find("warnings")->items()[0].find("code")->as_string(), "MISSING_ANSWER_KEY");

        // Every part in its order, separated by blank lines.
        size_t at = 0;
        // These nine parts, with the title, schema heading and source checked above, make up the
        // twelve.
        for (const char* key : {"desk_prompt_goal", "desk_prompt_privacy", "desk_prompt_rules", "desk_prompt_types",
                                "desk_prompt_missing", "desk_prompt_answers", "desk_prompt_rubric",
                                "desk_prompt_assets", "desk_prompt_validation"}) {
            const size_t found = text.find("\n\n" + qm::translate_with(key, {"\n"}) + "\n\n", at);
            EXPECT_NE(found, std::string::npos) << key;
            // Two neighbouring parts share one blank line, so the search resumes inside the blank
            // line before the part just found, not behind the one after it. For a missing part
            // npos + 1 wraps to 0, and the remaining keys are searched from the start.
            at = found + 1;
        }
    }
}

// Looks for Dutch headings and sample values in the English text, then for the two English sample
// lines with their exact indentation.
TEST_F(Instruction, EnglishCarriesNoDutch)
{
    qm::set_language("en");
    const std::string text = call({"instruction"})->as_string();
    for (const char* dutch : {"afbeelding", "Het juiste antwoord", "UITVOERSCHEMA", "BRONMATERIAAL", "DOEL",
                              "Schemaversie", "ALGEMENE REGELS", "VRAAGTYPEN"})
        EXPECT_EQ(text.find(dutch), std::string::npos) << dutch;
    EXPECT_NE(text.find(R"(      "filename": "image.png",)"), std::string::npos);
    // The line feed and closing brace are part of the search, so a comma added after this last
    // member would fail the test.
    EXPECT_NE(text.find("      \"message\": \"The correct answer could not be determined unambiguously from the "
                        "source.\"\n    }"),
              std::string::npos);
}

// Calls the line function directly with samples chosen for their escapes, independent of the
// catalogs and the dispatcher.
TEST(InstructionLine, OnlyTheTwoSampleValuesAreReplacedAsJsonStrings)
{
    struct Case {
        const char* line;
        const char* localized;
    };
    const char* image = "pic \"1\".png";
    const char* warning = "Say \"no\" \\ then\tstop";
    // The first ": " splits key from value. A line whose trimmed key is the quoted filename or
    // message gets a new value, and a comma follows if the old line ended in one. In the line with
    // "a": "b" everything after the first ": " is therefore replaced.
    const Case cases[] = {
        {R"(      "filename": "afbeelding.png",)", R"(      "filename": "pic \"1\".png",)"},
        {R"(      "message": "Het juiste antwoord")", R"(      "message": "Say \"no\" \\ then\tstop")"},
        {R"(  "message":"x")", R"(  "message":"x")"},               // no ": " at all
        {R"(  "message" : "x")", R"(  "message" : "Say \"no\" \\ then\tstop")"},  // the key is trimmed
        {R"(  "text": "string",)", R"(  "text": "string",)"},
        {R"(message: x)", R"(message: x)"},                         // not the quoted key
        {R"(  "filename": )", R"(  "filename": "pic \"1\".png")"},  // nothing after ": ": no comma
        {R"(  "filename": ,)", R"(  "filename": "pic \"1\".png",)"},
        {R"(  "filename": "a": "b")", R"(  "filename": "pic \"1\".png")"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qm::localize_prompt_line(c.line, image, warning), c.localized) << c.line;
}

}  // namespace
