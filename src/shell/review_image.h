// The review picture: the scanned strip of one review row scaled to the
// canvas, with the chosen options marked, as PNG bytes for a Tk photo image.
// Served by the `qm` command procedure itself (the word `image`).
#pragma once

#include <string>

#include "core/error.h"
#include "shell/app_state.h"
#include "shell/tk_actions.h"

namespace qm {

// `words` are all the words of the call, "image" included.
Result<std::string> review_image(AppState& app, const Words& words);

}  // namespace qm
