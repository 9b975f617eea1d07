// The review picture.
#include "shell/review_image.h"

namespace qm {

Result<std::string> review_image(AppState&, const Words&)
{
    fault("subcommand not available: image");
}

}  // namespace qm
