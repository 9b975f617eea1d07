// The "test.json" form of a Draft and its questions, the readers for it and
// the editor's view of one question.
#include "records/draft.h"

#include <cmath>

#include "records/json_record.h"

namespace qm {

using json::Value;

namespace {

// Turns a draft and its questions into compact JSON text and back, and a single question into a
// JSON value for the editor. The writers append to one string, so the draft's text is made of the
// same question objects that are written singly. The readers parse the text into a value first,
// then map each member name or array position to a field index and hand it to one switch per
// record. This name table, the switch cases and the array form therefore depend on the same order,
// and the first failure ends a read.
constexpr std::string_view q_fields[] = {
    "number",       "text",         "kind",         "options",      "correct",
    "max_points",   "image_path",   "source_text",  "source_style", "model_answer",
    "answer_lines", "drawing_grid", "drawing_width_mm", "drawing_height_mm"};
constexpr size_t q_field_count = std::size(q_fields);

}  // namespace

// ---- Writing ------------------------------------------------------------------

void write_question_json(std::string& out, const Q& q)
{
    // The names written here must match q_fields: the reader skips names it does not know, so a
    // misspelt member would come back as its default without an error.
    out += "{\"number\":";
    json::write_uint(out, q.number);
    out += ",\"text\":";
    json::write_string(out, q.text);
    out += ",\"kind\":";
    json::write_string(out, q.kind);
    out += ",\"options\":{";
    bool first = true;
    // The map iterates in key order, so equal options give equal text in whatever order they were
    // added.
    for (const auto& [letter, text] : q.options) {
        if (!first)
            out += ',';
        first = false;
        json::write_string(out, letter);
        out += ':';
        json::write_string(out, text);
    }
    out += "},\"correct\":[";
    for (size_t i = 0; i < q.correct.size(); ++i) {
        if (i)
            out += ',';
        json::write_string(out, q.correct[i]);
    }
    out += "],\"max_points\":";
    json::write_float(out, q.max_points);
    out += ",\"image_path\":";
    json::write_string(out, q.image_path);
    out += ",\"source_text\":";
    json::write_string(out, q.source_text);
    out += ",\"source_style\":";
    json::write_string(out, q.source_style);
    out += ",\"model_answer\":";
    json::write_string(out, q.model_answer);
    out += ",\"answer_lines\":";
    json::write_uint(out, q.answer_lines);
    out += ",\"drawing_grid\":";
    json::write_string(out, q.drawing_grid);
    out += ",\"drawing_width_mm\":";
    json::write_float(out, q.drawing_width_mm);
    out += ",\"drawing_height_mm\":";
    json::write_float(out, q.drawing_height_mm);
    out += '}';
}

std::string question_to_json(const Q& q)
{
    std::string out;
    write_question_json(out, q);
    return out;
}

std::string draft_to_json(const Draft& d)
{
    std::string out;
    out.reserve(256);
    out += "{\"title\":";
    json::write_string(out, d.title);
    out += ",\"exam_id\":";
    json::write_string(out, d.exam_id);
    out += ",\"questions\":[";
    for (size_t i = 0; i < d.questions.size(); ++i) {
        if (i)
            out += ',';
        write_question_json(out, d.questions[i]);
    }
    out += "]}";
    return out;
}

json::Value question_to_value(const Q& q)
{
    // JSON has no form for NaN or infinity, so such a number becomes null while 2.5 stays 2.5.
    auto number = [](double v) { return std::isfinite(v) ? Value(v) : Value(nullptr); };
    Value options = Value::object();
    for (const auto& [letter, text] : q.options)
        options.set(letter, text);
    Value correct = Value::array();
    for (const auto& c : q.correct)
        correct.push(c);
    // Built as a map: members in name order.
    Value v = Value::object();
    v.set("answer_lines", q.answer_lines);
    v.set("correct", std::move(correct));
    v.set("drawing_grid", q.drawing_grid);
    v.set("drawing_height_mm", number(q.drawing_height_mm));
    v.set("drawing_width_mm", number(q.drawing_width_mm));
    v.set("image_path", q.image_path);
    v.set("kind", q.kind);
    v.set("max_points", number(q.max_points));
    v.set("model_answer", q.model_answer);
    v.set("number", q.number);
    v.set("options", std::move(options));
    v.set("source_style", q.source_style);
    v.set("source_text", q.source_text);
    v.set("text", q.text);
    return v;
}

// ---- Reading --------------------------------------------------------------------

namespace {

// Option letters to texts; a letter given twice keeps its last text.
Result<std::map<std::string, std::string>> read_options(const Value& v)
{
    if (!v.is_object())
        return json::invalid_type(v, "a map");
    std::map<std::string, std::string> out;
    for (const auto& [letter, text] : v.members()) {
        QM_TRY_ASSIGN(std::string t, json::read_string(text));
        // Assigning through the index replaces an earlier text, where an insert would keep the
        // first: {"A":"x","A":"y"} gives A the text y.
        out[letter] = std::move(t);
    }
    return out;
}

// The index is the position in q_fields. The default case takes 13, the last field, and would also
// take anything larger, so callers must keep the index below q_field_count. A new field needs its
// name in the table and its case here at the same position.
Status read_q_field(Q& q, size_t i, const Value& v)
{
    switch (i) {
    case 0: { QM_TRY_ASSIGN(q.number, json::read_u32(v)); break; }
    case 1: { QM_TRY_ASSIGN(q.text, json::read_string(v)); break; }
    case 2: { QM_TRY_ASSIGN(q.kind, json::read_string(v)); break; }
    case 3: { QM_TRY_ASSIGN(q.options, read_options(v)); break; }
    case 4: { QM_TRY_ASSIGN(q.correct, json::read_string_list(v)); break; }
    case 5: { QM_TRY_ASSIGN(q.max_points, json::read_f64(v)); break; }
    case 6: { QM_TRY_ASSIGN(q.image_path, json::read_string(v)); break; }
    case 7: { QM_TRY_ASSIGN(q.source_text, json::read_string(v)); break; }
    case 8: { QM_TRY_ASSIGN(q.source_style, json::read_string(v)); break; }
    case 9: { QM_TRY_ASSIGN(q.model_answer, json::read_string(v)); break; }
    case 10: { QM_TRY_ASSIGN(q.answer_lines, json::read_u32(v)); break; }
    case 11: { QM_TRY_ASSIGN(q.drawing_grid, json::read_string(v)); break; }
    case 12: { QM_TRY_ASSIGN(q.drawing_width_mm, json::read_f64(v)); break; }
    default: { QM_TRY_ASSIGN(q.drawing_height_mm, json::read_f64(v)); break; }
    }
    return ok();
}

// `from_text`: the value was parsed from text, where an over-long array stops
// at its first extra element; a value built in memory reports its length.
Result<Q> read_q(const Value& v, bool from_text)
{
    // Starting from the defaults is what makes every member optional: {} gives number 1, kind
    // "single" and empty options A and B. A member that is present replaces its default whole, so
    // {"options":{"C":"x"}} leaves C as the only option.
    Q q = default_question();
    if (v.is_object()) {
        record::Seen seen(q_fields);
        QM_TRY(record::read_members(v, seen, [&](size_t i, const Value& value) { return read_q_field(q, i, value); }));
        return q;
    }
    if (v.is_array()) {
        // The fields are read first; only then is a longer array refused.
        const auto& items = v.items();
        // Three values fill number, text and kind and leave the rest at their defaults; an empty
        // array gives the default question. With fifteen values, a wrong type among the first
        // fourteen is reported before the excess.
        for (size_t i = 0; i < items.size(); ++i) {
            if (i == q_field_count)
                return from_text ? record::trailing_characters(items[i])
                                 : json::invalid_length(v, items.size(), "fewer elements in array");
            QM_TRY(read_q_field(q, i, items[i]));
        }
        return q;
    }
    return json::invalid_type(v, "struct Q");
}

Result<std::vector<Q>> read_q_list(const Value& v)
{
    // Drafts are read from text here, so an over-long question array gets the error with a
    // position.
    return record::read_list<Q>(v, [](const Value& item) { return read_q(item, true); });
}

constexpr std::string_view draft_fields[] = {"title", "exam_id", "questions"};

// Index 2, the questions, falls to the default case; the order is that of draft_fields.
Status read_draft_field(Draft& d, size_t i, const Value& v)
{
    switch (i) {
    case 0: { QM_TRY_ASSIGN(d.title, json::read_string(v)); break; }
    case 1: { QM_TRY_ASSIGN(d.exam_id, json::read_string(v)); break; }
    default: { QM_TRY_ASSIGN(d.questions, read_q_list(v)); break; }
    }
    return ok();
}

Result<Draft> read_draft(const Value& v)
{
    Draft d;
    auto read_field = [&](size_t i, const Value& value) { return read_draft_field(d, i, value); };
    if (v.is_object()) {
        record::Seen seen(draft_fields);
        QM_TRY(record::read_members(v, seen, read_field));
        // Checked after all members are read, so a wrong type or a duplicate is reported ahead of
        // a missing member. The names are tried in table order: {"questions":[]} fails for
        // "title", not "exam_id".
        for (size_t i = 0; i < std::size(draft_fields); ++i)
            if (!seen.has(i))
                return json::missing_field(v, draft_fields[i]);
        return d;
    }
    if (v.is_array()) {
        const auto& items = v.items();
        // A fourth element is already refused in this call, which leaves just the short array to
        // check below. With two elements, both are read and the failure then reports length 2.
        QM_TRY(record::read_elements(v, draft_fields, read_field));
        if (items.size() < std::size(draft_fields))
            return json::invalid_length(v, items.size(), "struct Draft with 3 elements");
        return d;
    }
    return json::invalid_type(v, "struct Draft");
}

}  // namespace

Result<Draft> parse_draft(std::string_view text)
{
    // Text that is not valid JSON fails here, before any field is looked at.
    QM_TRY_ASSIGN(Value v, json::parse(text));
    return read_draft(v);
}

Result<Q> parse_question(std::string_view text)
{
    QM_TRY_ASSIGN(Value v, json::parse(text));
    return read_q(v, true);
}

// The flag changes the error for an over-long array and nothing else; fields and defaults are
// handled as for parsed text.
Result<Q> question_from_value(const json::Value& v) { return read_q(v, false); }

}  // namespace qm
