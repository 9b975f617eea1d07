// The draft rules (order and boundaries), the editor's option text, asset
// names and question images by signature.
#include "authoring/maker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>

#include "authoring/maker_test_support.h"
#include "core/digest.h"
#include "support/temp.h"

using qm::Draft;
using qm::Q;
using qmtest::Scratch;

namespace {

// NaN compares false with every number, so a range check written as below the minimum or above the
// maximum would let it through. The cases with it pin that points and drawing sizes are refused
// anyway.
constexpr double nan_v = std::numeric_limits<double>::quiet_NaN();
// Infinity is not negative, so a check for points below zero alone would accept it.
constexpr double inf_v = std::numeric_limits<double>::infinity();

// One valid question of each kind; each case below breaks one thing.
Draft valid_draft()
{
    // The error texts name a question by its number, not by its place in the list. The first
    // question keeps the default number, which the cases expect to be 1, and the others get 2 to
    // 4, so here questions[2] is reported as question 3.
    Draft d;
    d.title = "Toets";
    d.exam_id = "0123456789abcdef";
    Q single = qm::default_question();
    single.text = "Hoofdstad van Frankrijk?";
    single.options = {{"A", "Parijs"}, {"B", "Rome"}};
    single.correct = {"A"};
    // A copy of the single question, so it inherits its text and options; a change to those above
    // reaches question 2 as well.
    Q multiple = single;
    multiple.number = 2;
    multiple.kind = "multiple";
    multiple.correct = {"A", "B"};
    Q open = qm::default_question();
    open.number = 3;
    open.kind = "open";
    open.text = "Leg uit.";
    Q drawing = qm::default_question();
    drawing.number = 4;
    drawing.kind = "drawing";
    drawing.text = "Teken.";
    d.questions = {single, multiple, open, drawing};
    // The bytes are not a real picture. The case that points a question at this path still passes,
    // because validation looks at the path and its presence among the assets, not at the contents.
    // In the unedited draft no question uses it, so an unreferenced asset is no error either.
    d.assets["assets/plain.png"] = "png";
    return d;
}

}  // namespace

