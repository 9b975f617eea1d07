// The rules a test draft must pass, the editor's option text and question
// images (attached by signature, never decoded here).
#include "authoring/maker.h"

#include <cmath>
#include <set>

#include "core/digest.h"
#include "core/numbers.h"
#include "core/text.h"
#include "authoring/maker_internal.h"

namespace qm {


namespace {

bool is_capital_letter(std::string_view s) { return s.size() == 1 && s[0] >= 'A' && s[0] <= 'Z'; }

// Closed ranges; NaN is in none of them.
bool within(double v, double lo, double hi) { return v >= lo && v <= hi; }

// Returns the first broken rule only. Fields that belong to another kind are not looked at, so a
// drawing question may carry any number of answer lines.
Status check_question(const Draft& d, const Q& q)
{
    const std::string number = format_u64(q.number);
    if (is_blank(q.text))
        return message_error("maker.question_text", {number});
    // The finite test is needed beside the sign test: NaN < 0 is false, and infinity is not
    // negative. Zero points are allowed.
    if (!std::isfinite(q.max_points) || q.max_points < 0)
        return message_error("maker.question_points", {number});
    if (q.source_style != "text" && q.source_style != "code")
        return message_error("maker.question_style", {number});
    // An empty path means no image. Otherwise the path must be well formed and its bytes must be
    // in the draft, which attach_question_image sets up together.
    if (!q.image_path.empty() && (!is_asset_path(q.image_path) || !d.assets.count(q.image_path)))
        return message_error("maker.question_image", {number});

    if (q.kind == "open") {
        if (q.answer_lines < 1 || q.answer_lines > 30)
            return message_error("maker.answer_lines");
    } else if (q.kind == "drawing") {
        bool grid_ok = q.drawing_grid == "none" || q.drawing_grid == "5mm" || q.drawing_grid == "10mm";
        // Both ends count as inside, so the import's default of 170 by 100 passes with its width
        // right on the limit. A NaN size is refused, because within is false for it.
        if (!within(q.drawing_width_mm, 20, 170) || !within(q.drawing_height_mm, 20, 220) || !grid_ok)
            return message_error("maker.drawing_invalid");
    } else if (q.kind == "single" || q.kind == "multiple") {
        // The import takes any string as an option id, so this is where an id such as "a" or "10"
        // is refused. Distinct capital letters also limit a question to 26 options.
        bool options_ok = !q.options.empty();
        for (const auto& [letter, text] : q.options)
            options_ok = options_ok && is_capital_letter(letter) && !is_blank(text);
        if (!options_ok)
            return message_error("maker.question_options", {number});
        // An empty list of correct answers passes; only a letter without an option is an error.
        for (const auto& c : q.correct)
            if (!q.options.count(c))
                return message_error("maker.question_answer", {number});
        // Entries are counted, not distinct letters, so "A" given twice is refused too.
        if (q.kind == "single" && q.correct.size() > 1)
            return message_error("maker.question_answer", {number});
    } else {
        return message_error("maker.question_type", {q.kind});
    }
    return ok();
}

}  // namespace

// Checks the draft as a whole first, then the questions in order, and stops at the first error.
// Each number is checked before the question's content, so the messages of check_question name a
// number that is in range and unique so far.
Status validate_draft(const Draft& d)
{
    if (is_blank(d.title) || d.questions.empty())
        return message_error("maker.title_questions");
    // The id must come back from every printed page's QR code as it is: "|"
    // would split it on reading, and a long one makes a code too dense to scan.
    if (d.exam_id.empty() || d.exam_id.find('|') != std::string::npos || d.exam_id.size() > max_exam_id_bytes)
        return message_error("maker.exam_id_invalid");
    std::set<uint32_t> seen;
    for (const Q& q : d.questions) {
        // A repeated number is reported where it repeats.
        if (q.number < 1 || q.number > 511 || !seen.insert(q.number).second)
            return message_error("maker.question_number", {format_u64(q.number)});
        QM_TRY(check_question(d, q));
    }
    return ok();
}

// Judges the text alone, not whether the asset exists. "assets/a.png" passes; "assets/",
// "assets/.." and "assets/x/a.png" do not. The explicit length of 4 below keeps the NUL in the set
// of refused characters, where the literal would otherwise end.
bool is_asset_path(std::string_view path)
{
    constexpr std::string_view prefix = "assets/";
    if (!starts_with(path, prefix))
        return false;
    std::string_view name = path.substr(prefix.size());
    // A NUL would cut the name short where it becomes a ZIP entry name.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

// ---- Option text ------------------------------------------------------------------

Result<OptionText> parse_option_text(std::string_view text)
{
    // For example, the lines "*a|Whale", "|blue" and "B|Shark" give A the text "Whale", a line
    // feed and "blue", give B "Shark", and list A as correct.
    OptionText out;
    std::string current;  // empty: no option yet
    size_t pos = 0;
    for (;;) {
        size_t lf = text.find('\n', pos);
        std::string_view line = text.substr(pos, lf == std::string_view::npos ? std::string_view::npos : lf - pos);
        // Tested before the blank lines, and only at the very start of a line: a lone "|" adds an
        // empty line to the current option, while " |x" is read as an option with no letter and
        // refused.
        if (!line.empty() && line[0] == '|') {
            if (current.empty())
                return message_error("desk_option_syntax", {"|"});
            std::string& t = out.options[current];
            t += '\n';
            t.append(line.substr(1));
        } else if (!is_blank(line)) {
            // Blank lines never get here and do not end an option, so a "|" line after one still
            // continues the same text.
            size_t bar = line.find('|');
            if (bar == std::string_view::npos)
                return message_error("desk_option_syntax", {"|"});
            std::string_view head = trim(line.substr(0, bar));
            bool marked = !head.empty() && head[0] == '*';
            while (!head.empty() && head[0] == '*')
                head.remove_prefix(1);
            // Trimmed a second time because spaces may stand between the star and the letter, as
            // in "* a|Whale".
            std::string letter(trim(head));
            for (char& c : letter)
                if (c >= 'a' && c <= 'z')
                    c = static_cast<char>(c - 'a' + 'A');
            if (!is_capital_letter(letter))
                return message_error("desk_invalid_letter");
            // Comes after the change to capitals, so "a" and "A" count as the same option.
            if (out.options.count(letter))
                return message_error("maker.option_duplicate");
            // Only the first bar separates: "A|x|y" gives the text "x|y", with its spaces kept. An
            // empty text is accepted here and refused later by check_question.
            out.options.emplace(letter, std::string(line.substr(bar + 1)));
            if (marked)
                out.correct.push_back(letter);
            current = letter;
        }
        if (lf == std::string_view::npos)
            break;
        pos = lf + 1;
    }
    return out;
}

// ---- Images -------------------------------------------------------------------------

Result<std::string> image_extension(std::string_view b)
{
    // The length is tested first, so a file shorter than the signature is simply no match and
    // substr is never called past the end.
    auto at = [&](size_t offset, std::string_view sig) { return b.size() >= offset + sig.size() && b.substr(offset, sig.size()) == sig; };
    using namespace std::string_view_literals;
    if (at(0, "\x89PNG\r\n\x1a\n"sv))
        return std::string("png");
    if (at(0, "\xff\xd8\xff"sv))
        return std::string("jpg");
    // RIFF is a container shared with other formats and bytes 4 to 7 hold a size, so the name at
    // offset 8 has to match as well.
    if (at(0, "RIFF"sv) && at(8, "WEBP"sv))
        return std::string("webp");
    if (at(0, "BM"sv))
        return std::string("bmp");
    // Formats an image library would recognise but sheets cannot carry.
    static constexpr std::string_view other[] = {
        "GIF87a"sv, "GIF89a"sv,                  // GIF
        "II*\0"sv, "MM\0*"sv,                    // TIFF
        "\0\0\1\0"sv, "\0\0\2\0"sv,              // ICO, CUR
        "#?RADIANCE"sv, "#?RGBE"sv,              // Radiance HDR
        "farbfeld"sv, "qoif"sv, "DDS "sv,        // farbfeld, QOI, DirectDraw
        "\x76\x2f\x31\x01"sv,                    // OpenEXR
        "P1"sv, "P2"sv, "P3"sv, "P4"sv, "P5"sv, "P6"sv, "P7"sv,  // Netpbm
    };
    for (std::string_view sig : other)
        if (at(0, sig))
            return message_error("maker.image_format");
    // These files begin with a four-byte box size, which is why the signature is sought at offset
    // 4.
    if (at(4, "ftypavif"sv) || at(4, "ftypavis"sv))
        return message_error("maker.image_format");
    return Error("The image format could not be determined");
}

// Everything that can be refused comes before the first change, so an unreadable, oversized or
// unsupported file leaves the draft as it was. An index out of range is a caller's mistake and a
// fault, not an error to show.
Status attach_question_image(Draft& d, size_t index, const fs::Path& file)
{
    if (index >= d.questions.size())
        fault("attach_question_image: no question at index " + std::to_string(index));
    QM_TRY_ASSIGN(std::optional<std::string> read, fs::read_file_up_to(file, image_size_limit));
    if (!read)
        return message_error("maker.image_size");
    std::string bytes = std::move(*read);
    QM_TRY_ASSIGN(std::string ext, image_extension(bytes));
    // Named by content, so the same picture on two questions is stored once. The extension comes
    // from the signature, not from the file's name. The digest has to be taken before the bytes
    // are moved away below.
    std::string path = "assets/" + sha256_hex(bytes) + "." + ext;
    d.assets[path] = std::move(bytes);
    // The path is moved only now because the line before still needs it as the key.
    d.questions[index].image_path = std::move(path);
    return ok();
}

}  // namespace qm
