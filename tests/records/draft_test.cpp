// The "test.json" form of a Draft: golden bytes, round trips, the object and
// array forms, defaults from the default question, the value reader used by
// the import, and the question as the script sees it.
#include "records/draft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using qm::Draft;
using qm::Q;

namespace {

// Turns a result into one string, so a single EXPECT_EQ covers both outcomes: an input that is
// unexpectedly accepted shows up as "ok" beside the expected error text. The error is only asked
// for when the result has failed.
template <class T>
std::string err(const qm::Result<T>& r)
{
    return r.ok() ? "ok" : r.error().text();
}

// The member order here is the order of the stored form, with number first. The script's view of
// the same question sorts its members by name, so its expected text further down differs although
// the values are the same.
constexpr const char* default_q_text =
    R"({"number":1,"text":"","kind":"single","options":{"A":"","B":""},"correct":[],"max_points":1.0,)"
    R"("image_path":"","source_text":"","source_style":"text","model_answer":"","answer_lines":5,)"
    R"("drawing_grid":"none","drawing_width_mm":160.0,"drawing_height_mm":60.0})";

// Values picked for the edges of the text form: a quote, a tab and UTF-8 in the title, options
// entered out of order, an empty options object, the largest 32-bit number, and floats that need
// an exponent or a sign.
Draft rich_draft()
{
    Draft d;
    d.title = "Aardrijkskunde \"H3\"\twk\xc3\xa9";
    d.exam_id = "0123456789abcdef";
    Q a = qm::default_question();
    a.text = "Hoofdstad?\nKies.";
    a.options = {{"C", "Parijs"}, {"A", "Berlijn"}, {"B", "Rome"}};
    a.correct = {"C"};
    a.max_points = 0.5;
    a.image_path = "assets/x.png";
    Q b = qm::default_question();
    b.number = 511;
    b.kind = "drawing";
    b.options.clear();
    b.max_points = 1e16;
    b.source_text = "int main() {}";
    b.source_style = "code";
    b.model_answer = "\x01";
    // The largest value an unsigned 32-bit field can hold. One more, 4294967296, is refused by the
    // reader, as the failure table shows for the question number.
    b.answer_lines = 4294967295u;
    b.drawing_grid = "5mm";
    b.drawing_width_mm = 1.5e-6;
    // For doubles -0.0 == 0.0 holds, so a lost sign can only be noticed in the written text, not
    // by comparing the numbers.
    b.drawing_height_mm = -0.0;
    d.questions = {a, b};
    return d;
}

}  // namespace

TEST(DraftText, DefaultQuestionGoldenText)
{
    Draft d;
    d.title = "T";
    d.exam_id = "e";
    // These members, the version label and the asset live only in memory. They get non-empty
    // values so that the exact comparison below fails as soon as one of them reaches the text.
    d.subject = "never written";
    d.level = "never written";
    d.version_label = "7";
    d.assets["assets/a.png"] = "bytes";
    d.questions = {qm::default_question()};
    EXPECT_EQ(qm::draft_to_json(d), std::string(R"({"title":"T","exam_id":"e","questions":[)") + default_q_text + "]}");
    EXPECT_EQ(qm::question_to_json(qm::default_question()), default_q_text);
}

