// The application state's lifetime: it owns the library connection and every
// job slot; dropping it drops the receiving ends, so workers still running
// store nothing afterwards.
#include "shell/app_state.h"

#include "authoring/print.h"
#include "library/print_jobs.h"
#include "updates/update_job.h"

namespace qm {

AppState::AppState(std::unique_ptr<WorkLibrary> lib)
    : library(std::move(lib)), printing(make_print_service())
{
}

AppState::~AppState() = default;

}  // namespace qm