// Each case edits a fresh valid draft and expects the first broken rule to be reported. The order
// is title and questions, exam id, and then for one question after another: number, text, points,
// source style, image and the rules of its kind. Cases named "x before y" break two rules at once,
// so swapping two checks in the validator fails them even though each check on its own still
// works.
TEST_F(AuthoringTexts, DraftRulesInOrderWithBoundaries)
{
    using Edit = std::function<void(Draft&)>;
    // The exam id limit counts bytes: 62 x's plus a two-byte character make 64 and pass, 63 plus
    // the same character make 65 and fail, though that is only 64 characters. The id with a NUL
    // needs its explicit length 5, or the string would end after "ab". A repeated number is
    // noticed at its second use, so with 7 at places 0 and 2 the empty text at place 1 is reported
    // first. The dash before "30" ends its literal because the hex escape would swallow the
    // digits.
    struct Case {
        const char* what;
        Edit edit;
        const char* error;  // "ok" when the draft passes
    } cases[] = {
        {"valid", [](Draft&) {}, "ok"},
        // 1. title and questions
        {"blank title", [](Draft& d) { d.title = "   "; }, "Give the test a title and at least one question"},
        {"unicode blank title", [](Draft& d) { d.title = "\xe3\x80\x80\t"; }, "Give the test a title and at least one question"},
        {"no questions", [](Draft& d) { d.questions.clear(); }, "Give the test a title and at least one question"},
        {"title before exam id", [](Draft& d) { d.title.clear(); d.exam_id.clear(); }, "Give the test a title and at least one question"},
        // 2. exam id
        {"empty exam id", [](Draft& d) { d.exam_id.clear(); }, "Invalid test ID"},
        {"bar in exam id", [](Draft& d) { d.exam_id = "ab|cd"; }, "Invalid test ID"},
        {"exam id before questions", [](Draft& d) { d.exam_id = "|"; d.questions[0].number = 0; }, "Invalid test ID"},
        {"exam id with a NUL", [](Draft& d) { d.exam_id = std::string("ab\0cd", 5); }, "ok"},
        {"exam id of 64 bytes", [](Draft& d) { d.exam_id = std::string(62, 'x') + "\xc3\xa9"; }, "ok"},
        {"exam id of 65 bytes", [](Draft& d) { d.exam_id = std::string(63, 'x') + "\xc3\xa9"; }, "Invalid test ID"},
        // 3.1 numbers
        {"number 0", [](Draft& d) { d.questions[0].number = 0; }, "Duplicate or invalid question number 0"},
        {"number 512", [](Draft& d) { d.questions[0].number = 512; }, "Duplicate or invalid question number 512"},
        {"number 1 and 511", [](Draft& d) { d.questions[1].number = 511; }, "ok"},
        {"repeat reported at the second", [](Draft& d) { d.questions[0].number = 7; d.questions[2].number = 7; d.questions[1].text = ""; },
         "Enter the text for question 2"},
        {"repeat", [](Draft& d) { d.questions[0].number = 7; d.questions[2].number = 7; }, "Duplicate or invalid question number 7"},
        {"number before text", [](Draft& d) { d.questions[0].number = 0; d.questions[0].text = ""; }, "Duplicate or invalid question number 0"},
        // 3.2 text
        {"blank text", [](Draft& d) { d.questions[2].text = " \n "; }, "Enter the text for question 3"},
        {"text before points", [](Draft& d) { d.questions[2].text = ""; d.questions[2].max_points = -1; }, "Enter the text for question 3"},
        // 3.3 points
        {"zero points", [](Draft& d) { d.questions[0].max_points = 0; }, "ok"},
        {"negative zero points", [](Draft& d) { d.questions[0].max_points = -0.0; }, "ok"},
        {"-0.5 points", [](Draft& d) { d.questions[0].max_points = -0.5; }, "Invalid points for question 1"},
        {"NaN points", [](Draft& d) { d.questions[0].max_points = nan_v; }, "Invalid points for question 1"},
        {"infinite points", [](Draft& d) { d.questions[0].max_points = inf_v; }, "Invalid points for question 1"},
        {"points before style", [](Draft& d) { d.questions[0].max_points = nan_v; d.questions[0].source_style = "x"; }, "Invalid points for question 1"},
        // 3.4 source style
        {"code style", [](Draft& d) { d.questions[0].source_style = "code"; }, "ok"},
        {"style is case-sensitive", [](Draft& d) { d.questions[0].source_style = "Code"; }, "Unknown source formatting for question 1"},
        {"style before image", [](Draft& d) { d.questions[0].source_style = ""; d.questions[0].image_path = "x"; }, "Unknown source formatting for question 1"},
        // 3.5 image
        {"image in assets", [](Draft& d) { d.questions[0].image_path = "assets/plain.png"; }, "ok"},
        {"image not in assets", [](Draft& d) { d.questions[0].image_path = "assets/other.png"; }, "Image missing for question 1"},
        {"image not an asset path", [](Draft& d) { d.assets["assets/../x"] = "x"; d.questions[0].image_path = "assets/../x"; }, "Image missing for question 1"},
        {"image before kind", [](Draft& d) { d.questions[0].image_path = "q.png"; d.questions[0].kind = "essay"; }, "Image missing for question 1"},
        // 3.6 open
        {"0 answer lines", [](Draft& d) { d.questions[2].answer_lines = 0; }, "Use 1\xe2\x80\x93" "30 answer lines"},
        {"1 answer line", [](Draft& d) { d.questions[2].answer_lines = 1; }, "ok"},
        {"30 answer lines", [](Draft& d) { d.questions[2].answer_lines = 30; }, "ok"},
        {"31 answer lines", [](Draft& d) { d.questions[2].answer_lines = 31; }, "Use 1\xe2\x80\x93" "30 answer lines"},
        {"open ignores options", [](Draft& d) { d.questions[2].options = {{"a", ""}}; d.questions[2].correct = {"Z"}; }, "ok"},
        // 3.6 drawing
        {"drawing 170 x 220", [](Draft& d) { d.questions[3].drawing_width_mm = 170; d.questions[3].drawing_height_mm = 220; }, "ok"},
        {"drawing 20 x 20", [](Draft& d) { d.questions[3].drawing_width_mm = 20; d.questions[3].drawing_height_mm = 20; }, "ok"},
        {"drawing 170.5 wide", [](Draft& d) { d.questions[3].drawing_width_mm = 170.5; }, "Invalid drawing area"},
        {"drawing 19 high", [](Draft& d) { d.questions[3].drawing_height_mm = 19; }, "Invalid drawing area"},
        {"drawing 220.001 high", [](Draft& d) { d.questions[3].drawing_height_mm = 220.001; }, "Invalid drawing area"},
        {"drawing NaN wide", [](Draft& d) { d.questions[3].drawing_width_mm = nan_v; }, "Invalid drawing area"},
        {"drawing NaN high", [](Draft& d) { d.questions[3].drawing_height_mm = nan_v; }, "Invalid drawing area"},
        {"grid 5mm", [](Draft& d) { d.questions[3].drawing_grid = "5mm"; }, "ok"},
        {"grid 10mm", [](Draft& d) { d.questions[3].drawing_grid = "10mm"; }, "ok"},
        {"grid with a blank", [](Draft& d) { d.questions[3].drawing_grid = "5 mm"; }, "Invalid drawing area"},
        {"drawing ignores answer lines", [](Draft& d) { d.questions[3].answer_lines = 0; }, "ok"},
        // 3.6 choice
        {"no options", [](Draft& d) { d.questions[0].options.clear(); }, "Fill in the answer options for question 1 (A\xe2\x80\x93Z)"},
        {"lower-case key", [](Draft& d) { d.questions[0].options = {{"a", "x"}}; d.questions[0].correct.clear(); },
         "Fill in the answer options for question 1 (A\xe2\x80\x93Z)"},
        {"two-letter key", [](Draft& d) { d.questions[0].options["AB"] = "x"; }, "Fill in the answer options for question 1 (A\xe2\x80\x93Z)"},
        {"blank option text", [](Draft& d) { d.questions[1].options["B"] = "  "; }, "Fill in the answer options for question 2 (A\xe2\x80\x93Z)"},
        {"options Z", [](Draft& d) { d.questions[0].options["Z"] = "z"; }, "ok"},
        {"single without correct", [](Draft& d) { d.questions[0].correct.clear(); }, "ok"},
        {"single with two correct", [](Draft& d) { d.questions[0].correct = {"A", "B"}; }, "Invalid model answer for question 1"},
        {"correct not an option", [](Draft& d) { d.questions[1].correct = {"A", "C"}; }, "Invalid model answer for question 2"},
        {"options before correct", [](Draft& d) { d.questions[1].correct = {"C"}; d.questions[1].options["B"] = ""; },
         "Fill in the answer options for question 2 (A\xe2\x80\x93Z)"},
        {"choice ignores drawing", [](Draft& d) { d.questions[0].drawing_width_mm = nan_v; d.questions[0].answer_lines = 0; }, "ok"},
        // 3.6 other kinds
        {"unknown kind", [](Draft& d) { d.questions[2].kind = "essay"; }, "Unknown question type: essay"},
        {"kind is case-sensitive", [](Draft& d) { d.questions[0].kind = "Single"; }, "Unknown question type: Single"},
        // Questions in list order: the first broken one is reported.
        {"first broken question", [](Draft& d) { d.questions[3].kind = "x"; d.questions[1].text = ""; }, "Enter the text for question 2"},
    };
    for (const auto& c : cases) {
        Draft d = valid_draft();
        c.edit(d);
        // Taken after the edit and before validation, so the comparisons below show that
        // validation leaves the draft as it was, whether it passes or fails.
        Draft before = d;
        EXPECT_EQ(err(qm::validate_draft(d)), c.error) << c.what;
        // Compared through the text form: a NaN never equals itself.
        EXPECT_EQ(qm::draft_to_json(d), qm::draft_to_json(before)) << c.what;
        // Asset bytes are plain strings that equal themselves, so they need no detour through the
        // text form.
        EXPECT_EQ(d.assets, before.assets) << c.what;
    }
    // The default question alone does not pass until its texts are filled in.
    Draft fresh{"T", "e", "", "", "", {qm::default_question()}, {}};
    // Title "T" and exam id "e" satisfy the rules for the whole draft, so the error comes from the
    // question itself, whose default text counts as blank.
    EXPECT_EQ(err(qm::validate_draft(fresh)), "Enter the text for question 1");
    fresh.questions[0].text = "x";
    // With the text filled in, checking gets as far as the options: the default question is a
    // choice question whose options are not complete yet.
    EXPECT_EQ(err(qm::validate_draft(fresh)), "Fill in the answer options for question 1 (A\xe2\x80\x93Z)");
}

