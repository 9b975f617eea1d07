// TEMPORARY neutral stand-ins for the modules of scan_import_deps.h that are
// not in this build yet. Each disappears by itself when its real module
// (and header) arrives.
#include "scan/scan_import_deps.h"

namespace qm {

#if QM_MARKS_PENDING
OptionColumn locate_option_column(RgbView, const Question& question, uint32_t, uint32_t, int32_t x, int32_t dy)
{
    return OptionColumn{x, dy, question.kind == "single" ? 14 : 12};
}
std::vector<double> option_rows(RgbView, const Question&, uint32_t, uint32_t, int32_t, int32_t) { return {}; }
MarkReading read_marks(RgbView, const Question&, uint32_t, uint32_t, int32_t, int32_t, const std::vector<double>&)
{
    return MarkReading{};
}
std::optional<RowSample> row_model_sample(RgbView, const Question&, uint32_t, uint32_t, int32_t, int32_t,
                                          const std::vector<double>&)
{
    return std::nullopt;
}
#endif

#if QM_VISION_MODEL_PENDING
std::vector<std::string> classify_rows(const RowSample&, const VisionModel&) { return {}; }
#endif

#if QM_CONTEXT_PENDING
Result<ScanContext> load_scan_context(const fs::Path&, std::string_view, std::string_view)
{
    return Error("the scan context is not available in this build");
}
#endif

}  // namespace qm
