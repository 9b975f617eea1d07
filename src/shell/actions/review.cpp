// The review subcommands of `qm`: row, navigation, peers, reviewreasons, progress, progressinfo, position, remember.
#include "shell/tk_actions.h"

namespace qm {

void bind_review_actions(HandlerTable&) {}

}  // namespace qm