// The part before the first bar names the option: blanks around it are dropped, leading stars mark
// it as correct and the letter is made upper case. What follows the bar is kept byte for byte, so
// further bars, blanks and a carriage return stay in the text. A line that begins with a bar
// continues the option above it after a newline, and blank lines are skipped even between an
// option and its continuation.
TEST_F(AuthoringTexts, OptionTextSyntax)
{
    // In " * a |t" the star and blanks go, which leaves option A, marked correct, with text "t".
    // "A|x", two blank lines and "|verder" give A the text "x\nverder". A continuation bar must be
    // the first character: "  |y" is read as an option with an empty letter and fails, while
    // "|vervolg" with no option above it gets the syntax message. Duplicates are found after the
    // change to upper case, so "A" followed by "a" collides.
    struct Case {
        const char* text;
        std::map<std::string, std::string> options;
        std::vector<std::string> correct;
        const char* error;  // nullptr when it parses
    } cases[] = {
        {"A|Berlijn\nB|Rome", {{"A", "Berlijn"}, {"B", "Rome"}}, {}, nullptr},
        {"C|c\nA|a\n*B|b", {{"A", "a"}, {"B", "b"}, {"C", "c"}}, {"B"}, nullptr},
        {"*c| woord", {{"C", " woord"}}, {"C"}, nullptr},
        {"**b|x", {{"B", "x"}}, {"B"}, nullptr},
        {" * a |t", {{"A", "t"}}, {"A"}, nullptr},
        {"*B|x\n*A|y", {{"A", "y"}, {"B", "x"}}, {"B", "A"}, nullptr},
        {"A|eerste\n|tweede\n|  derde|", {{"A", "eerste\ntweede\n  derde|"}}, {}, nullptr},
        {"A|x\n\n   \n|verder\nB|y", {{"A", "x\nverder"}, {"B", "y"}}, {}, nullptr},
        {"A|x|y", {{"A", "x|y"}}, {}, nullptr},
        {"A|x\r\nB|y\r", {{"A", "x\r"}, {"B", "y\r"}}, {}, nullptr},
        {"A|", {{"A", ""}}, {}, nullptr},
        {"A|   ", {{"A", "   "}}, {}, nullptr},  // blank texts are the rules' business
        {"", {}, {}, nullptr},
        {"\n\n", {}, {}, nullptr},
        {"b*|x", {}, {}, "Invalid letter"},
        {"|vervolg", {}, {}, "Use LETTER|text"},
        {"\n|vervolg", {}, {}, "Use LETTER|text"},
        {" |x", {}, {}, "Invalid letter"},
        {"A|x\n  |y", {}, {}, "Invalid letter"},
        {"A x", {}, {}, "Use LETTER|text"},
        {"A|x\nB", {}, {}, "Use LETTER|text"},
        {"AB|x", {}, {}, "Invalid letter"},
        {"1|x", {}, {}, "Invalid letter"},
        {"\xc3\xa4|x", {}, {}, "Invalid letter"},
        {"*|x", {}, {}, "Invalid letter"},
        {"A|x\na|y", {}, {}, "Duplicate answer option letter"},
        {"A|x\n*A|y", {}, {}, "Duplicate answer option letter"},
    };
    for (const auto& c : cases) {
        auto r = qm::parse_option_text(c.text);
        // When the text is wrongly accepted, err gives "ok", which differs from the expected
        // message, so that fails here too. The continue keeps the lines below from reading a value
        // out of a failed result.
        if (c.error) {
            EXPECT_EQ(err(r), c.error) << c.text;
            continue;
        }
        // An assertion rather than an expectation, because the next lines read the parsed value.
        // It ends the whole test, so later cases do not run after a failure here.
        ASSERT_TRUE(r.ok()) << c.text << ": " << err(r);
        EXPECT_EQ(r->options, c.options) << c.text;
        // The correct letters keep the order of the text while the options are sorted by key:
        // "*B|x" followed by "*A|y" gives options A, B but correct B, A.
        EXPECT_EQ(r->correct, c.correct) << c.text;
    }
    // A lower-case letter typed in the editor becomes a key the rules accept;
    // the same key in an imported draft is refused.
    Draft d = valid_draft();
    // Only the options are replaced. The draft still has "A" as its correct answer, so it passes
    // only if the parser turned the typed "a" into the key "A".
    d.questions[0].options = qm::parse_option_text("*a|Parijs\nb|Rome")->options;
    EXPECT_EQ(err(qm::validate_draft(d)), "ok");
    d.questions[0].options = {{"a", "Parijs"}, {"b", "Rome"}};
    // Without a correct answer, the lower-case keys are the only thing left for the rules to
    // refuse.
    d.questions[0].correct.clear();
    EXPECT_EQ(err(qm::validate_draft(d)), "Fill in the answer options for question 1 (A\xe2\x80\x93Z)");
}

