// The JSON reader and every record reader on top of it, fed the same text.
// Beyond not crashing: a value that reads re-writes to a text that reads back
// as the same value and writes to the same bytes again, and so does every
// record (the model's bytes are compared when a layout is issued again).
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/json.h"
#include "fixture.h"
#include "records/draft.h"
#include "records/model.h"

using qmfuzz::check;

namespace {

template <class T, class Read, class Write>
void round_trip(const char* what, std::string_view text, Read read, Write write)
{
    auto first = read(text);
    if (!first.ok())
        return;
    const std::string written = write(*first);
    auto second = read(written);
    check(second.ok(), what, written);
    check(*second == *first, what, written);
    check(write(*second) == written, what, written);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qm::set_language("en");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    auto value = qm::json::parse(text);
    if (value.ok()) {
        const std::string compact = qm::json::write(*value);
        auto again = qm::json::parse(compact);
        check(again.ok(), "compact JSON reads back", compact);
        check(*again == *value, "compact JSON reads back as the same value", compact);
        check(qm::json::write(*again) == compact, "compact JSON writes the same bytes", compact);
        auto pretty = qm::json::parse(qm::json::write_pretty(*value));
        check(pretty.ok() && *pretty == *value, "pretty JSON reads back as the same value", compact);

        // A question read from a parsed value, as the import builds it.
        auto q = qm::question_from_value(*value);
        if (q.ok()) {
            auto back = qm::question_from_value(qm::question_to_value(*q));
            check(back.ok() && *back == *q, "question value round trip", compact);
        }
    }

    round_trip<qm::Model>("model", text, qm::parse_model, qm::model_to_json);
    round_trip<qm::Draft>("draft", text, qm::parse_draft, qm::draft_to_json);
    round_trip<qm::Q>("question", text, qm::parse_question, qm::question_to_json);
    round_trip<qm::Key>("key", text, qm::parse_key, qm::key_to_json);
    round_trip<qm::ItemModel>("item model", text, qm::parse_item_model, qm::item_model_to_json);

    // Read only: no writer of their own.
    (void)qm::parse_layout_geometry(text);
    (void)qm::parse_geometry(text);
    return 0;
}
