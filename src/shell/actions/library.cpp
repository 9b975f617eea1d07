// The library subcommands of `qm`: list, class, students, roster, usage, deleteexam.
#include "shell/tk_actions.h"

namespace qm {

void bind_library_actions(HandlerTable&) {}

}  // namespace qm