// An asset path is "assets/" plus exactly one name. The prefix is case-sensitive, and a slash,
// backslash, colon or NUL in the name is refused, as are an empty name, "." and "..". Three dots
// are an ordinary name and pass, so the check may not simply refuse names made of dots.
TEST(AssetPath, Forms)
{
    // A std::string rather than a C string, so that the path with a NUL reaches the check whole:
    // 12 bytes up to ".png", the NUL and 4 more make 17.
    struct Case {
        std::string path;
        bool ok;
    } cases[] = {
        {std::string("assets/a.png\0.jpg", 17), false},  // a ZIP entry name would end at the NUL
        {"assets/picture.png", true},
        {"assets/0123abcd.jpg", true},
        {"assets/...", true},
        {"assets/", false},
        {"assets/.", false},
        {"assets/..", false},
        {"assets/a/b.png", false},
        {"assets/a\\b.png", false},
        {"assets/c:b.png", false},
        {"images/a.png", false},
        {"Assets/a.png", false},
        {"a.png", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qm::is_asset_path(c.path), c.ok) << c.path;
}

// There are three outcomes: an extension for a supported format, one message for signatures that
// are recognised but not supported, such as GIF and TIFF, and another for unknown bytes. The first
// bytes alone decide; a valid PNG signature followed by rubbish is still "png".
TEST_F(AuthoringTexts, ImageFormatBySignatureOnly)
{
    // Signatures that contain NUL bytes are given with their length, or they would be cut at the
    // first one. A RIFF file needs its form type as well: WEBP is accepted, while WAVE counts as
    // unknown. A PNG signature cut after four bytes is unknown too, whereas "BM" alone is enough
    // for BMP. The AVIF literal is split because "f" is a hex digit and would join the escape
    // before it.
    struct Case {
        std::string bytes;
        const char* result;
    } cases[] = {
        {std::string("\x89PNG\r\n\x1a\n", 8), "png"},
        {std::string("\x89PNG\r\n\x1a\n", 8) + "broken", "png"},  // not decoded
        {"\xff\xd8\xff\xe0rest", "jpg"},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16), "webp"},
        {"BM", "bmp"},
        {"GIF89a...", "Choose PNG, JPG, WebP or BMP"},
        {"GIF87a", "Choose PNG, JPG, WebP or BMP"},
        {std::string("II*\0", 4), "Choose PNG, JPG, WebP or BMP"},
        {std::string("MM\0*", 4), "Choose PNG, JPG, WebP or BMP"},
        {std::string("\0\0\1\0", 4), "Choose PNG, JPG, WebP or BMP"},
        {std::string("\0\0\0\x1c" "ftypavif", 12), "Choose PNG, JPG, WebP or BMP"},
        {std::string("RIFF\x10\0\0\0WAVEfmt ", 16), "The image format could not be determined"},
        {"\x89PNG", "The image format could not be determined"},
        {"<svg/>", "The image format could not be determined"},
        {"", "The image format could not be determined"},
    };
    for (const auto& c : cases) {
        auto r = qm::image_extension(c.bytes);
        // The expected column holds either the extension or the message, so success and failure go
        // through one comparison.
        EXPECT_EQ(r.ok() ? *r : err(r), c.result) << c.bytes;
    }
}

