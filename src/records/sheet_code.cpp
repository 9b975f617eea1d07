// Sheet-code payloads and their parser.
#include "records/sheet_code.h"

#include <vector>

#include "core/numbers.h"
#include "core/i18n.h"

namespace qm {

// Builds the bar-separated text for three kinds of page and reads such text back into a map of
// keys and values. The builders stop after the page number, so with_layout has to be applied
// before parse_sheet_code will accept the result. Values go in as given, so a "|" inside one would
// shift each later key and value.
std::string answer_sheet_payload(std::string_view administration_id, std::string_view student_id,
                                 std::string_view exam_id, uint32_t page)
{
    std::string s = "QUIREMARK|ADMIN|";
    s += administration_id;
    s += "|STUDENT|";
    s += student_id;
    s += "|EXAM|";
    s += exam_id;
    s += "|PAGE|";
    s += format_u64(page);
    return s;
}

// Without ADMIN and STUDENT keys, the parsed map differs from an answer sheet's; exam "x1", page 2
// gives "QUIREMARK|EXAM|x1|PAGE|2".
std::string proof_payload(std::string_view exam_id, uint32_t page)
{
    std::string s = "QUIREMARK|EXAM|";
    s += exam_id;
    s += "|PAGE|";
    s += format_u64(page);
    return s;
}

// The exam id stands under the key MODEL, not EXAM, which is how a parsed key page differs from a
// proof.
std::string answer_key_payload(std::string_view exam_id, uint32_t page)
{
    std::string s = "QUIREMARK|MODEL|";
    s += exam_id;
    s += "|PAGE|";
    s += format_u64(page);
    return s;
}

std::string with_layout(std::string_view payload)
{
    std::string s(payload);
    s += "|LAYOUT|";
    s += sheet_layout_version;
    return s;
}

namespace {


}  // namespace

Result<SheetCode> parse_sheet_code(std::string_view payload)
{
    size_t bar = payload.find('|');
    // Without a bar, substr takes the whole text, so "QUIREMARK" alone passes here and fails later
    // for its missing layout.
    if (payload.substr(0, bar) != sheet_code_product)
        return message_error("scan.not_quiremark");
    SheetCode code;
    if (bar != std::string_view::npos) {
        // Every piece after the first bar, empty ones included.
        std::vector<std::string_view> pieces;
        std::string_view rest = payload.substr(bar + 1);
        // A bar at the end yields one more, empty piece: "EXAM|x1|" splits into "EXAM", "x1" and
        // "", an odd number that the pairing below refuses.
        for (;;) {
            size_t next = rest.find('|');
            pieces.push_back(rest.substr(0, next));
            if (next == std::string_view::npos)
                break;
            rest.remove_prefix(next + 1);
        }
        // Pairs are checked from left to right, so in "A||B" the empty value of A is reported
        // before the missing value of B.
        for (size_t i = 0; i < pieces.size(); i += 2) {
            if (i + 1 >= pieces.size())
                return message_error("scan.qr_incomplete");
            std::string_view key = pieces[i], value = pieces[i + 1];
            if (value.empty() || code.count(std::string(key)))
                return message_error("scan.qr_ambiguous");
            code.emplace(std::string(key), std::string(value));
        }
    }
    auto layout = code.find("LAYOUT");
    if (layout == code.end())
        return message_error("scan.layout_missing");
    // The version is compared as text, so "01" is refused although it is numerically equal.
    if (layout->second != sheet_layout_version)
        return Error(translate_with("scan.layout_unsupported", {layout->second}));
    return code;
}

}  // namespace qm
