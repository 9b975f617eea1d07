// The update subcommands of `qm`: updatecheck, updatepoll, updatedownload.
#include "shell/tk_actions.h"

namespace qm {

void bind_update_actions(HandlerTable&) {}

}  // namespace qm
