// The grade subcommands of `qm`: grade.
#include "shell/tk_actions.h"

namespace qm {

void bind_grade_actions(HandlerTable&) {}

}  // namespace qm
