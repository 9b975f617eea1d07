// The JSON test import: a conversion file written elsewhere (typically by a
// language model following the conversion instruction) and the images it
// names, turned into a checked Draft. Images must lie inside the file's own
// folder; every way out (absolute names, "..", links) is refused.
#include "authoring/maker.h"

#include <algorithm>

#include "core/numbers.h"
#include "core/text.h"
#include "authoring/maker_internal.h"

namespace qm {

using json::Kind;
using json::Value;
using maker_detail::member;

namespace {

// A copy built in memory: the values of the file lose their positions, so
// that the question reader's messages carry none (the object it reads is
// the import's own, not a text the teacher could look up).
Value detach(const Value& v)
{
    switch (v.kind()) {
    case Kind::Null: return Value();
    case Kind::Bool: return Value(v.as_bool());
    case Kind::UInt: return Value(static_cast<unsigned long long>(v.as_uint()));
    case Kind::Int: return Value(static_cast<long long>(v.as_int()));
    case Kind::Float: return Value(v.as_double());
    case Kind::String: return Value(v.as_string());
    case Kind::Array: {
        Value out = Value::array();
        for (const auto& item : v.items())
            out.push(detach(item));
        return out;
    }
    case Kind::Object: {
        Value out = Value::object();
        for (const auto& [k, item] : v.members())
            out.set(k, detach(item));
        return out;
    }
    }
    return Value();
}

// Equality of JSON values as values: numbers by kind and value (1 is not
// 1.0), objects as maps (member order does not matter, the last of a
// repeated name counts).
bool same_value(const Value& a, const Value& b)
{
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case Kind::Array:
        if (a.items().size() != b.items().size())
            return false;
        for (size_t i = 0; i < a.items().size(); ++i)
            if (!same_value(a.items()[i], b.items()[i]))
                return false;
        return true;
    case Kind::Object: {
        auto as_map = [](const Value& v) {
            std::map<std::string_view, const Value*> m;
            for (const auto& [k, item] : v.members())
                m[k] = &item;
            return m;
        };
        auto ma = as_map(a), mb = as_map(b);
        if (ma.size() != mb.size())
            return false;
        for (const auto& [k, item] : ma) {
            auto it = mb.find(k);
            if (it == mb.end() || !same_value(*item, *it->second))
                return false;
        }
        return true;
    }
    case Kind::Float:
        return a.as_double() == b.as_double();
    default:
        return a == b;
    }
}

std::string string_or(const Value* v, std::string fallback)
{
    return v && v->is_string() ? v->as_string() : std::move(fallback);
}

// The version label as the file gives it: a string unchanged, an integer
// that fits a signed 64-bit number in decimal, anything else "1".
std::string version_label_of(const Value* v)
{
    if (v && v->is_string())
        return v->as_string();
    if (v && v->kind() == Kind::Int)
        return format_i64(v->as_int());
    if (v && v->kind() == Kind::UInt && v->as_uint() <= static_cast<uint64_t>(INT64_MAX))
        return format_u64(v->as_uint());
    return "1";
}

// The question object in the field names of Q; each member is copied as the
// file gives it (the Q reader then checks its type) or takes the import's
// own default. Absent number, text and type become null, which the reader
// refuses.
Value question_object(const Value& in)
{
    auto copy = [&](std::string_view name, Value fallback) {
        const Value* v = member(&in, name);
        return v ? detach(*v) : std::move(fallback);
    };
    auto string_only = [&](std::string_view name, const char* fallback) {
        const Value* v = member(&in, name);
        return v && v->is_string() ? Value(v->as_string()) : Value(fallback);
    };
    Value q = Value::object();
    q.set("number", copy("number", nullptr));
    q.set("text", copy("text", nullptr));
    q.set("kind", copy("type", nullptr));
    q.set("correct", copy("correct_answers", Value::array()));
    q.set("max_points", copy("points", 1));
    q.set("source_text", copy("source_text", ""));
    q.set("source_style", copy("source_style", "text"));
    q.set("model_answer", string_only("model_answer", ""));
    q.set("answer_lines", copy("answer_lines", 5));
    q.set("drawing_grid", string_only("drawing_grid", "none"));
    q.set("drawing_width_mm", copy("drawing_width_mm", 170));
    q.set("drawing_height_mm", copy("drawing_height_mm", 100));
    return q;
}

Result<std::map<std::string, std::string>> import_options(const Value& in)
{
    std::map<std::string, std::string> out;
    const Value* options = member(&in, "options");
    if (!options || !options->is_array())
        return out;
    for (const Value& o : options->items()) {
        const Value* id = member(&o, "id");
        if (!id || !id->is_string())
            return message_error("maker.option_missing");
        const Value* text = member(&o, "text");
        if (!out.emplace(id->as_string(), string_or(text, "")).second)
            return message_error("maker.option_duplicate");
    }
    return out;
}

bool is_drive(std::string_view component)
{
    return component.size() >= 2 && component[1] == ':' &&
           ((component[0] >= 'A' && component[0] <= 'Z') || (component[0] >= 'a' && component[0] <= 'z'));
}

// The components of an image file name, which must be relative and made of
// plain names. Both "/" and "\" separate components: conversion files are
// often written on Windows, and a backslash name must not smuggle a ".."
// past the check.
Result<std::vector<std::string>> plain_components(std::string_view name)
{
    // No file system takes a NUL in a name; the C calls would cut it short.
    if (name.find('\0') != std::string_view::npos)
        return message_error("maker.image_path");
    std::vector<std::string> parts;
    size_t pos = 0;
    bool first = true;
    for (;;) {
        size_t sep = name.find_first_of("/\\", pos);
        std::string_view part = name.substr(pos, sep == std::string_view::npos ? std::string_view::npos : sep - pos);
        if (first && sep == 0)
            return message_error("maker.image_outside_folder");  // a root or a network share
        if (first && is_drive(part))
            return message_error("maker.image_outside_folder");
        if (part == "." || part == "..")
            return message_error("maker.image_outside_folder");
        if (!part.empty())
            parts.emplace_back(part);
        first = false;
        if (sep == std::string_view::npos)
            break;
        pos = sep + 1;
    }
    return parts;
}

// True when `path` is `folder` or lies below it, compared by whole
// components: "/imp2/x" is not inside "/imp".
bool inside(const fs::Path& folder, const fs::Path& path)
{
    auto f = folder.begin(), p = path.begin();
    for (; f != folder.end(); ++f, ++p) {
        if (f->empty() && std::next(f) == folder.end())
            break;  // a trailing separator leaves an empty last element
        if (p == path.end() || *p != *f)
            return false;
    }
    return true;
}

Status attach_import_image(Draft& draft, const Value& question, const Value& root, const fs::Path& folder)
{
    const Value* ids = member(&question, "asset_ids");
    if (!ids || !ids->is_array() || ids->items().empty())
        return ok();
    const Value* assets = member(&root, "assets");
    const Value* asset = assets && assets->is_array() ? find_json_asset(ids->items()[0], *assets) : nullptr;
    const std::string* filename = asset ? asset_filename(*asset) : nullptr;
    if (!filename)
        return message_error("maker.json_image_missing");
    QM_TRY_ASSIGN(auto parts, plain_components(*filename));
    fs::Path joined = folder;
    for (const auto& p : parts)
        joined /= p;
    auto real = fs::canonical(joined);
    if (!real.ok())
        return std::move(real).error().context(fs::display(joined));
    if (!inside(folder, *real))
        return message_error("maker.image_path");
    return attach_question_image(draft, draft.questions.size() - 1, *real);
}

}  // namespace

