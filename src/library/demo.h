// The demo library: a new folder with a small, complete example library
// "Voorbeeld.db" (one class, one test of six questions, one administration)
// and that administration's answer sheets "Klasbladen.pdf".
#pragma once

#include "core/error.h"
#include "platform/files.h"

namespace qm {

// `folder` must not exist yet ("demo.new_folder"); its parent must. Built
// with the library's ordinary operations only; a failure after the folder
// was made leaves what was written so far. All demo texts are Dutch,
// whatever the interface language.
Status create_demo_library(const fs::Path& folder);

}  // namespace qm
