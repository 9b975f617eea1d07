// The sheet model's JSON text: the writer that issued layouts are compared
// by, the readers of Model, Question and Geometry, the Key and ItemModel
// views, and the digest forms of the analysis inputs.
#include "records/model.h"

#include <optional>

#include "core/digest.h"
#include "core/json.h"
#include "records/json_record.h"

namespace qm {

using json::Value;

// ---- Writing ------------------------------------------------------------------

namespace {

// Writes sheet models, keys and items as compact JSON with a fixed member order, reads them from
// text, and feeds the item and response forms to a SHA-256 digest. The writers append to a string
// owned by the caller, and Question and Item share the code for their first six members in both
// directions. Reading goes from text to a parsed value, then from a member name or array position
// to a field index, and from there to the code that fills that field. The name tables must
// therefore keep the order that the index tests expect. The first error ends a read and is passed
// up unchanged.
void write_string_list(std::string& out, const std::vector<std::string>& list)
{
    out += '[';
    for (size_t i = 0; i < list.size(); ++i) {
        if (i)
            out += ',';
        json::write_string(out, list[i]);
    }
    out += ']';
}

void write_float_list(std::string& out, const std::vector<double>& list)
{
    out += '[';
    for (size_t i = 0; i < list.size(); ++i) {
        if (i)
            out += ',';
        json::write_float(out, list[i]);
    }
    out += ']';
}

// std::map orders std::string keys by their bytes (char_traits compares as
// unsigned char), which is the order the text form wants.
void write_float_map(std::string& out, const std::map<std::string, double>& map)
{
    out += '{';
    bool first = true;
    for (const auto& [k, v] : map) {
        if (!first)
            out += ',';
        first = false;
        json::write_string(out, k);
        out += ':';
        json::write_float(out, v);
    }
    out += '}';
}

// A Question and an Item open with the same six members; this writes the
// object's opening brace and those, in that order.
template <class R>
void write_shared_members(std::string& out, const R& r)
{
    out += "{\"number\":";
    json::write_uint(out, r.number);
    out += ",\"kind\":";
    json::write_string(out, r.kind);
    out += ",\"max_points\":";
    json::write_float(out, r.max_points);
    out += ",\"options\":";
    write_string_list(out, r.options);
    out += ",\"correct\":";
    write_string_list(out, r.correct);
    out += ",\"model_answer\":";
    json::write_string(out, r.model_answer);
}

// The geometry is written flat, beside the question's own members and not as a nested object;
// read_question expects the same flat form.
void write_question(std::string& out, const Question& q)
{
    // This leaves the object open and without a trailing comma, so each member added here brings
    // its own leading comma and the brace is closed at the end.
    write_shared_members(out, q);
    out += ",\"page_number\":";
    json::write_uint(out, q.geometry.page_number);
    out += ",\"crop_box\":";
    write_float_list(out, q.geometry.crop_box);
    out += ",\"option_positions\":";
    write_float_map(out, q.geometry.option_positions);
    out += '}';
}

}  // namespace

std::string model_to_json(const Model& m)
{
    std::string out;
    out.reserve(128);
    out += "{\"pages_per_student\":";
    json::write_uint(out, m.pages_per_student);
    out += ",\"questions\":[";
    for (size_t i = 0; i < m.questions.size(); ++i) {
        if (i)
            out += ',';
        write_question(out, m.questions[i]);
    }
    out += "]}";
    return out;
}

// Just the number and the points of each question go out. A key without questions gives
// {"questions":[]}, which parse_key accepts.
std::string key_to_json(const Key& k)
{
    std::string out = "{\"questions\":[";
    for (size_t i = 0; i < k.questions.size(); ++i) {
        if (i)
            out += ',';
        out += "{\"number\":";
        json::write_uint(out, k.questions[i].number);
        out += ",\"max_points\":";
        json::write_float(out, k.questions[i].max_points);
        out += '}';
    }
    out += "]}";
    return out;
}

// This text is what hash_item digests, so a change to a member's name, place or number format
// changes the digests of unchanged items. The label goes out as "label" even when it was read
// under its second name "text", so both spellings lead to the same digest.
void write_item_digest_form(std::string& out, const Item& item)
{
    write_shared_members(out, item);
    out += ",\"label\":";
    json::write_string(out, item.label);
    out += ",\"topic\":";
    json::write_string(out, item.topic);
    out += '}';
}

// Fixed text for hashing, like the item's: score first, then answer, and both are written even
// when the answer is empty.
void write_item_response_digest_form(std::string& out, const ItemResponse& r)
{
    out += "{\"score\":";
    json::write_float(out, r.score);
    out += ",\"answer\":";
    json::write_string(out, r.answer);
    out += '}';
}

std::string item_digest_form(const Item& item)
{
    std::string out;
    write_item_digest_form(out, item);
    return out;
}

std::string item_response_digest_form(const ItemResponse& r)
{
    std::string out;
    write_item_response_digest_form(out, r);
    return out;
}

// The elements use the digest form, so an edit to that form also changes this text.
std::string item_model_to_json(const ItemModel& m)
{
    std::string out = "{\"questions\":[";
    for (size_t i = 0; i < m.questions.size(); ++i) {
        if (i)
            out += ',';
        write_item_digest_form(out, m.questions[i]);
    }
    out += "]}";
    return out;
}

// Adds one item to a running digest and leaves finishing it to the caller. Several items hashed
// into one sink give a result that depends on their order.
Status hash_item(const Item& item, Sha256& sink)
{
    sink.update(item_digest_form(item));
    return ok();
}

// Takes the same route as hash_item: the whole text form is built first and then passed to the
// sink in one piece.
Status hash_item_response(const ItemResponse& r, Sha256& sink)
{
    sink.update(item_response_digest_form(r));
    return ok();
}

// ---- Reading --------------------------------------------------------------------

namespace {

// Geometry members, in declared order (also the order of the array form).
constexpr std::string_view geometry_fields[] = {"page_number", "crop_box", "option_positions"};

// Serves both a Geometry standing alone and the flat members of a question. Index 2,
// option_positions, falls to the default case, so a new field needs a case of its own before it.
Status read_geometry_field(Geometry& g, size_t i, const Value& v)
{
    switch (i) {
    case 0: {
        QM_TRY_ASSIGN(g.page_number, json::read_u32(v));
        break;
    }
    case 1: {
        QM_TRY_ASSIGN(g.crop_box, json::read_f64_list(v));
        break;
    }
    default: {
        QM_TRY_ASSIGN(g.option_positions, json::read_f64_map(v));
        break;
    }
    }
    return ok();
}

Result<Geometry> read_geometry(const Value& v)
{
    // No field is required: {} and [] both succeed and leave the values a Geometry starts with. A
    // shorter array fills the fields from the front, so [2] sets page_number alone.
    Geometry g;
    auto read_field = [&](size_t i, const Value& value) { return read_geometry_field(g, i, value); };
    if (v.is_object()) {
        record::Seen seen(geometry_fields);
        QM_TRY(record::read_members(v, seen, read_field));
        return g;
    }
    if (v.is_array()) {
        QM_TRY(record::read_elements(v, geometry_fields, read_field));
        return g;
    }
    return json::invalid_type(v, "struct Geometry");
}

// An index into this table selects the case in read_shared_field, and read_question relies on
// positions 0 and 1 being the two required members.
constexpr std::string_view question_fields[] = {"number", "kind", "max_points", "options", "correct", "model_answer"};

// The members a Question shares with an Item (question_fields, which open
// item_fields in the same order).
template <class R>
Status read_shared_field(R& r, size_t i, const Value& v)
{
    // Index 5, model_answer, falls to the default case. An Item's indexes 6 and 7 must not arrive
    // here, as they would overwrite the model answer; read_item_field keeps them away.
    switch (i) {
    case 0: {
        QM_TRY_ASSIGN(r.number, json::read_u32(v));
        break;
    }
    case 1: {
        QM_TRY_ASSIGN(r.kind, json::read_string(v));
        break;
    }
    case 2: {
        QM_TRY_ASSIGN(r.max_points, json::read_f64(v));
        break;
    }
    case 3: {
        QM_TRY_ASSIGN(r.options, json::read_string_list(v));
        break;
    }
    case 4: {
        QM_TRY_ASSIGN(r.correct, json::read_string_list(v));
        break;
    }
    default: {
        QM_TRY_ASSIGN(r.model_answer, json::read_string(v));
        break;
    }
    }
    return ok();
}

// A question is one object; its own members are read as they come, every
// other member is set aside and, once the object has ended, the geometry is
// read from those set aside (the rest is dropped). Only then are the
// required members checked.
Result<Question> read_question(const Value& v)
{
    // There is no array form for a question, unlike for Model, Geometry, KeyQuestion and Item.
    if (!v.is_object())
        return json::invalid_type(v, "struct Question");
    Question q;
    record::Seen seen(question_fields);
    // These are pointers into the member list of v, not copies, so that list must stay in place
    // until the second pass is done.
    std::vector<const json::Member*> kept;
    for (const auto& m : v.members()) {
        int i = seen.index(m.first);
        if (i < 0) {
            kept.push_back(&m);
            continue;
        }
        QM_TRY(seen.mark(static_cast<size_t>(i), m.second));
        QM_TRY(read_shared_field(q, static_cast<size_t>(i), m.second));
    }
    // The geometry gets its own record of seen fields, so a repeated "crop_box" is refused just as
    // a repeated "kind" is. Because this pass comes second, {"crop_box":"x","kind":5} fails for
    // kind although crop_box stands first.
    record::Seen geo_seen(geometry_fields);
    for (const json::Member* m : kept) {
        int i = geo_seen.index(m->first);
        if (i < 0)
            continue;
        QM_TRY(geo_seen.mark(static_cast<size_t>(i), m->second));
        QM_TRY(read_geometry_field(q.geometry, static_cast<size_t>(i), m->second));
    }
    // The other four members may be absent and then keep the values a Question starts with. {} is
    // reported as lacking "number", since that is tested first.
    if (!seen.has(0))
        return json::missing_field(v, "number");
    if (!seen.has(1))
        return json::missing_field(v, "kind");
    return q;
}

Result<std::vector<Question>> read_questions(const Value& v)
{
    return record::read_list<Question>(v, read_question);
}

constexpr std::string_view model_fields[] = {"pages_per_student", "questions"};

Result<Model> read_model(const Value& v)
{
    Model m;
    if (v.is_object()) {
        record::Seen seen(model_fields);
        QM_TRY(record::read_members(v, seen, [&](size_t i, const Value& value) -> Status {
            // Index 0 is pages_per_student and 1 is questions, as in model_fields.
            if (i == 0) {
                QM_TRY_ASSIGN(m.pages_per_student, json::read_u32(value));
            } else {
                QM_TRY_ASSIGN(m.questions, read_questions(value));
            }
            return ok();
        }));
        // Both members are required in the object form. The bound must grow with model_fields, or
        // a further member would go unchecked.
        for (size_t i = 0; i < 2; ++i)
            if (!seen.has(i))
                return json::missing_field(v, model_fields[i]);
        return m;
    }
    if (v.is_array()) {
        // Length checks and reads alternate, so the error tells how far reading came: [] fails
        // with length 0, ["x"] for the type of its first element, [4] with length 1, and [4,[],7]
        // at the 7 once the list before it has been read.
        const auto& items = v.items();
        constexpr std::string_view expected = "struct Model with 2 elements";
        if (items.empty())
            return json::invalid_length(v, 0, expected);
        QM_TRY_ASSIGN(m.pages_per_student, json::read_u32(items[0]));
        if (items.size() < 2)
            return json::invalid_length(v, 1, expected);
        QM_TRY_ASSIGN(m.questions, read_questions(items[1]));
        if (items.size() > 2)
            return record::trailing_characters(items[2]);
        return m;
    }
    return json::invalid_type(v, "struct Model");
}

// ---- Key ----

constexpr std::string_view key_question_fields[] = {"number", "max_points"};

// The number is required and the points are optional in both forms, so {"number":3} and [3] give
// the same result, with max_points as a KeyQuestion starts out. Other members are skipped.
Result<KeyQuestion> read_key_question(const Value& v)
{
    KeyQuestion q;
    if (v.is_object()) {
        record::Seen seen(key_question_fields);
        QM_TRY(record::read_members(v, seen, [&](size_t i, const Value& value) -> Status {
            if (i == 0) {
                QM_TRY_ASSIGN(q.number, json::read_u32(value));
            } else {
                QM_TRY_ASSIGN(q.max_points, json::read_f64(value));
            }
            return ok();
        }));
        if (!seen.has(0))
            return json::missing_field(v, "number");
        return q;
    }
    if (v.is_array()) {
        const auto& items = v.items();
        if (items.empty())
            return json::invalid_length(v, 0, "struct Question with 2 elements");
        QM_TRY_ASSIGN(q.number, json::read_u32(items[0]));
        if (items.size() > 1) {
            QM_TRY_ASSIGN(q.max_points, json::read_f64(items[1]));
        }
        if (items.size() > 2)
            return record::trailing_characters(items[2]);
        return q;
    }
    return json::invalid_type(v, "struct Question");
}

// Key and ItemModel share one shape: an object whose only member of
// interest is "questions", or an array holding just that list.
template <class T, class F>
Result<std::vector<T>> read_questions_view(const Value& v, std::string_view record_name, F read_one)
{
    if (v.is_object()) {
        // The optional tells "not seen yet" from "seen and empty": "questions":[] is a valid empty
        // list, and a second "questions" after it is still a duplicate.
        std::optional<std::vector<T>> list;
        for (const auto& [name, value] : v.members()) {
            // Skipping the other members lets the text of a whole Model be read as a Key:
            // pages_per_student is passed over here, and the kind, options and geometry of each
            // question in read_key_question.
            if (name != "questions")
                continue;
            if (list)
                return json::duplicate_field(value, "questions");
            QM_TRY_ASSIGN(list, record::read_list<T>(value, read_one));
        }
        if (!list)
            return json::missing_field(v, "questions");
        return std::move(*list);
    }
    if (v.is_array()) {
        const auto& items = v.items();
        // The list is the single element of an outer array: [[]] is an empty list, [] lacks it,
        // and [[],1] fails at the 1. An array of question objects without the outer one fails
        // because its first element is not a list.
        if (items.empty())
            return json::invalid_length(v, 0, std::string(record_name) + " with 1 element");
        QM_TRY_ASSIGN(auto list, record::read_list<T>(items[0], read_one));
        if (items.size() > 1)
            return record::trailing_characters(items[1]);
        return list;
    }
    return json::invalid_type(v, record_name);
}

// ---- Item ----

constexpr std::string_view item_fields[] = {"number",       "kind",  "max_points", "options",
                                            "correct",      "model_answer", "label", "topic"};

// Compares the names by content while compiling, so the check costs nothing at run time.
constexpr bool item_fields_open_with_question_fields()
{
    for (size_t i = 0; i < std::size(question_fields); ++i)
        if (item_fields[i] != question_fields[i])
            return false;
    return true;
}
// Without this, a name inserted or swapped in one table alone would still compile, and values
// would land in the wrong members of an Item or a Question.
static_assert(item_fields_open_with_question_fields(), "read_shared_field reads both by one index");

Status read_item_field(Item& item, size_t i, const Value& v)
{
    // Indexes 0 to 5 go to the shared reader; 6 is the label and 7 the topic.
    if (i < std::size(question_fields))
        return read_shared_field(item, i, v);
    switch (i) {
    case 6: {
        QM_TRY_ASSIGN(item.label, json::read_string(v));
        break;
    }
    default: {
        QM_TRY_ASSIGN(item.topic, json::read_string(v));
        break;
    }
    }
    return ok();
}

Result<Item> read_item(const Value& v)
{
    Item item;
    if (v.is_object()) {
        record::Seen seen(item_fields);
        // The loop is written out because record::read_members looks names up in the table alone
        // and would skip "text". Both names mark index 6, so {"label":"a","text":"b"} fails at the
        // second value as a duplicate of "label".
        for (const auto& [name, value] : v.members()) {
            // "text" is a second name of "label": the two count as one member.
            int i = name == "text" ? 6 : seen.index(name);
            if (i < 0)
                continue;
            QM_TRY(seen.mark(static_cast<size_t>(i), value));
            QM_TRY(read_item_field(item, static_cast<size_t>(i), value));
        }
        // The first three names in item_fields are the required ones: number, kind and max_points.
        // This is stricter than read_question, which does without max_points.
        for (size_t i = 0; i < 3; ++i)
            if (!seen.has(i))
                return json::missing_field(v, item_fields[i]);
        return item;
    }
    if (v.is_array()) {
        const auto& items = v.items();
        // Three to eight elements are accepted. They are read before the length is checked, so
        // ["x"] fails for the type of the number, while [1] fails with length 1.
        QM_TRY(record::read_elements(v, item_fields,
                                     [&](size_t i, const Value& value) { return read_item_field(item, i, value); }));
        if (items.size() < 3)
            return json::invalid_length(v, items.size(), "struct Item with 8 elements");
        return item;
    }
    return json::invalid_type(v, "struct Item");
}

}  // namespace

Result<Model> parse_model(std::string_view text)
{
    QM_TRY_ASSIGN(Value v, json::parse(text));
    return read_model(v);
}

Result<Geometry> parse_geometry(std::string_view text)
{
    QM_TRY_ASSIGN(Value v, json::parse(text));
    return read_geometry(v);
}

Result<std::map<std::string, Geometry>> parse_layout_geometry(std::string_view text)
{
    QM_TRY_ASSIGN(Value v, json::parse(text));
    if (!v.is_object())
        return json::invalid_type(v, "a map");
    std::map<std::string, Geometry> out;
    for (const auto& [name, value] : v.members()) {
        QM_TRY_ASSIGN(Geometry g, read_geometry(value));
        // A name given twice keeps its last geometry, but the earlier one must still read without
        // error. An empty object gives an empty map.
        out[name] = std::move(g);
    }
    return out;
}

Result<Key> parse_key(std::string_view text)
{
    QM_TRY_ASSIGN(Value v, json::parse(text));
    // The record name passed here is used for error texts alone; it does not affect what is
    // accepted.
    QM_TRY_ASSIGN(auto questions, read_questions_view<KeyQuestion>(v, "struct Key", read_key_question));
    return Key{std::move(questions)};
}

Result<ItemModel> parse_item_model(std::string_view text)
{
    QM_TRY_ASSIGN(Value v, json::parse(text));
    // Reads the "questions" list as Items, so each element needs max_points here, and the geometry
    // members of a sheet model's questions are skipped.
    QM_TRY_ASSIGN(auto questions, read_questions_view<Item>(v, "struct Model", read_item));
    return ItemModel{std::move(questions)};
}

}  // namespace qm
