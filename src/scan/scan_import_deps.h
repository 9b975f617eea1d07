// TEMPORARY bridge for the scan import to the modules it calls that are
// still on their way in: the option-mark reading (scan/marks.h), the vision
// row model (scan/vision.h) and the scan context (library/scan_context.h).
// Each one is included when present; otherwise it is declared here with the
// same shape and given a neutral stand-in in scan_import_deps.cpp (marks
// unreadable, no vision model, no context), so that the import builds and
// its pure parts can be tested. Remove this file once all three are in.
#pragma once

#if __has_include("scan/marks.h")
#include "scan/marks.h"
#define QM_MARKS_PENDING 0
#else
#define QM_MARKS_PENDING 1
#endif

#if __has_include("scan/vision.h")
#include "scan/vision.h"
#define QM_VISION_MODEL_PENDING 0
#elif __has_include("library/vision_pending.h")
#include "library/vision_pending.h"
#define QM_VISION_MODEL_PENDING 1
#else
#define QM_VISION_MODEL_PENDING 1
#define QM_VISION_RECORD_PENDING 1
#endif

#if __has_include("library/scan_context.h")
#include "library/scan_context.h"
#define QM_CONTEXT_PENDING 0
#else
#define QM_CONTEXT_PENDING 1
#endif

#define QM_SCAN_IMPORT_PENDING (QM_MARKS_PENDING || QM_VISION_MODEL_PENDING || QM_CONTEXT_PENDING)

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "library/model.h"
#include "platform/files.h"
#include "scan/image.h"
#include "scan/scan.h"

namespace qm {

#if QM_MARKS_PENDING
struct OptionColumn {
    int32_t x = 0;
    int32_t dy = 0;
    int32_t radius = 0;
    bool operator==(const OptionColumn&) const = default;
};
struct MarkReading {
    std::vector<std::string> labels;
    bool needs_review = true;
    double confidence = 0;
    bool operator==(const MarkReading&) const = default;
};
OptionColumn locate_option_column(RgbView page, const Question& question, uint32_t y0, uint32_t y1, int32_t x,
                                  int32_t dy);
std::vector<double> option_rows(RgbView page, const Question& question, uint32_t y0, uint32_t y1, int32_t x,
                                int32_t dy);
MarkReading read_marks(RgbView page, const Question& question, uint32_t y0, uint32_t y1, int32_t x, int32_t dy,
                       const std::vector<double>& rows);
std::optional<RowSample> row_model_sample(RgbView page, const Question& question, uint32_t y0, uint32_t y1,
                                          int32_t x, int32_t dy, const std::vector<double>& rows);
#endif

#if defined(QM_VISION_RECORD_PENDING)
struct VisionModel {
    std::vector<double> weights;
    double rho = 0;
    std::array<int32_t, 2> class_labels{0, 1};
    double accuracy = 0;
    uint64_t validation_count = 0;
};
#endif

#if QM_VISION_MODEL_PENDING
std::vector<std::string> classify_rows(const RowSample& sample, const VisionModel& model);
#endif

#if QM_CONTEXT_PENDING
struct ScanContext {
    std::string exam_id;
    Model model;
    std::optional<VisionModel> vision;
    std::map<std::string, std::string> student_labels;
};
Result<ScanContext> load_scan_context(const fs::Path& library_path, std::string_view administration_id,
                                      std::string_view fingerprint);
#endif

}  // namespace qm
