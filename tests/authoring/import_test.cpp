// The JSON test import: a realistic converted test with images and
// warnings, the member mapping and defaults, and every way an image name
// could leave the import folder.
#include "authoring/maker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "authoring/maker_test_support.h"
#include "core/digest.h"
#include "support/temp.h"

using qm::Draft;
using qm::Q;
using qmtest::Scratch;
namespace stdfs = std::filesystem;

namespace {

// The smallest question the import accepts: it has no points, answer lines or images, so those
// members take their defaults. with_image depends on the text ending in the object's closing
// brace, so nothing, not even a space, may follow it.
constexpr const char* single_q =
    R"({"number":1,"type":"single","text":"Q","options":[{"id":"A","text":"a"},{"id":"B","text":"b"}],"correct_answers":["A"]})";

// The conversion file inside <scratch>/imp; returns its path.
qm::fs::Path write_import(const Scratch& dir, const std::string& json)
{
    // The folder may already exist, as in the failure cases, which fill it with pictures and links
    // first. create_directories accepts that, so the helper adds test.json and leaves the rest
    // alone. Image names in the JSON are looked up from this folder.
    stdfs::create_directories(dir / "imp");
    qm::fs::Path p = dir / "imp" / "test.json";
    qmtest::write_text(p, json);
    return p;
}

// Both arguments are pasted in as raw JSON. The question can therefore be something other than an
// object, and rest lands after the test object's closing brace, among the root members. It must
// bring its own leading comma, as in ,"warnings":"not a list".
std::string one_question(const std::string& question, const std::string& rest = "")
{
    return R"({"schema_version":"1.0","test":{"title":"T","questions":[)" + question + "]}" + rest + "}";
}

std::string with_image(const std::string& filename)
{
    std::string q = single_q;
    // Inserting at size() - 1 puts the new member just before the closing brace, so the text ends
    // ["A"],"asset_ids":["a"]} and stays one valid object.
    q.insert(q.size() - 1, R"(,"asset_ids":["a"])");
    return one_question(q, R"(,"assets":[{"id":"a","filename":)" + filename + "}]");
}

}  // namespace

