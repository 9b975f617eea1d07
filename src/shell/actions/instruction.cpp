// The instruction subcommands of `qm`: instruction.
#include "shell/tk_actions.h"

namespace qm {

void bind_instruction_actions(HandlerTable&) {}

}  // namespace qm
