// The sheet model's JSON text: golden bytes, round trips, the forms the
// readers accept and the exact failure texts, and the Key / ItemModel views
// with the digest forms of the analysis.
#include "records/model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/digest.h"

using qm::Geometry;
using qm::Item;
using qm::Model;
using qm::Question;

namespace {

// Gives "ok" or the error text, so the tables below can compare one string and a wrongly accepted
// input is visible in the failure message.
template <class T>
std::string err(const qm::Result<T>& r)
{
    return r.ok() ? "ok" : r.error().text();
}

// The geometry has no object of its own in this text: page_number, crop_box and option_positions
// stand directly among the question's members. The long crop_box number is the page width, written
// with enough digits to read back as the same double.
constexpr const char* golden =
    R"({"pages_per_student":2,"questions":[{"number":1,"kind":"single","max_points":1.0,)"
    R"("options":["A","B","C"],"correct":["B"],"model_answer":"","page_number":1,)"
    R"("crop_box":[0.0,150.0,595.2755905511812,240.25],"option_positions":{"A":175.5,"B":190.25,"C":205.0}}]})";

// max_points is left alone on purpose of the comparison: the 1.0 in the golden text is the
// default. The option positions are entered as C, A, B to show that the text does not follow the
// order of entry.
Model golden_model()
{
    Question q;
    q.number = 1;
    q.kind = "single";
    q.options = {"A", "B", "C"};
    q.correct = {"B"};
    q.geometry.page_number = 1;
    q.geometry.crop_box = {0.0, 150.0, qm::page_width_pt, 240.25};
    q.geometry.option_positions = {{"C", 205.0}, {"A", 175.5}, {"B", 190.25}};
    return Model{2, {q}};
}

// A model with awkward content: every float form, escapes, UTF-8, empty parts.
Model awkward_model()
{
    Model m = golden_model();
    Question q;
    q.number = 511;
    q.kind = "open";
    q.max_points = 0.00001;
    q.model_answer = "tab\t quote\" back\\ nl\n \x01 \x7f / \xc3\xa9 \xf0\x9f\x98\x80";
    q.geometry.page_number = 4294967295u;
    // Five numbers where the golden model has four: the list is written and read at whatever
    // length it has. 1e15 and 1e16 lie on either side of the change to an exponent, giving
    // 1000000000000000.0 and 1e+16.
    q.geometry.crop_box = {-0.0, 1.5e-6, 1e15, 1e16, 595.0};
    m.questions.push_back(q);
    // An empty kind is accepted when read back. The reader requires the member to be present, not
    // to have content.
    m.questions.push_back(Question{7, "", 2.5, {}, {}, "", {}});
    m.pages_per_student = 4294967295u;
    return m;
}

}  // namespace

TEST(ModelText, GoldenTextByteForByte)
{
    // Writing and reading are each checked against the fixed text. A round trip alone would still
    // pass if both sides changed in the same way, and then stored models would no longer be
    // readable.
    EXPECT_EQ(qm::model_to_json(golden_model()), golden);
    auto back = qm::parse_model(golden);
    ASSERT_TRUE(back.ok()) << err(back);
    EXPECT_EQ(*back, golden_model());
}

TEST(ModelText, WriteReadWriteGivesTheSameBytes)
{
    // Besides the two filled models, this covers one with no questions and one whose question has
    // only default values, so empty lists, maps and strings also have to survive.
    for (const Model& m : {golden_model(), awkward_model(), Model{}, Model{1, {Question{}}}}) {
        std::string once = qm::model_to_json(m);
        auto back = qm::parse_model(once);
        ASSERT_TRUE(back.ok()) << err(back) << "\n" << once;
        // Text is compared rather than structures, because it also shows the sign of -0.0, which a
        // comparison of doubles overlooks.
        EXPECT_EQ(qm::model_to_json(*back), once);
        EXPECT_EQ(qm::model_to_json(m), once);  // writing twice
    }
}

