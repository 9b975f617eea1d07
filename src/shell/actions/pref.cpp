// The pref subcommands of `qm`: pref, setpref, today, appversion, openhelp, learning, collect, samples, sampleinfo, clearsamples, visioninfo, install.
#include "shell/tk_actions.h"

namespace qm {

void bind_pref_actions(HandlerTable&) {}

}  // namespace qm