const Value* find_json_asset(const Value& id, const Value& assets)
{
    if (!assets.is_array())
        return nullptr;
    for (const Value& a : assets.items()) {
        const Value* aid = member(&a, "id");
        if (aid && same_value(*aid, id))
            return &a;
    }
    return nullptr;
}

const std::string* asset_filename(const Value& asset)
{
    const Value* f = member(&asset, "filename");
    return f && f->is_string() ? &f->as_string() : nullptr;
}

std::vector<std::string> warning_messages(const Value& warnings)
{
    std::vector<std::string> out;
    if (!warnings.is_array())
        return out;
    for (const Value& w : warnings.items()) {
        const Value* m = member(&w, "message");
        if (m && m->is_string())
            out.push_back(m->as_string());
        else if (w.is_string())
            out.push_back(w.as_string());
        else
            out.emplace_back(translate("maker.import_check"));
    }
    return out;
}

std::string import_warning_text(const Value& warnings)
{
    std::string out;
    bool first = true;
    for (const auto& line : warning_messages(warnings)) {
        if (!first)
            out += '\n';
        first = false;
        out += line;
    }
    return out;
}

Result<ImportedTest> import_test_json(const fs::Path& path, std::string_view test_id)
{
    // A conversion is text; the package it becomes holds at most this much.
    QM_TRY_ASSIGN(std::string text, fs::read_file(path, package_read_budget));
    QM_TRY_ASSIGN(Value root, json::parse(text));

    const Value* version = member(&root, "schema_version");
    if (!version || !version->is_string() || version->as_string() != "1.0")
        return message_error("maker.conversion_version");

    const Value* test = member(&root, "test");
    ImportedTest out;
    Draft& d = out.draft;
    d.title = string_or(member(test, "title"), std::string(translate("maker.import_title")));
    d.exam_id = std::string(test_id);
    d.subject = string_or(member(test, "subject"), "");
    d.level = string_or(member(test, "level"), "");
    d.version_label = version_label_of(member(test, "version_label"));

    fs::Path parent = path.parent_path();
    if (parent.empty()) {
        if (path.filename().empty())
            return message_error("maker.path_invalid");
        parent = ".";  // a bare file name lies in the current folder
    }
    QM_TRY_ASSIGN(fs::Path folder, fs::canonical(parent));

    const Value* questions = member(test, "questions");
    if (!questions || !questions->is_array())
        return message_error("maker.questions_missing");

    for (const Value& in : questions->items()) {
        QM_TRY_ASSIGN(Q q, question_from_value(question_object(in)));
        QM_TRY_ASSIGN(q.options, import_options(in));
        d.questions.push_back(std::move(q));
        QM_TRY(attach_import_image(d, in, root, folder));
    }
    QM_TRY(validate_draft(d));

    const Value* warnings = member(&root, "warnings");
    if (warnings && warnings->is_array())
        out.warnings = import_warning_text(*warnings);
    return out;
}

}  // namespace qm
