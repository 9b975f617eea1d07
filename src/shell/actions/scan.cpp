// The scan subcommands of `qm`: startscan, poll, applyoverlap, canceloverlap.
#include "shell/tk_actions.h"

namespace qm {

void bind_scan_actions(HandlerTable&) {}

}  // namespace qm
