// The editor subcommands of `qm`: import, draft, recover, closedraft, questions, question, setq, delq, savedraft.
#include "shell/tk_actions.h"

namespace qm {

void bind_editor_actions(HandlerTable&) {}

}  // namespace qm