TEST_F(AuthoringTexts, AttachImageBySizeAndSignature)
{
    Scratch dir;
    Draft d = valid_draft();
    std::string png = qmtest::png_bytes(3);
    qmtest::write_text(dir / "a.png", png);
    // The same bytes under a name without an image extension: the ".png" of the asset must come
    // from the contents, not from the file name.
    qmtest::write_text(dir / "same-picture.bin", png);

    ASSERT_EQ(err(qm::attach_question_image(d, 0, dir / "a.png")), "ok");
    ASSERT_EQ(err(qm::attach_question_image(d, 1, dir / "same-picture.bin")), "ok");
    // The asset name is the digest of the contents plus the detected extension, so attaching equal
    // files to two questions yields one shared asset.
    std::string path = "assets/" + qm::sha256_hex(png) + ".png";
    EXPECT_EQ(d.questions[0].image_path, path);
    EXPECT_EQ(d.questions[1].image_path, path);
    EXPECT_EQ(d.assets.at(path), png);
    // Ties the two parts together: the path that attaching produces also passes the validator's
    // asset path and presence checks.
    EXPECT_EQ(err(qm::validate_draft(d)), "ok");

    // The size limit: exactly 32,000,000 bytes pass, one more fails.
    std::string big = png;
    // Zero bytes are added behind a real PNG, so the signature stays intact and the size is all
    // that can decide. The padding does no harm because the picture is judged by its signature.
    big.resize(qm::image_size_limit, '\0');
    qmtest::write_text(dir / "limit.png", big);
    EXPECT_EQ(err(qm::attach_question_image(d, 2, dir / "limit.png")), "ok");
    big.push_back('\0');
    qmtest::write_text(dir / "over.png", big);

    // Taken after the three successful attachments. A failed one must leave the draft as it was,
    // with no changed image path on question 0 and no stray asset.
    Draft before = d;
    // Errors from the file system keep the system's text and number. The directory error is
    // preceded by the path, while the error for a missing file is not.
    struct Case {
        qm::fs::Path file;
        std::string error;
    } failing[] = {
        {dir / "over.png", "Image too large"},
        {dir / "missing.png", "No such file or directory (os error 2)"},
        {dir.path(), dir.path().string() + ": Is a directory (os error 21)"},
    };
    for (const auto& c : failing) {
        EXPECT_EQ(err(qm::attach_question_image(d, 0, c.file)), c.error) << c.file;
        EXPECT_EQ(d, before);
    }
    qmtest::write_text(dir / "anim.gif", "GIF89a\x01\x00\x01\x00");
    EXPECT_EQ(err(qm::attach_question_image(d, 0, dir / "anim.gif")), "Choose PNG, JPG, WebP or BMP");
    // The name ends in .png but the contents are text, so the extension must not help it through.
    qmtest::write_text(dir / "notes.png", "just text");
    EXPECT_EQ(err(qm::attach_question_image(d, 0, dir / "notes.png")), "The image format could not be determined");
    // Failures that come after the file has been read, at the signature check, must leave the
    // draft untouched as well.
    EXPECT_EQ(d, before);
}