// One document carries the members a conversion is likely to hold, plus unknown ones such as
// rubric, extra and source_reference, which must neither stop the import nor show up in the draft.
TEST_F(AuthoringTexts, ImportsARealisticConvertedTest)
{
    Scratch dir;
    stdfs::create_directories(dir / "imp" / "images");
    std::string cell = qmtest::png_bytes(11);
    std::string drawing = qmtest::jpeg_bytes(12);
    qmtest::write_text(dir / "imp" / "images" / "cel.png", cell);
    qmtest::write_text(dir / "imp" / "images" / "tekening.jpg", drawing);
    // The asset with the text id "7" names this file. It exists so that a mistaken match for
    // question 4 gives a wrong image path below instead of a read error that hides the cause.
    qmtest::write_text(dir / "imp" / "wrong.png", qmtest::png_bytes(13));
    const char* json = R"json({
  "schema_version": "1.0",
  "instructions": "Convert the test below into this format.",
  "test": {
    "title": "Biologie H4 \u2013 De cel",
    "subject": "Biologie",
    "level": "havo 4",
    "version_label": 3,
    "questions": [
      {"number": 1, "type": "single", "text": "Welk organel levert energie?",
       "options": [{"id": "A", "text": "Mitochondrion"}, {"id": "B", "text": "Ribosoom"}, {"id": "C", "text": "Kern"}],
       "correct_answers": ["A"], "points": 1, "asset_ids": ["img-cell"], "rubric": "1 punt voor A"},
      {"number": 2, "type": "multiple", "text": "Welke horen bij een plantencel?",
       "options": [{"id": "A", "text": "Celwand"}, {"id": "B", "text": "Centriool"}, {"id": "C", "text": "Vacuole", "extra": 1}],
       "correct_answers": ["A", "C"], "points": 2},
      {"number": 3, "type": "open", "text": "Leg uit wat osmose is.", "model_answer": "Diffusie van water door een membraan.",
       "points": 3, "source_reference": "p. 12"},
      {"number": 4, "type": "drawing", "text": "Teken een plantencel.", "points": 4, "asset_ids": [7, "img-cell"]},
      {"number": 5, "type": "open", "text": "Wat drukt deze code af?", "source_text": "for i in range(3):\n    print(i)",
       "source_style": "code", "answer_lines": 8, "points": 1.5, "model_answer": null, "drawing_grid": 5}
    ]
  },
  "assets": [
    {"id": "img-cell", "filename": "images/cel.png", "description": "Schema van een dierlijke cel"},
    {"id": "7", "filename": "wrong.png"},
    {"id": 7, "filename": "images\\tekening.jpg"},
    {"id": "unused", "filename": "missing.png", "missing": true}
  ],
  "warnings": [
    {"code": "LOW_CONFIDENCE", "message": "Vraag 3: antwoordmodel onzeker", "question_number": 3},
    "Afbeelding bij vraag 4 handmatig controleren",
    42
  ]
})json";
    // The exam id comes from the caller; the JSON has no member for it.
    auto r = qm::import_test_json(write_import(dir, json), "00112233aabbccdd");
    ASSERT_TRUE(r.ok()) << err(r);
    const Draft& d = r->draft;
    EXPECT_EQ(d.title, "Biologie H4 \xe2\x80\x93 De cel");
    EXPECT_EQ(d.exam_id, "00112233aabbccdd");
    EXPECT_EQ(d.subject, "Biologie");
    EXPECT_EQ(d.level, "havo 4");
    EXPECT_EQ(d.version_label, "3");
    ASSERT_EQ(d.questions.size(), 5u);

    // A picture is stored under the SHA-256 of its bytes with the extension of its file, so the
    // folder and name in the JSON leave no trace: images/cel.png becomes assets/<digest>.png.
    const std::string cell_path = "assets/" + qm::sha256_hex(cell) + ".png";
    const std::string drawing_path = "assets/" + qm::sha256_hex(drawing) + ".jpg";
    const Q& q1 = d.questions[0];
    EXPECT_EQ(q1.kind, "single");
    // The list of id and text pairs becomes a map from letter to text. This is why a repeated
    // letter has to be an error, tested below: a map could hold just one of the two.
    EXPECT_EQ(q1.options, (std::map<std::string, std::string>{{"A", "Mitochondrion"}, {"B", "Ribosoom"}, {"C", "Kern"}}));
    EXPECT_EQ(q1.correct, std::vector<std::string>{"A"});
    EXPECT_EQ(q1.max_points, 1.0);
    EXPECT_EQ(q1.image_path, cell_path);
    EXPECT_EQ(d.questions[1].correct, (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(d.questions[1].max_points, 2.0);
    const Q& q3 = d.questions[2];
    // Question 3 gives no answer_lines, so it gets the default of 5; question 5 below shows a
    // given 8 being kept.
    EXPECT_EQ(q3.answer_lines, 5u);
    EXPECT_EQ(q3.model_answer, "Diffusie van water door een membraan.");
    EXPECT_TRUE(q3.options.empty());
    // The number 7 matches the asset whose id is the number 7, not the text
    // "7"; of two asset ids only the first counts.
    const Q& q4 = d.questions[3];
    // This picture was named with a backslash, images\tekening.jpg. The import takes it as a
    // folder separator, although on this platform it could be part of a file name.
    EXPECT_EQ(q4.image_path, drawing_path);
    // The size and grid of a drawing are defaults, as question 4 gives none of them.
    EXPECT_EQ(q4.drawing_width_mm, 170.0);
    EXPECT_EQ(q4.drawing_height_mm, 100.0);
    EXPECT_EQ(q4.drawing_grid, "none");
    const Q& q5 = d.questions[4];
    EXPECT_EQ(q5.source_style, "code");
    EXPECT_EQ(q5.source_text, "for i in range(3):\n    print(i)");
    EXPECT_EQ(q5.answer_lines, 8u);
    EXPECT_EQ(q5.max_points, 1.5);
    EXPECT_EQ(q5.model_answer, "");     // taken only when it is a text
    EXPECT_EQ(q5.drawing_grid, "none");  // likewise
    // Just the two pictures that questions use are in the draft; wrong.png was on disk and listed
    // as an asset but is left out. The keys are the same texts as the questions' image paths.
    ASSERT_EQ(d.assets.size(), 2u);
    EXPECT_EQ(d.assets.at(cell_path), cell);
    EXPECT_EQ(d.assets.at(drawing_path), drawing);

    // Warnings keep their order, one per line, with no line break at the end. An object gives its
    // message, a text gives itself, and 42, which offers no words, becomes the fixed sentence. The
    // code and question number are dropped.
    EXPECT_EQ(r->warnings, "Vraag 3: antwoordmodel onzeker\nAfbeelding bij vraag 4 handmatig controleren\nCheck this conversion");

    // What the import command does next: package it with its own version label.
    auto package = qm::write_test_package(d, d.version_label);
    ASSERT_TRUE(package.ok()) << err(package);
    auto back = qm::read_test_package(*package);
    ASSERT_TRUE(back.ok()) << err(back);
    // The draft must come back equal after packaging, so whatever the import puts in it has to be
    // something the package format can hold.
    EXPECT_EQ(*back, d);
}

// Each case is one JSON text with the exact message it must end in. The messages also tell which
// check spoke: a name that leaves the folder by its own text gets one message, a link that leads
// out gets another.
TEST_F(AuthoringTexts, ImportMappingDefaultsAndFailures)
{
    // Some results come from how the texts are built. In the unclosed root object, column 23 is
    // the length of the input: 1 for the brace, 16 for the quoted member name, 1 for the colon and
    // 5 for "1.0". A question that is a bare text has no members, so it fails on the first one
    // wanted, its number, as null. An empty question list is refused although the missing title
    // would have had a default.
    struct Case {
        std::string json;
        std::string result;  // "ok" or the error
    } cases[] = {
        {one_question(single_q), "ok"},
        // The file and its root.
        {R"({"schema_version":1.0,"test":{"questions":[]}})", "Unknown conversion version"},
        {R"({"schema_version":"1.1","test":{"questions":[]}})", "Unknown conversion version"},
        {R"(["1.0"])", "Unknown conversion version"},
        {R"({"schema_version":"1.0","questions":[]})", "Question list missing"},
        {R"({"schema_version":"1.0","test":{"questions":{}}})", "Question list missing"},
        {R"({"schema_version":"1.0","test":{"questions":[]}})", "Give the test a title and at least one question"},
        {R"({"schema_version":"1.0")", "EOF while parsing an object at line 1 column 23"},
        {"", "EOF while parsing a value at line 1 column 0"},
        // The question members, copied and then read as a question.
        {one_question(R"({"number":2.0,"type":"open","text":"Q"})"), "invalid type: floating point `2.0`, expected u32"},
        {one_question(R"({"type":"open","text":"Q"})"), "invalid type: null, expected u32"},
        {one_question(R"({"number":-1,"type":"open","text":"Q"})"), "invalid value: integer `-1`, expected u32"},
        {one_question(R"({"number":1,"text":"Q"})"), "invalid type: null, expected a string"},
        {one_question(R"({"number":1,"type":"open"})"), "invalid type: null, expected a string"},
        {one_question(R"({"number":1,"type":"open","text":"Q","points":"2"})"), "invalid type: string \"2\", expected f64"},
        {one_question(R"({"number":1,"type":"open","text":"Q","answer_lines":2.5})"),
         "invalid type: floating point `2.5`, expected u32"},
        {one_question(R"({"number":1,"type":"open","text":"Q","correct_answers":"A"})"),
         "invalid type: string \"A\", expected a sequence"},
        {one_question(R"({"number":1,"type":"open","text":"Q","source_style":null})"), "invalid type: null, expected a string"},
        {one_question(R"("question")"), "invalid type: null, expected u32"},
        {one_question(R"({"number":1,"type":"essay","text":"Q"})"), "Unknown question type: essay"},
        {one_question(R"({"number":1,"type":"open","text":"  "})"), "Enter the text for question 1"},
        // Options.
        {one_question(R"({"number":1,"type":"single","text":"Q","options":[{"id":"a","text":"x"},{"id":"b","text":"y"}]})"),
         "Fill in the answer options for question 1 (A\xe2\x80\x93Z)"},
        {one_question(R"({"number":1,"type":"single","text":"Q","options":[{"text":"x"}]})"), "Missing answer option letter"},
        {one_question(R"({"number":1,"type":"single","text":"Q","options":[{"id":1,"text":"x"}]})"), "Missing answer option letter"},
        {one_question(R"({"number":1,"type":"single","text":"Q","options":["A"]})"), "Missing answer option letter"},
        {one_question(R"({"number":1,"type":"single","text":"Q","options":[{"id":"A","text":"x"},{"id":"A","text":"y"}]})"),
         "Duplicate answer option letter"},
        {one_question(R"({"number":1,"type":"single","text":"Q","options":[{"id":"A","text":5}]})"),
         "Fill in the answer options for question 1 (A\xe2\x80\x93Z)"},
        {one_question(R"({"number":1,"type":"single","text":"Q","options":{"A":"x"}})"),
         "Fill in the answer options for question 1 (A\xe2\x80\x93Z)"},
        {one_question(R"({"number":1,"type":"single","text":"Q","options":[{"id":"A","text":"x"}],"correct_answers":["B"]})"),
         "Invalid model answer for question 1"},
        // Images that are not there.
        {one_question(R"({"number":1,"type":"open","text":"Q","asset_ids":["a"]})"), "Image missing from JSON"},
        {one_question(R"({"number":1,"type":"open","text":"Q","asset_ids":["a"]})", R"(,"assets":[{"id":"b","filename":"x.png"}])"),
         "Image missing from JSON"},
        {one_question(R"({"number":1,"type":"open","text":"Q","asset_ids":[1]})", R"(,"assets":[{"id":"1","filename":"x.png"}])"),
         "Image missing from JSON"},
        {one_question(R"({"number":1,"type":"open","text":"Q","asset_ids":["a"]})", R"(,"assets":[{"id":"a","filename":3}])"),
         "Image missing from JSON"},
        {one_question(R"({"number":1,"type":"open","text":"Q","asset_ids":["a"]})", R"(,"assets":{"a":"x.png"})"),
         "Image missing from JSON"},
        {one_question(R"({"number":1,"type":"open","text":"Q","asset_ids":[]})"), "ok"},
        {one_question(R"({"number":1,"type":"open","text":"Q","asset_ids":"a"})"), "ok"},
        // Every way out of the import folder.
        {with_image(R"("../outside.png")"), "The image must be inside the import folder"},
        {with_image(R"("images/../../outside.png")"), "The image must be inside the import folder"},
        {with_image(R"("..\\outside.png")"), "The image must be inside the import folder"},
        {with_image(R"("./inside.png")"), "The image must be inside the import folder"},
        {with_image(R"("/etc/passwd")"), "The image must be inside the import folder"},
        {with_image(R"("C:\\Users\\x.png")"), "The image must be inside the import folder"},
        {with_image(R"("c:x.png")"), "The image must be inside the import folder"},
        {with_image(R"("\\\\server\\share\\x.png")"), "The image must be inside the import folder"},
        {with_image(R"("inside.png\u0000../../outside.png")"), "Invalid image path"},
        {with_image(R"("link-out.png")"), "Invalid image path"},
        {with_image(R"("link-sibling.png")"), "Invalid image path"},
        {with_image(R"("linkdir/outside.png")"), "Invalid image path"},
        {with_image(R"("link-in.png")"), "ok"},
        {with_image(R"("inside.png")"), "ok"},
        {with_image(R"("sub\\inside.png")"), "ok"},
        {with_image(R"("sub//inside.png")"), "ok"},
        {with_image(R"("gone.png")"), "@/imp/gone.png: No such file or directory (os error 2)"},
        {with_image(R"("sub")"), "@/imp/sub: Is a directory (os error 21)"},
        // A device or pipe named as a picture is never read.
        {with_image(R"("zero.png")"), "Invalid image path"},
        {with_image(R"("pipe.png")"), "@/imp/pipe.png: Is a pipe, not a file"},
    };
    // Every case gets a fresh folder with the same files, links and pipe, so no case can lean on
    // what an earlier one left behind.
    for (const auto& c : cases) {
        Scratch dir;
        // The folder sub has two uses: it holds a picture for the names with a separator, and it
        // is itself named as a picture to get the directory error.
        stdfs::create_directories(dir / "imp" / "sub");
        stdfs::create_directories(dir / "imp2");
        // The files outside the import folder are valid pictures too, so a refusal can only be due
        // to where they lie and not to a missing or broken file.
        std::string png = qmtest::png_bytes(5);
        qmtest::write_text(dir / "outside.png", png);
        qmtest::write_text(dir / "imp2" / "q.png", png);
        qmtest::write_text(dir / "imp" / "inside.png", png);
        qmtest::write_text(dir / "imp" / "sub" / "inside.png", png);
        // The name link-out.png looks harmless, so a check of the text alone would let it through;
        // the link has to be followed to see that it leaves the folder.
        stdfs::create_symlink(dir / "outside.png", dir / "imp" / "link-out.png");
        // "<dir>/imp2/q.png" begins with the text "<dir>/imp" but is not inside it.
        stdfs::create_symlink("../imp2/q.png", dir / "imp" / "link-sibling.png");
        // Here the link is in the middle of the path: linkdir/outside.png leads to outside.png in
        // the scratch folder, though its last part is an ordinary file.
        stdfs::create_symlink(dir.path(), dir / "imp" / "linkdir");
        // A relative target counts from the link's own folder, so this one ends at
        // imp/sub/inside.png. It must be accepted: links are judged by where they lead, not
        // refused as such.
        stdfs::create_symlink("sub/inside.png", dir / "imp" / "link-in.png");
        stdfs::create_symlink("/dev/zero", dir / "imp" / "zero.png");
        // The pipe lies inside the folder, so its place is no ground to refuse it. Nobody writes
        // to it, and a plain open for reading would wait for ever.
        ASSERT_EQ(::mkfifo((dir / "imp" / "pipe.png").c_str(), 0600), 0);

        auto r = qm::import_test_json(write_import(dir, c.json), "id");
        std::string expected = c.result;
        // The @ stands for the scratch folder with its links resolved, because the import reports
        // pictures by their resolved path. The temporary folder may itself be reached through a
        // link, and the plain path would then not match.
        if (expected[0] == '@')
            expected = stdfs::canonical(dir.path()).string() + expected.substr(1);
        EXPECT_EQ(err(r), expected) << c.json;
        // A successful import has at least one question, since an empty list is refused, so index
        // 0 exists. The path is empty in the accepted cases that name no picture.
        if (r.ok() && !r->draft.questions[0].image_path.empty()) {
            EXPECT_EQ(r->draft.assets.at(r->draft.questions[0].image_path), png);
        }
    }
}

// Title and version label fall back to a default when they are absent or of an unusable type,
// unlike the question members above, where a wrong type is an error.
TEST_F(AuthoringTexts, ImportHeaderAndWarnings)
{
    // The members are pasted in front of "questions", so each text ends with a comma and the empty
    // one adds nothing. A version label may be a text or an integer that fits 64 signed bits:
    // 9223372036854775807 is kept digit for digit, while one more, like 2.5 or null, gives "1".
    struct Case {
        std::string test_members;
        std::string title, version;
    } cases[] = {
        {"", "Imported test", "1"},
        {R"("title":5,)", "Imported test", "1"},
        {R"("title":"Mijn toets","version_label":"v2",)", "Mijn toets", "v2"},
        {R"("version_label":3,)", "Imported test", "3"},
        {R"("version_label":-3,)", "Imported test", "-3"},
        {R"("version_label":2.5,)", "Imported test", "1"},
        {R"("version_label":9223372036854775807,)", "Imported test", "9223372036854775807"},
        {R"("version_label":9223372036854775808,)", "Imported test", "1"},
        {R"("version_label":null,)", "Imported test", "1"},
    };
    for (const auto& c : cases) {
        Scratch dir;
        std::string json = R"({"schema_version":"1.0","test":{)" + c.test_members + R"("questions":[)" + single_q + "]}}";
        auto r = qm::import_test_json(write_import(dir, json), "id");
        ASSERT_TRUE(r.ok()) << json << ": " << err(r);
        EXPECT_EQ(r->draft.title, c.title) << json;
        EXPECT_EQ(r->draft.version_label, c.version) << json;
        EXPECT_EQ(r->draft.subject, "");
        EXPECT_EQ(r->warnings, "");
    }

    // Six entries must give six lines. The last four have no text to show, and a message that is a
    // number counts as none, so each of them becomes the fixed sentence instead of vanishing.
    qm::json::Value w = *qm::json::parse(R"([{"message":"eerste"},"tweede",3,{"message":4},{"code":"X"},null])");
    EXPECT_EQ(qm::import_warning_text(w), "eerste\ntweede\nCheck this conversion\nCheck this conversion\nCheck this conversion\nCheck this conversion");
    // An empty list gives an empty text and not the fixed sentence, so a conversion without
    // warnings raises none.
    EXPECT_EQ(qm::import_warning_text(*qm::json::parse("[]")), "");
    EXPECT_EQ(qm::import_warning_text(*qm::json::parse(R"(["one"])")), "one");

    // Warnings that are not a list are ignored: the import succeeds and reports nothing.
    Scratch dir;
    auto r = qm::import_test_json(write_import(dir, one_question(single_q, R"(,"warnings":"not a list")")), "id");
    ASSERT_TRUE(r.ok()) << err(r);
    EXPECT_EQ(r->warnings, "");
}

TEST_F(AuthoringTexts, ImportFileItself)
{
    Scratch dir;
    // A file that is not there gives the system's message without a path, whereas the refusals
    // below put the path in front.
    EXPECT_EQ(err(qm::import_test_json(dir / "absent.json", "id")), "No such file or directory (os error 2)");
    EXPECT_EQ(err(qm::import_test_json(dir.path(), "id")), dir.path().string() + ": Is a directory (os error 21)");
    // A pipe or device picked by mistake is refused at once, itself or behind a link.
    ASSERT_EQ(::mkfifo((dir / "pipe.json").c_str(), 0600), 0);
    EXPECT_EQ(err(qm::import_test_json(dir / "pipe.json", "id")), (dir / "pipe.json").string() + ": Is a pipe, not a file");
    EXPECT_EQ(err(qm::import_test_json("/dev/zero", "id")), "/dev/zero: Is a device, not a file");
    stdfs::create_symlink("/dev/zero", dir / "zero.json");
    // The error names the link as it was passed in, not the device behind it.
    EXPECT_EQ(err(qm::import_test_json(dir / "zero.json", "id")), (dir / "zero.json").string() + ": Is a device, not a file");
    // A relative file name lies in the current folder.
    write_import(dir, one_question(single_q));
    // The current folder belongs to the whole process, so it is put back straight after the import
    // and before the check, and later tests do not start inside this scratch folder.
    auto cwd = stdfs::current_path();
    stdfs::current_path(dir / "imp");
    // The parent path of a bare file name is empty, and the import has to take that as the current
    // folder instead of failing to resolve it.
    auto r = qm::import_test_json("test.json", "id");
    stdfs::current_path(cwd);
    EXPECT_TRUE(r.ok()) << err(r);
}

// Asset ids are compared as JSON values, so the type counts as well as the content: the text "1",
// the number 1.0 and the integer 1 are three different ids.
TEST(ImportAssets, FindByJsonValue)
{
    // The list mixes near matches with a second entry for the integer 1, an entry that is not an
    // object and one without an id; the search has to step over those last two without failing.
    auto assets = *qm::json::parse(
        R"([{"id":"1","filename":"text.png"},{"id":1.0,"filename":"float.png"},{"id":1,"filename":"int.png"},)"
        R"({"id":{"b":1,"a":2},"filename":"object.png"},{"id":1,"filename":"second.png"},"junk",{"filename":"no-id.png"}])");
    // The parsed id is a temporary that ends with this statement, so the pointer found must lead
    // into assets, which lives until the end of the test. The answer "none" covers both no match
    // and a match without a usable file name.
    auto name_of = [&](const char* id_text) {
        const qm::json::Value* a = qm::find_json_asset(*qm::json::parse(id_text), assets);
        const std::string* f = a ? qm::asset_filename(*a) : nullptr;
        return f ? *f : std::string("none");
    };
    // The search passes over the text "1" and 1.0, takes the first integer 1 and never gets to
    // second.png.
    EXPECT_EQ(name_of("1"), "int.png");
    EXPECT_EQ(name_of("\"1\""), "text.png");
    EXPECT_EQ(name_of("1.0"), "float.png");
    // The members are in another order than in the list, which makes no difference to the match.
    EXPECT_EQ(name_of(R"({"a":2,"b":1})"), "object.png");
    EXPECT_EQ(name_of("2"), "none");
    // An entry without an id is not the same as one whose id is null, so no-id.png must not be
    // found.
    EXPECT_EQ(name_of("null"), "none");
    // A file name that is not a text gives a null pointer. In an import this shows as "Image
    // missing from JSON", as in the case above with the file name 3.
    EXPECT_EQ(qm::asset_filename(*qm::json::parse(R"({"filename":["x"]})")), nullptr);
}
