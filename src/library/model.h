// The sheet model: the laid-out questions of a test as printed, with where
// each stands on its page, and the narrower views the results (Key) and the
// item analysis (ItemModel) read from the same JSON text.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/error.h"

namespace qm {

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

// Compact JSON text; the same model always gives the same bytes.
std::string model_to_json(const Model& m);
Result<Model> parse_model(std::string_view text);
// The JSON object of scan_layouts.geometry: question number (text) -> Geometry.
Result<std::map<std::string, Geometry>> parse_layout_geometry(std::string_view text);
Result<Geometry> parse_geometry(std::string_view text);

struct KeyQuestion {
    uint32_t number = 0;
    double max_points = 1.0;
};
struct Key {
    std::vector<KeyQuestion> questions;
};
Result<Key> parse_key(std::string_view text);

struct Item {
    uint32_t number = 0;
    std::string kind;
    double max_points = 0;
    std::vector<std::string> options;
    std::vector<std::string> correct;
    std::string model_answer;
    std::string label;
    std::string topic;
};
struct ItemModel {
    std::vector<Item> questions;
};
Result<ItemModel> parse_item_model(std::string_view text);

struct ItemResponse {
    double score = 0;
    std::string answer;
};

// The digest forms of an Item and an ItemResponse (compact JSON, declared order).
std::string item_digest_form(const Item& item);
std::string item_response_digest_form(const ItemResponse& r);

}  // namespace qm