TEST_F(AuthoringTexts, AttachImageNeverHangsOrReadsAHugeFileWhole)
{
    Scratch dir;
    Draft d = valid_draft();
    // A pipe is refused at once instead of waited for.
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
    // Opening a pipe for reading normally blocks until something opens it for writing, which never
    // happens here. If the check on the file type were lost, this test would hang instead of fail.
    EXPECT_EQ(err(qm::attach_question_image(d, 0, dir / "pipe.png")), (dir / "pipe.png").string() + ": Is a pipe, not a file");
    // A sparse file of 8 GiB: refused after reading one byte past the limit.
    {
        std::string name = (dir / "huge.png").string();
        FILE* f = std::fopen(name.c_str(), "wb");
        ASSERT_TRUE(f);
        // With a valid PNG signature in front, the size is the only reason left to refuse the
        // file.
        std::fwrite("\x89PNG\r\n\x1a\n", 1, 8, f);
        // Closing writes the buffered 8 bytes to the file before truncate extends it by name.
        std::fclose(f);
        // Extending leaves a hole that reads as zeros, so hardly any disk space is used. The LL
        // suffix is needed because 8 << 30 is 8,589,934,592, too large for a 32-bit int.
        ASSERT_EQ(::truncate(name.c_str(), 8LL << 30), 0);
    }
    EXPECT_EQ(err(qm::attach_question_image(d, 0, dir / "huge.png")), "Image too large");
    // An endless device, itself or behind a link, is not read at all.
    EXPECT_EQ(err(qm::attach_question_image(d, 0, "/dev/zero")), "/dev/zero: Is a device, not a file");
    ASSERT_EQ(::symlink("/dev/zero", (dir / "zero.png").c_str()), 0);
    // The check looks at what the link leads to, but the message names the path the caller gave.
    EXPECT_EQ(err(qm::attach_question_image(d, 0, dir / "zero.png")), (dir / "zero.png").string() + ": Is a device, not a file");
}
