// The sheet model: the laid-out questions of a test as printed, with where
// each stands on its page, and the narrower views the results (Key) and the
// item analysis (ItemModel) read from the same JSON text.
//
// Writing is compact JSON in declared member order (see model.cpp for the
// exact forms); the same model always gives the same bytes, which issuing a
// layout again relies on. The readers accept objects (unknown members
// skipped, repeated members refused) and the array forms described below,
// never null for a number, text, list or map, and fail with the JSON
// reader's messages followed by " at line L column C".
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/error.h"

namespace qm {

class Sha256;

// A4 in PDF points, y measured from the top of the page.
constexpr double page_width_pt = 595.2755905511812;
constexpr double page_height_pt = 841.8897637795277;

struct Geometry {
    uint32_t page_number = 0;                      // booklet page, from 1
    std::vector<double> crop_box;                  // left, top, right, bottom
    std::map<std::string, double> option_positions;  // option label -> centre y of its mark box
    bool operator==(const Geometry&) const = default;
};

struct Question {
    uint32_t number = 0;
    std::string kind;
    double max_points = 1.0;
    std::vector<std::string> options;
    std::vector<std::string> correct;
    std::string model_answer;
    Geometry geometry;  // flattened into the question's JSON object
    bool operator==(const Question&) const = default;
};

struct Model {
    uint32_t pages_per_student = 0;
    std::vector<Question> questions;
    bool operator==(const Model&) const = default;
};

// Compact JSON text; the same model always gives the same bytes. A float
// that is not finite is written as null (which the reader then refuses).
std::string model_to_json(const Model& m);
// One Model from the whole text: an object with both members, or the array
// [pages_per_student, questions]. A question is read from an object only;
// its geometry members sit in the same object.
Result<Model> parse_model(std::string_view text);
// The JSON object of scan_layouts.geometry: question number (text) ->
// Geometry, ordered by the name's bytes; a name given twice keeps its last value.
Result<std::map<std::string, Geometry>> parse_layout_geometry(std::string_view text);
// One Geometry: an object, or an array of up to three values in member
// order; whatever is absent takes its default.
Result<Geometry> parse_geometry(std::string_view text);

// ---- Results view -------------------------------------------------------------

struct KeyQuestion {
    uint32_t number = 0;
    double max_points = 1.0;
    bool operator==(const KeyQuestion&) const = default;
};
struct Key {
    std::vector<KeyQuestion> questions;
    bool operator==(const Key&) const = default;
};
// Reads every text model_to_json writes; only "questions" with each
// question's "number" and "max_points" (1.0 when absent) are taken.
Result<Key> parse_key(std::string_view text);
// {"questions":[{"number":N,"max_points":F},...]}, compact.
std::string key_to_json(const Key& k);

// ---- Analysis view ------------------------------------------------------------

struct Item {
    uint32_t number = 0;
    std::string kind;
    double max_points = 0;
    std::vector<std::string> options;
    std::vector<std::string> correct;
    std::string model_answer;
    std::string label;  // also read from a member named "text"
    std::string topic;
    bool operator==(const Item&) const = default;
};
struct ItemModel {
    std::vector<Item> questions;
    bool operator==(const ItemModel&) const = default;
};
// number, kind and max_points are required here (no default for max_points).
Result<ItemModel> parse_item_model(std::string_view text);
// {"questions":[<item digest form>,...]}, compact.
std::string item_model_to_json(const ItemModel& m);

struct ItemResponse {
    double score = 0;
    std::string answer;
    bool operator==(const ItemResponse&) const = default;
};

// The digest forms of an Item and an ItemResponse: compact JSON objects in
// declared member order; options and correct in their current order.
//   {"number":3,"kind":"single","max_points":1.0,"options":["A","B"],"correct":["A"],"model_answer":"","label":"","topic":""}
//   {"score":0.5,"answer":"AB"}
std::string item_digest_form(const Item& item);
std::string item_response_digest_form(const ItemResponse& r);
void write_item_digest_form(std::string& out, const Item& item);
void write_item_response_digest_form(std::string& out, const ItemResponse& r);
// Append those forms to a running SHA-256 (the analysis id). The digest
// itself cannot fail; the Status is kept so callers treat every sink alike.
Status hash_item(const Item& item, Sha256& sink);
Status hash_item_response(const ItemResponse& r, Sha256& sink);

}  // namespace qm