TEST(DraftText, OptionsInLetterOrderAndFloatForms)
{
    std::string text = qm::draft_to_json(rich_draft());
    // The options were entered as C, A, B and come out as A, B, C, each letter still with its own
    // text. The bytes therefore do not depend on the order of entry.
    EXPECT_NE(text.find(R"("options":{"A":"Berlijn","B":"Rome","C":"Parijs"})"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("max_points":1e+16)"), std::string::npos);
    EXPECT_NE(text.find(R"("drawing_width_mm":1.5e-6,"drawing_height_mm":-0.0)"), std::string::npos);
    EXPECT_NE(text.find(R"("model_answer":"\u0001")"), std::string::npos);

    Q q = qm::default_question();
    // JSON has no form for NaN, so the writer puts null. The reader does not take null for
    // max_points, so such a question can be written but its text is refused on reading.
    q.max_points = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE(qm::question_to_json(q).find(R"("max_points":null)"), std::string::npos);
}

TEST(DraftText, WriteReadWriteGivesTheSameBytes)
{
    Draft empty;
    for (const Draft& d : {rich_draft(), empty}) {
        std::string once = qm::draft_to_json(d);
        auto back = qm::parse_draft(once);
        ASSERT_TRUE(back.ok()) << err(back);
        // Only the questions are compared as values. Title and exam_id are covered by the byte
        // comparison on the next line, which would also show a change in float form or member
        // order.
        EXPECT_EQ(back->questions, d.questions);
        EXPECT_EQ(qm::draft_to_json(*back), once);
    }
}

TEST(DraftReader, AcceptedForms)
{
    // Members in another order, an extra member of any value, blanks.
    auto d = qm::parse_draft(
        "{ \"questions\" : [ {\"number\":3}, [7,\"Tekst\"], {} ],\n \"extra\":{\"a\":[null]}, \"exam_id\":\"e\", \"title\":\"t\" }");
    ASSERT_TRUE(d.ok()) << err(d);
    EXPECT_EQ(d->title, "t");
    EXPECT_EQ(d->exam_id, "e");
    // The text has no place for these members, so after reading they are empty whatever the draft
    // held when it was written.
    EXPECT_TRUE(d->subject.empty() && d->level.empty() && d->version_label.empty() && d->assets.empty());
    ASSERT_EQ(d->questions.size(), 3u);
    Q three = qm::default_question();
    three.number = 3;
    EXPECT_EQ(d->questions[0], three);
    Q seven = qm::default_question();
    seven.number = 7;
    seven.text = "Tekst";
    // An array fills the fields from the front in stored order, here number and then text. The
    // fields it does not reach keep the values of the default question.
    EXPECT_EQ(d->questions[1], seven);
    EXPECT_EQ(d->questions[2], qm::default_question());

    // The draft itself also has an array form: title, exam_id, questions. Unlike a question's
    // array it may not be cut short; two elements are refused in the failure table.
    auto arr = qm::parse_draft(R"(["t","e",[]])");
    ASSERT_TRUE(arr.ok()) << err(arr);
    EXPECT_EQ(arr->title, "t");

    // An integer for a float; the last text of a letter given twice.
    auto q = qm::parse_question(R"({"max_points":2,"options":{"A":"x","A":"y"},"kind":"whatever"})");
    ASSERT_TRUE(q.ok()) << err(q);
    EXPECT_EQ(q->max_points, 2.0);
    // The given options replace the default ones as a whole: the default has A and B, and the
    // result has only A. A repeated letter is no error here, while a repeated member of the
    // question itself is.
    EXPECT_EQ(q->options, (std::map<std::string, std::string>{{"A", "y"}}));
    EXPECT_EQ(q->kind, "whatever");  // the rules decide, not the reader

    // All fourteen fields by position, in the order of the stored text. Checking answer_lines
    // (11th) and drawing_height_mm (14th) would show a reader that slipped by one place.
    std::string fourteen = R"([2,"t","open",{},["A"],3,"assets/i.png","s","code","m",9,"10mm",20,30])";
    auto full = qm::parse_question(fourteen);
    ASSERT_TRUE(full.ok()) << err(full);
    EXPECT_EQ(full->drawing_height_mm, 30.0);
    EXPECT_EQ(full->answer_lines, 9u);
}

TEST(DraftReader, FailureTextsAndPositions)
{
    // Columns count from 1, and an empty text gives column 0. A wrong scalar is reported at its
    // last character, a wrong object or array at its opening bracket, a missing member at the
    // closing brace, and a repeated member at the start of its second value. With several members
    // missing, title is named before exam_id, and exam_id before questions.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"({"title":"t","exam_id":"e"})", "missing field `questions` at line 1 column 27"},
        {R"({"exam_id":"e","questions":[]})", "missing field `title` at line 1 column 30"},
        {R"({"questions":[]})", "missing field `title` at line 1 column 16"},
        {R"({"title":"t","questions":[]})", "missing field `exam_id` at line 1 column 28"},
        {"{\"title\":\"t\",\n\"title\":\"u\",\"exam_id\":\"e\",\"questions\":[]}",
         "duplicate field `title` at line 2 column 9"},
        {R"(["t","e"])", "invalid length 2, expected struct Draft with 3 elements at line 1 column 9"},
        {R"([])", "invalid length 0, expected struct Draft with 3 elements at line 1 column 2"},
        {R"(["t","e",[],1])", "trailing characters at line 1 column 13"},
        {R"("t")", "invalid type: string \"t\", expected struct Draft at line 1 column 3"},
        {R"({"title":5,"exam_id":"e","questions":[]})", "invalid type: integer `5`, expected a string at line 1 column 10"},
        {R"({"title":null,"exam_id":"e","questions":[]})", "invalid type: null, expected a string at line 1 column 13"},
        {R"({"title":"t","exam_id":"e","questions":{}})", "invalid type: map, expected a sequence at line 1 column 40"},
        {R"({"title":"t","exam_id":"e","questions":["q"]})",
         "invalid type: string \"q\", expected struct Q at line 1 column 43"},
        {R"({"title":"t","exam_id":"e","questions":[{"number":-1}]})",
         "invalid value: integer `-1`, expected u32 at line 1 column 52"},
        {R"({"title":"t","exam_id":"e","questions":[{"number":2.5}]})",
         "invalid type: floating point `2.5`, expected u32 at line 1 column 53"},
        {R"({"title":"t","exam_id":"e","questions":[{"number":4294967296}]})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 60"},
        {R"({"title":"t","exam_id":"e","questions":[{"number":1,"number":1}]})",
         "duplicate field `number` at line 1 column 62"},
        {R"({"title":"t","exam_id":"e","questions":[{"options":["A"]}]})",
         "invalid type: sequence, expected a map at line 1 column 52"},
        {R"({"title":"t","exam_id":"e","questions":[{"options":{"A":1}}]})",
         "invalid type: integer `1`, expected a string at line 1 column 57"},
        {R"({"title":"t","exam_id":"e","questions":[{"correct":"A"}]})",
         "invalid type: string \"A\", expected a sequence at line 1 column 54"},
        {R"({"title":"t","exam_id":"e","questions":[{"drawing_grid":null}]})",
         "invalid type: null, expected a string at line 1 column 60"},
        {R"({"title":"t","exam_id":"e","questions":[{"max_points":null}]})",
         "invalid type: null, expected f64 at line 1 column 58"},
        {R"({"title":"t","exam_id":"e","questions":[[1,"",1,2,3,4,5,6,7,8,9,10,11,12,13]]})",
         "invalid type: integer `1`, expected a string at line 1 column 47"},
        {R"({"title":"t","exam_id":"e","questions":[[1,"","s",{},[],1,"","","","",5,"",1,2,15]]})",
         "trailing characters at line 1 column 80"},
    };
    // In the nesting check after this loop, the ten characters before the repeated brackets hold
    // two open brackets, so column 137 is the 129th open one. The depth text wins although an
    // array is also the wrong type for a question number.
    for (const auto& c : cases)
        EXPECT_EQ(err(qm::parse_draft(c.text)), c.error) << c.text;
    // Deep nesting is an error, never a crash.
    EXPECT_EQ(err(qm::parse_draft("[\"t\",\"e\",[" + std::string(100000, '['))),
              "recursion limit exceeded at line 1 column 137");
}

TEST(DraftReader, ValueFormHasNoPositionsAndCountsLongArrays)
{
    // Fourteen valid fields and one more, built in memory.
    qm::json::Value arr = qm::json::Value::array();
    // Fifteen values in field order, the last one too many. Written as text, the opening quote of
    // "extra" stands at column 54, which is where the text reader stops.
    for (qm::json::Value v : {qm::json::Value(2), qm::json::Value("t"), qm::json::Value("open"), qm::json::Value::object(),
                              qm::json::Value::array(), qm::json::Value(3), qm::json::Value(""), qm::json::Value(""),
                              qm::json::Value("code"), qm::json::Value(""), qm::json::Value(9), qm::json::Value("none"),
                              qm::json::Value(20), qm::json::Value(30), qm::json::Value("extra")})
        arr.push(v);
    // The text form stops at the first extra element instead.
    EXPECT_EQ(err(qm::parse_question(qm::json::write(arr))), "trailing characters at line 1 column 54");
    // A value in memory knows its length, so the error can name all 15 elements, and there is no
    // text to give a line or column for.
    EXPECT_EQ(err(qm::question_from_value(arr)), "invalid length 15, expected fewer elements in array");
    arr.items()[1] = qm::json::Value(5);  // a broken field is reported before the length
    EXPECT_EQ(err(qm::question_from_value(arr)), "invalid type: integer `5`, expected a string");

    qm::json::Value obj = qm::json::Value::object();
    // Null does not count as absent: a missing number takes the default, a null one is an error.
    obj.set("number", nullptr);
    EXPECT_EQ(err(qm::question_from_value(obj)), "invalid type: null, expected u32");
    obj = qm::json::Value::object();
    // A double is refused for an integer field even when it is whole. The other direction is
    // allowed: an integer such as 2 is accepted for max_points.
    obj.set("number", 2.0);
    EXPECT_EQ(err(qm::question_from_value(obj)), "invalid type: floating point `2.0`, expected u32");
    EXPECT_EQ(err(qm::question_from_value(qm::json::Value("x"))), "invalid type: string \"x\", expected struct Q");

    obj = qm::json::Value::object();
    obj.set("number", 4);
    obj.set("text", "Tekst");
    obj.set("unknown", qm::json::Value::array());
    auto q = qm::question_from_value(obj);
    ASSERT_TRUE(q.ok()) << err(q);
    EXPECT_EQ(q->number, 4u);
    EXPECT_EQ(q->text, "Tekst");
    // The object has no options, so the two of the default question, A and B, remain. The unknown
    // member is skipped without an error.
    EXPECT_EQ(q->options.size(), 2u);
}

TEST(QuestionValue, MembersByNameWithNaturalTypes)
{
    qm::json::Value v = qm::question_to_value(qm::default_question());
    ASSERT_TRUE(v.is_object());
    ASSERT_EQ(v.members().size(), 14u);
    EXPECT_EQ(v.members().front().first, "answer_lines");
    EXPECT_EQ(v.members().back().first, "text");
    // Strictly smaller at each step, so this proves both the sorting by name and that no name
    // occurs twice.
    for (size_t i = 1; i < v.members().size(); ++i)
        EXPECT_LT(v.members()[i - 1].first, v.members()[i].first);
    EXPECT_EQ(qm::json::write(v),
              R"({"answer_lines":5,"correct":[],"drawing_grid":"none","drawing_height_mm":60.0,)"
              R"("drawing_width_mm":160.0,"image_path":"","kind":"single","max_points":1.0,"model_answer":"",)"
              R"("number":1,"options":{"A":"","B":""},"source_style":"text","source_text":"","text":""})");

    Q q = qm::default_question();
    // An infinite score becomes null in the value itself, before any text is written, so a script
    // has to expect null in this place.
    q.max_points = std::numeric_limits<double>::infinity();
    q.correct = {"B"};
    v = qm::question_to_value(q);
    EXPECT_TRUE(v.find("max_points")->is_null());
    // The number stays an unsigned integer and does not become a float, which question_from_value
    // would refuse on the way back.
    EXPECT_EQ(v.find("number")->kind(), qm::json::Kind::UInt);
    EXPECT_EQ(v.find("correct")->items().size(), 1u);
    // The script's value reads back into the same question (the script view
    // and the stored form agree).
    auto back = qm::question_from_value(qm::question_to_value(rich_draft().questions[1]));
    ASSERT_TRUE(back.ok()) << err(back);
    EXPECT_EQ(*back, rich_draft().questions[1]);
}
