// The vision row model: a two-class linear SVM over the HOG features of one
// option row, trained outside the program with OpenCV and installed by the
// teacher as a JSON descriptor ("model.json") and OpenCV's SVM text (".yml").
// Loading validates both files; classify_rows applies the model to the rows
// of a RowSample.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "records/scan.h"
#include "records/scan_context.h"

namespace qm {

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
