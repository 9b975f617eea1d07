// TEMPORARY bridge to the vision row model of scan reading until
// src/scan/vision.h is on this branch: includes it when present, otherwise
// declares its record and loader with the same shape. Remove this file (and
// include "scan/vision.h" directly) once the vision module has landed.
#pragma once

#if __has_include("scan/vision.h")
#include "scan/vision.h"
#define QM_VISION_PENDING 0
#else
#define QM_VISION_PENDING 1

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace qm {

struct VisionModel {
    std::vector<double> weights;
    double rho = 0;
    std::array<int32_t, 2> class_labels{0, 1};
    double accuracy = 0;
    uint64_t validation_count = 0;
};

// Defined weakly in vision_pending.cpp: refuses every model.
Result<VisionModel> load_vision_model(std::string_view descriptor_json, std::string_view svm_text);

}  // namespace qm
#endif