TEST(ModelText, FloatFormsAndNonFiniteAsNull)
{
    // A whole number keeps its ".0", so 1.0 stays recognisable as a float. Small values change to
    // an exponent between 0.00001 and 1.5e-6, large ones between 1e15 and 1e16, and a positive
    // exponent carries a plus sign.
    struct Case {
        double v;
        const char* text;
    } cases[] = {
        {1.0, "1.0"},
        {595.0, "595.0"},
        {0.5, "0.5"},
        {0.00001, "0.00001"},
        {1.5e-6, "1.5e-6"},
        {1000000000000000.0, "1000000000000000.0"},
        {1e16, "1e+16"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {std::numeric_limits<double>::quiet_NaN(), "null"},
        {std::numeric_limits<double>::infinity(), "null"},
        {-std::numeric_limits<double>::infinity(), "null"},
    };
    for (const auto& c : cases) {
        Model m{1, {Question{}}};
        m.questions[0].max_points = c.v;
        // The same value goes into a plain member, a list and a map, since each of the three
        // places must give the same form.
        m.questions[0].geometry.crop_box = {c.v};
        m.questions[0].geometry.option_positions = {{"A", c.v}};
        std::string v = c.text;
        EXPECT_EQ(qm::model_to_json(m),
                  R"({"pages_per_student":1,"questions":[{"number":0,"kind":"","max_points":)" + v +
                      R"(,"options":[],"correct":[],"model_answer":"","page_number":0,"crop_box":[)" + v +
                      R"(],"option_positions":{"A":)" + v + "}}]}");
    }
}

TEST(ModelText, NonFiniteValueCannotBeReadBack)
{
    Model m = golden_model();
    // The NaN is written as null, and a list of floats does not accept null on reading. A model
    // therefore has to hold finite numbers if its text is to be read again.
    m.questions[0].geometry.crop_box[1] = std::numeric_limits<double>::quiet_NaN();
    std::string text = qm::model_to_json(m);
    auto back = qm::parse_model(text);
    ASSERT_FALSE(back.ok());
    // A match at position 0 means "starts with". The column is left open because it depends on the
    // length of the text before the null.
    EXPECT_EQ(back.error().text().rfind("invalid type: null, expected f64 at line 1 column ", 0), 0u)
        << back.error().text();
}

TEST(ModelText, OptionPositionsInByteOrderAndTextEscapes)
{
    Model m{1, {Question{}}};
    // The names sort by byte value: A (0x41), then AB, which A is a prefix of, then B (0x42), a
    // (0x61) and é, whose first byte is 0xc3. This is not alphabetical order, as B comes before a.
    m.questions[0].geometry.option_positions = {{"B", 1}, {"A", 2}, {"a", 3}, {"AB", 4}, {"\xc3\xa9", 5}};
    m.questions[0].kind = "t\t\"\xc3\xa9";
    std::string text = qm::model_to_json(m);
    EXPECT_NE(text.find(R"("option_positions":{"A":2.0,"AB":4.0,"B":1.0,"a":3.0,"é":5.0})"), std::string::npos)
        << text;
    EXPECT_NE(text.find("\"kind\":\"t\\t\\\"\xc3\xa9\""), std::string::npos) << text;
}

TEST(ModelReader, AcceptedForms)
{
    // Blanks between tokens, unknown members of any value, the array form of
    // a Model, absent members with their defaults, integers for floats.
    auto m = qm::parse_model(
        " \t\r\n[ 3 ,\n [ {\"extra\":{\"deep\":[1,{\"x\":null}]},\"kind\":\"open\",\"number\":9,"
        "\"crop_box\":[1,2.5],\"unknown\":null,\"option_positions\":{\"A\":1,\"A\":2}} ] ]\n ");
    ASSERT_TRUE(m.ok()) << err(m);
    // The outer array is the model by position: pages_per_student first, then the list of
    // questions. The questions inside it still have to be objects.
    EXPECT_EQ(m->pages_per_student, 3u);
    ASSERT_EQ(m->questions.size(), 1u);
    const Question& q = m->questions[0];
    EXPECT_EQ(q.number, 9u);
    EXPECT_EQ(q.kind, "open");
    // Not in the text, so the default of 1.0 applies. Only number and kind are required of a
    // question; the failure table has a case for each.
    EXPECT_EQ(q.max_points, 1.0);
    EXPECT_TRUE(q.options.empty());
    EXPECT_TRUE(q.correct.empty());
    EXPECT_EQ(q.geometry.page_number, 0u);
    EXPECT_EQ(q.geometry.crop_box, (std::vector<double>{1.0, 2.5}));
    // A repeated name inside a map is accepted and the later value wins, here 2 over 1. A repeated
    // member of the model or of a question is an error.
    EXPECT_EQ(q.geometry.option_positions, (std::map<std::string, double>{{"A", 2.0}}));
    // The extra members are gone when the model is written again.
    EXPECT_EQ(qm::model_to_json(*m),
              R"({"pages_per_student":3,"questions":[{"number":9,"kind":"open","max_points":1.0,"options":[],)"
              R"("correct":[],"model_answer":"","page_number":0,"crop_box":[1.0,2.5],"option_positions":{"A":2.0}}]})");
}

TEST(ModelReader, FailureTextsAndPositions)
{
    // A column points at the last character of a wrong scalar, the opening bracket of a wrong list
    // or object, the closing brace when a member is missing, and the first character of a repeated
    // member's second value. For example, in [1,[{"number":1}]] the question closes at column 16,
    // which is where the missing kind is reported.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{\"pages_per_student\":1,\"questions\":[]} x", "trailing characters at line 1 column 40"},
        {"{\"pages_per_student\":1", "EOF while parsing an object at line 1 column 22"},
        {"{}", "missing field `pages_per_student` at line 1 column 2"},
        {"{\"pages_per_student\":1}", "missing field `questions` at line 1 column 23"},
        {"{\"questions\":[],\n\"pages_per_student\":1,\"pages_per_student\":2}",
         "duplicate field `pages_per_student` at line 2 column 43"},
        {"[]", "invalid length 0, expected struct Model with 2 elements at line 1 column 2"},
        {"[1]", "invalid length 1, expected struct Model with 2 elements at line 1 column 3"},
        {"[1,[],7]", "trailing characters at line 1 column 7"},
        {"\"model\"", "invalid type: string \"model\", expected struct Model at line 1 column 7"},
        {"null", "invalid type: null, expected struct Model at line 1 column 4"},
        {"{\"pages_per_student\":-1,\"questions\":[]}",
         "invalid value: integer `-1`, expected u32 at line 1 column 23"},
        {"{\"pages_per_student\":1.5,\"questions\":[]}",
         "invalid type: floating point `1.5`, expected u32 at line 1 column 24"},
        {"{\"pages_per_student\":4294967296,\"questions\":[]}",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 31"},
        {"{\"pages_per_student\":null,\"questions\":[]}",
         "invalid type: null, expected u32 at line 1 column 25"},
        {"{\"pages_per_student\":1,\"questions\":{}}", "invalid type: map, expected a sequence at line 1 column 36"},
        {"[1,[[1,\"single\"]]]", "invalid type: sequence, expected struct Question at line 1 column 5"},
        {"[1,[{\"kind\":\"single\"}]]", "missing field `number` at line 1 column 21"},
        {"[1,[{\"number\":1}]]", "missing field `kind` at line 1 column 16"},
        {"[1,[{\"number\":-1,\"kind\":\"x\"}]]", "invalid value: integer `-1`, expected u32 at line 1 column 16"},
        {"[1,[{\"number\":1.5,\"kind\":\"x\"}]]",
         "invalid type: floating point `1.5`, expected u32 at line 1 column 17"},
        {"[1,[{\"number\":4294967296,\"kind\":\"x\"}]]",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 24"},
        {"[1,[{\"number\":1,\"number\":1,\"kind\":\"x\"}]]", "duplicate field `number` at line 1 column 26"},
        {"[1,[{\"number\":1,\"kind\":\"x\",\"page_number\":1,\"page_number\":2}]]",
         "duplicate field `page_number` at line 1 column 58"},
        {"[1,[{\"number\":1,\"kind\":5}]]", "invalid type: integer `5`, expected a string at line 1 column 24"},
        {"[1,[{\"number\":1,\"kind\":\"x\",\"options\":[\"A\",1]}]]",
         "invalid type: integer `1`, expected a string at line 1 column 43"},
        {"[1,[{\"number\":1,\"kind\":\"x\",\"correct\":null}]]",
         "invalid type: null, expected a sequence at line 1 column 41"},
        {"[1,[{\"number\":1,\"kind\":\"x\",\"max_points\":\"1\"}]]",
         "invalid type: string \"1\", expected f64 at line 1 column 43"},
        {"[1,[{\"number\":1,\"kind\":\"x\",\"crop_box\":[1,\"2\"]}]]",
         "invalid type: string \"2\", expected f64 at line 1 column 44"},
        {"[1,[{\"number\":1,\"kind\":\"x\",\"option_positions\":[]}]]",
         "invalid type: sequence, expected a map at line 1 column 47"},
        {"[1,[{\"number\":1,\"kind\":\"x\",\"option_positions\":{\"A\":true}}]]",
         "invalid type: boolean `true`, expected f64 at line 1 column 55"},
        // The geometry is read after the object; its failures come before the
        // check for the required members.
        {"[1,[{\"page_number\":-2}]]", "invalid value: integer `-2`, expected u32 at line 1 column 21"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(err(qm::parse_model(c.text)), c.error) << c.text;
}

TEST(ModelReader, DeepNestingIsAnErrorNotACrash)
{
    // The brackets belong to a member the reader does not know, so skipping unknown content is
    // bound by the depth limit too. Without a limit, 100000 levels could exhaust the stack of a
    // recursive reader.
    std::string deep = "{\"pages_per_student\":1,\"questions\":[],\"x\":" + std::string(100000, '[');
    EXPECT_NE(err(qm::parse_model(deep)).find("recursion limit exceeded"), std::string::npos);
    // Within the limit an unknown nested member is skipped.
    std::string fine = "{\"pages_per_student\":1,\"questions\":[],\"x\":" + std::string(120, '[') +
                       std::string(120, ']') + "}";
    // With the enclosing object this is 121 levels deep, which is still accepted.
    EXPECT_TRUE(qm::parse_model(fine).ok()) << err(qm::parse_model(fine));
}

TEST(LayoutGeometry, FormsAndDefaults)
{
    auto g = qm::parse_layout_geometry(
        R"({"2":{},"1":[],"3":[2,[1,2,3,4]],"4":{"page_number":1,"page_number":2},"5":{"page_number":1},"5":{"page_number":3},"6":{"other":1,"option_positions":{"B":2,"A":1}}})");
    // A repeated member inside one geometry is refused.
    ASSERT_FALSE(g.ok());
    // Column 69 is the 2 after the second page_number of entry "4". One bad entry fails the whole
    // layout; the entries before it are not returned.
    EXPECT_EQ(g.error().text(), "duplicate field `page_number` at line 1 column 69");

    g = qm::parse_layout_geometry(
        R"({"2":{},"1":[],"3":[2,[1,2,3,4]],"5":{"page_number":1},"5":{"page_number":3},"6":{"other":1,"option_positions":{"B":2,"A":1}}})");
    ASSERT_TRUE(g.ok()) << err(g);
    // Six entries in the text but five names, as "5" is given twice. Names of entries may repeat;
    // members within one geometry may not.
    ASSERT_EQ(g->size(), 5u);
    // An empty array and an empty object both give a geometry with nothing but defaults, so no
    // member of a geometry is required.
    EXPECT_EQ(g->at("1"), Geometry{});
    EXPECT_EQ(g->at("2"), Geometry{});
    // By position a geometry is page_number, crop_box, option_positions. Entry "3" stops after
    // two, and its option positions stay at their default.
    EXPECT_EQ(g->at("3").page_number, 2u);
    EXPECT_EQ(g->at("3").crop_box.size(), 4u);
    EXPECT_EQ(g->at("5").page_number, 3u);  // the last of a repeated name
    EXPECT_EQ(g->at("6").option_positions.size(), 2u);

    EXPECT_EQ(err(qm::parse_layout_geometry("[]")), "invalid type: sequence, expected a map at line 1 column 1");
    EXPECT_EQ(err(qm::parse_layout_geometry(R"({"1":5})")),
              "invalid type: integer `5`, expected struct Geometry at line 1 column 6");
    // The three fields are filled and the fourth element is the one refused: the 4 stands at
    // column 15.
    EXPECT_EQ(err(qm::parse_layout_geometry(R"({"1":[1,[],{},4]})")), "trailing characters at line 1 column 15");
    EXPECT_EQ(err(qm::parse_layout_geometry("")), "EOF while parsing a value at line 1 column 0");
    EXPECT_TRUE(qm::parse_geometry("[]").ok());
}

// The key and item views read the full model text and skip what they have no field for, such as
// pages_per_student and the crop box. Renaming a shared member in the model's text would break
// these readers as well.
TEST(KeyView, ReadsEveryModelTextAndTheArrayForms)
{
    for (const Model& m : {golden_model(), awkward_model()}) {
        auto k = qm::parse_key(qm::model_to_json(m));
        ASSERT_TRUE(k.ok()) << err(k);
        ASSERT_EQ(k->questions.size(), m.questions.size());
        for (size_t i = 0; i < m.questions.size(); ++i) {
            EXPECT_EQ(k->questions[i].number, m.questions[i].number);
            // Exact comparison of doubles is right here: the text has enough digits to give back
            // the same value, including 0.00001 from the awkward model.
            EXPECT_EQ(k->questions[i].max_points, m.questions[i].max_points);
        }
        auto im = qm::parse_item_model(qm::model_to_json(m));
        ASSERT_TRUE(im.ok()) << err(im);
        for (const Item& item : im->questions) {
            // The model's text has no label or topic, so both come out empty rather than as an
            // error.
            EXPECT_EQ(item.label, "");
            EXPECT_EQ(item.topic, "");
        }
    }
    // The outer bracket is the key by position, the next one its list of questions. Inside, [4]
    // gives number 4 with the default 1.0, [5,2.5] gives both fields, and the object's kind is
    // ignored.
    auto k = qm::parse_key(R"([[[4],[5,2.5],{"number":6,"kind":"open"}]])");
    ASSERT_TRUE(k.ok()) << err(k);
    EXPECT_EQ(k->questions, (std::vector<qm::KeyQuestion>{{4, 1.0}, {5, 2.5}, {6, 1.0}}));
}

TEST(KeyView, WriteReadWriteGivesTheSameBytes)
{
    qm::Key key{{{1, 1.0}, {2, 0.5}, {511, 1e16}, {3, -0.0}}};
    std::string once = qm::key_to_json(key);
    EXPECT_EQ(once, R"({"questions":[{"number":1,"max_points":1.0},{"number":2,"max_points":0.5},)"
                    R"({"number":511,"max_points":1e+16},{"number":3,"max_points":-0.0}]})");
    auto back = qm::parse_key(once);
    ASSERT_TRUE(back.ok()) << err(back);
    // The text is compared because the last question has -0.0 points, and -0.0 == 0.0 would hide a
    // lost sign.
    EXPECT_EQ(qm::key_to_json(*back), once);
}

TEST(KeyView, FailureTexts)
{
    // A question's array may leave out max_points but not the number, so [] fails with length 0
    // while [4] is accepted above. Null for max_points is an error and does not stand for the
    // default.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{\"pages_per_student\":1}", "missing field `questions` at line 1 column 23"},
        {"{\"questions\":[],\"questions\":[]}", "duplicate field `questions` at line 1 column 29"},
        {"[]", "invalid length 0, expected struct Key with 1 element at line 1 column 2"},
        {"[[],1]", "trailing characters at line 1 column 5"},
        {"true", "invalid type: boolean `true`, expected struct Key at line 1 column 4"},
        {"{\"questions\":[[]]}", "invalid length 0, expected struct Question with 2 elements at line 1 column 16"},
        {"{\"questions\":[[1,2,3]]}", "trailing characters at line 1 column 20"},
        {"{\"questions\":[\"q\"]}", "invalid type: string \"q\", expected struct Question at line 1 column 17"},
        {"{\"questions\":[{\"max_points\":1}]}", "missing field `number` at line 1 column 30"},
        {"{\"questions\":[{\"number\":1,\"number\":2}]}", "duplicate field `number` at line 1 column 36"},
        {"{\"questions\":[{\"number\":1,\"max_points\":null}]}",
         "invalid type: null, expected f64 at line 1 column 43"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(err(qm::parse_key(c.text)), c.error) << c.text;
}

TEST(ItemView, MaxPointsIsRequiredAndTextIsTheLabel)
{
    const char* no_max = R"({"pages_per_student":1,"questions":[{"number":1,"kind":"open"}]})";
    auto k = qm::parse_key(no_max);
    ASSERT_TRUE(k.ok());
    EXPECT_EQ(k->questions[0].max_points, 1.0);
    // The same text just passed as a key with 1.0 point. The item view has no default for
    // max_points and reports it at column 62, the closing brace of the question.
    EXPECT_EQ(err(qm::parse_item_model(no_max)), "missing field `max_points` at line 1 column 62");

    auto im = qm::parse_item_model(R"({"questions":[{"number":2,"kind":"single","max_points":2,"text":"Capital?","topic":"geo"}]})");
    ASSERT_TRUE(im.ok()) << err(im);
    // "text" is a second name for the label and fills the same field.
    EXPECT_EQ(im->questions[0].label, "Capital?");
    EXPECT_EQ(im->questions[0].topic, "geo");
    EXPECT_EQ(im->questions[0].max_points, 2.0);

    // As "text" and "label" are one field, giving both is a duplicate in either order, and the
    // error names label each time. By position the first three fields are required, so [1,"x"] is
    // refused for its length, and a ninth element is one too many.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {R"({"questions":[{"number":1,"kind":"x","max_points":1,"label":"a","text":"b"}]})",
         "duplicate field `label` at line 1 column 72"},
        {R"({"questions":[{"number":1,"kind":"x","max_points":1,"text":"a","label":"b"}]})",
         "duplicate field `label` at line 1 column 72"},
        {R"({"questions":[{"kind":"x","max_points":1}]})", "missing field `number` at line 1 column 41"},
        {R"({"questions":[{"number":1,"max_points":1}]})", "missing field `kind` at line 1 column 41"},
        {R"({"questions":[[1,"x"]]})", "invalid length 2, expected struct Item with 8 elements at line 1 column 21"},
        {R"({"questions":[[1,"x",1,[],[],"","l","t",9]]})", "trailing characters at line 1 column 41"},
        {R"({"questions":[7]})", "invalid type: integer `7`, expected struct Item at line 1 column 15"},
        {"[]", "invalid length 0, expected struct Model with 1 element at line 1 column 2"},
        {"3", "invalid type: integer `3`, expected struct Model at line 1 column 1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(err(qm::parse_item_model(c.text)), c.error) << c.text;

    // Seven of the eight fields, ending with the label; the topic is left out and stays empty. The
    // three opening brackets are the model, its list of questions and the item.
    auto arr = qm::parse_item_model(R"([[[1,"x",1.5,["A"],[],"m","l"]]])");
    ASSERT_TRUE(arr.ok()) << err(arr);
    EXPECT_EQ(arr->questions[0].label, "l");
    EXPECT_EQ(arr->questions[0].topic, "");
}

TEST(ItemView, DigestFormsAndRoundTrip)
{
    // Empty label and topic are still part of the digest form. Dropping empty members or changing
    // their order would give every item another digest, so this text has to stay exactly as it is.
    Item item{3, "single", 1.0, {"A", "B"}, {"A"}, "", "", ""};
    EXPECT_EQ(qm::item_digest_form(item),
              R"({"number":3,"kind":"single","max_points":1.0,"options":["A","B"],"correct":["A"],"model_answer":"","label":"","topic":""})");
    EXPECT_EQ(qm::item_response_digest_form({0.5, "AB"}), R"({"score":0.5,"answer":"AB"})");
    EXPECT_EQ(qm::item_response_digest_form({1.0, ""}), R"({"score":1.0,"answer":""})");
    // An infinite score is written as null, so the digest form stays valid JSON.
    EXPECT_EQ(qm::item_response_digest_form({std::numeric_limits<double>::infinity(), "A"}),
              R"({"score":null,"answer":"A"})");

    qm::ItemModel m{{item, Item{12, "open", 2.5, {}, {}, "answer \"x\"", "Label\n", "t\xc3\xa9"}}};
    std::string once = qm::item_model_to_json(m);
    auto back = qm::parse_item_model(once);
    ASSERT_TRUE(back.ok()) << err(back);
    // Compared as values and then as bytes: the first shows that quotes, the line break and UTF-8
    // survive reading, the second that writing them again gives the same text.
    EXPECT_EQ(*back, m);
    EXPECT_EQ(qm::item_model_to_json(*back), once);
}

TEST(ItemView, HashFeedsExactlyTheDigestForm)
{
    Item item{3, "single", 1.0, {"A", "B"}, {"A", "B"}, "", "", ""};
    // EXPECT is used because ASSERT returns without a value and would not compile in a lambda that
    // returns a string. Each call starts a fresh digest; hash_item only feeds it, and finishing it
    // is left to the caller.
    auto digest_of = [](const Item& i) {
        qm::Sha256 h;
        EXPECT_TRUE(qm::hash_item(i, h).ok());
        return h.finish_hex();
    };
    EXPECT_EQ(digest_of(item), qm::sha256_hex(qm::item_digest_form(item)));
    EXPECT_EQ(digest_of(item), digest_of(item));
    Item swapped = item;
    // The same letters in another order give another digest: the list is hashed as it stands,
    // without sorting. Code that builds items must keep the order stable if digests are to match.
    swapped.correct = {"B", "A"};
    EXPECT_NE(digest_of(item), digest_of(swapped));

    // A list of rows as the analysis writes it, through one running digest.
    qm::Sha256 h;
    // hash_item_response adds only the bytes of its own object. Brackets, commas and the null for
    // an absent row come from the caller, and together they must spell the same text as the list
    // written in one piece.
    h.update("[");
    ASSERT_TRUE(qm::hash_item_response({1.0, "A"}, h).ok());
    h.update(",null]");
    EXPECT_EQ(h.finish_hex(), qm::sha256_hex(R"([{"score":1.0,"answer":"A"},null])"));
}
