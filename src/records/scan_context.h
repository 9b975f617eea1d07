// What the recognition of one scanned PDF needs of its administration: the
// ScanContext, loaded from the library by the library store and handed to the
// scan import as a value; and the installed vision row model it may carry.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/model.h"

namespace qm {

// The vision row model's numbers: a two-class linear SVM over the HOG
// features of one option row. Immutable once loaded; one scan job owns it at
// a time. Loading and applying it are the scan reading's (scan/vision.h).
struct VisionModel {
    std::vector<double> weights;  // 1980: the support vector times the decision function's alpha
    double rho = 0;               // the decision function's offset
    // The class of a row whose decision value exceeds rho, then the class
    // otherwise; (0, 1) or (1, 0). Class 1 means marked.
    std::array<int32_t, 2> class_labels{0, 1};
    double accuracy = 0;            // from the descriptor; 0 when absent
    uint64_t validation_count = 0;  // from the descriptor; 0 when absent
};

struct ScanContext {
    std::string exam_id;
    // The administration's issued model, else the test's; with the stored
    // scan geometry of this PDF applied.
    Model model;
    // Present only when both model files are installed (and they load).
    std::optional<VisionModel> vision;
    // Student id -> number snapshot, a space and name snapshot, trimmed.
    std::map<std::string, std::string> student_labels;
};

}  // namespace qm
