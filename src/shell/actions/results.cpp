// The results subcommands of `qm`: results, gradescale, gradescales, savegradescale, reviewedpdf, analysis, analysisexport.
#include "shell/tk_actions.h"

namespace qm {

void bind_results_actions(HandlerTable&) {}

}  // namespace qm
