// TEMPORARY: see vision_pending.h. Without the vision module no model is
// accepted, so nothing invalid can be installed or used meanwhile.
#include "library/vision_pending.h"

#if QM_VISION_PENDING
namespace qm {

__attribute__((weak)) Result<VisionModel> load_vision_model(std::string_view, std::string_view)
{
    return Error("the vision row model loader is not built into this program");
}

}  // namespace qm
#endif
