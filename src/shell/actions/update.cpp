// The update subcommands of `qm`: updatecheck, updatepoll, updatedownload.
// The application state's update slot is handed to the update service; its
// answers and errors pass through unchanged.
#include "shell/tk_actions.h"

#include <memory>

#include "updates/update_job.h"

namespace qm {

namespace {

UpdateJob& update_slot(AppState& app)
{
    if (!app.update)
        app.update = std::make_unique<UpdateJob>();
    return *app.update;
}

// updatecheck
Result<json::Value> updatecheck_action(AppState& app, Args)
{
    QM_TRY(update_check(update_slot(app)));
    return json::Value();
}

// updatepoll
Result<json::Value> updatepoll_action(AppState& app, Args) { return update_poll(update_slot(app)); }

// updatedownload path
Result<json::Value> updatedownload_action(AppState& app, Args args)
{
    QM_TRY(path_word(args[0]));
    QM_TRY(update_download(update_slot(app), args[0]));
    return json::Value();
}

}  // namespace

void bind_update_actions(HandlerTable& t)
{
    t.bind("updatecheck", updatecheck_action);
    t.bind("updatepoll", updatepoll_action);
    t.bind("updatedownload", updatedownload_action);
}

}  // namespace qm
