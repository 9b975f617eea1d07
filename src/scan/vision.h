// The vision row model: a two-class linear SVM over the HOG features of one
// option row, trained outside the program with OpenCV and installed by the
// teacher as a JSON descriptor ("model.json") and OpenCV's SVM text (".yml").
// Loading validates both files; classify_rows applies the model to the rows
// of a RowSample.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "scan/scan.h"

namespace qm {

// Immutable once loaded; one scan job owns it at a time.
struct VisionModel {
    std::vector<double> weights;  // 1980: the support vector times the decision function's alpha
    double rho = 0;               // the decision function's offset
    // The class of a row whose decision value exceeds rho, then the class
    // otherwise; (0, 1) or (1, 0). Class 1 means marked.
    std::array<int32_t, 2> class_labels{0, 1};
    double accuracy = 0;            // from the descriptor; 0 when absent
    uint64_t validation_count = 0;  // from the descriptor; 0 when absent
};

// Validates and loads the descriptor JSON and the SVM text. Errors are the
// "vision_" messages, or the JSON reader's, UTF-8 check's or number parser's
// own text. Reads no file.
Result<VisionModel> load_vision_model(std::string_view descriptor_json, std::string_view svm_text);

// The labels of the sample's rows that the model classes as marked (class 1),
// sorted byte-wise. Rows are paired with bands up to the shorter list. Never
// fails; a band reaching outside the picture is clipped to it.
std::vector<std::string> classify_rows(const RowSample& sample, const VisionModel& model);

// The decision value of one row's features: their dot product with the
// weights in index order, in double precision.
double decision_value(const VisionModel& model, const float* features);

// Pieces of the SVM text reader, exposed for tests.
//
// The trimmed value of the first line whose trimmed text begins with `key`
// followed directly by ":"; else "vision_missing_field" naming the key.
Result<std::string> find_model_field(std::string_view text, std::string_view key);
// The numbers between the first "[" and the next "]", split at ",", each
// trimmed and read as a decimal float; "vision_missing_vector" without
// brackets, "vision_invalid_weights" for a non-finite number.
Result<std::vector<double>> parse_number_list(std::string_view text);

}  // namespace qm
