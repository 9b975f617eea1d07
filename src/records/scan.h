// Records of a scan import: one ScanRow per student and question, the
// ScanImport of one scanned PDF, and the messages of the scan thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/json.h"

namespace qm {

// The grey picture of a question's option area that the vision row model
// classifies and that becomes a training sample.
struct RowSample {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> grey;  // width * height bytes, rows packed from the top
    std::vector<std::string> labels;  // option labels by row position, top first
    std::vector<std::pair<uint32_t, uint32_t>> bands;  // rows [start, end) of each label
};

struct MarkerBox {
    int32_t x = 0, y = 0, w = 0, h = 0;
    bool operator==(const MarkerBox&) const = default;
};

struct ScanRow {
    // Serialised, in this order.
    std::string student;
    std::string name;
    uint32_t page = 0;
    uint32_t number = 0;
    std::string kind;
    std::vector<std::string> answer;
    bool review = true;
    std::string model;
    std::array<uint32_t, 4> bounds{};  // 0, y0, width, y1
    uint32_t width = 0;
    std::optional<MarkerBox> marker;   // y relative to the band top
    double max_points = 1.0;
    double confidence = 0;
    std::optional<std::vector<std::string>> vision_answer;
    std::vector<std::string> options;
    std::optional<double> points;
    // Not serialised.
    std::vector<std::string> pixel_answer;
    std::string fingerprint;
    std::string note;
    std::string image;  // band picture, PNG
    std::optional<RowSample> sample;
    std::optional<std::string> stored_answer;
    std::vector<std::pair<std::string, int32_t>> row_offsets;
    int32_t bubble_x = 0;
    int32_t bubble_radius = 0;
};

struct ScanImport {
    std::string pdf;
    std::string fingerprint;  // lower-case hex SHA-256 of pdf
    std::vector<std::pair<std::string, uint32_t>> pages;  // (student id, sheet) per PDF page
    std::vector<ScanRow> rows;  // by name, student, number
};

struct ScanProgress {
    uint32_t page = 0;   // 1-based
    uint32_t count = 0;
};

struct ScanFinished {
    std::string administration_id;
    Result<ScanImport> result;
};

using ScanMessage = std::variant<ScanProgress, ScanFinished>;

// Answer labels written one after another, as the library stores them and
// the review shows them (A and C give "AC"; none give "").
std::string joined_labels(const std::vector<std::string>& labels);

// The sixteen serialised fields as a JSON object (declared order; callers
// that answer the script sort the keys).
json::Value scan_row_json(const ScanRow& row);
// The same object written compactly into `out`.
void write_scan_row(std::string& out, const ScanRow& row);

}  // namespace qm
