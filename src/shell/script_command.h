// The script command `qm`: the one way the interface script reaches the
// program. Its command procedure decodes the words, serves `workarea`,
// `outerrect` and `image` itself, hands every other call to the dispatcher
// and turns the answer into a script value or a script error. It is the one
// place where failures and internal faults of subcommands become script
// errors, and where a call arriving inside another call is held off.
#pragma once

#include <functional>
#include <string>

#include "core/error.h"
#include "core/json.h"
#include "platform/tcl.h"
#include "shell/app_state.h"
#include "shell/review_image.h"
#include "shell/tk_actions.h"

namespace qm {

using Dispatcher = std::function<Result<json::Value>(AppState&, const Words&)>;
using PictureMaker = std::function<Result<std::string>(AppState&, const Words&)>;

// The client data of `qm`: the application state, the Tcl entry points and
// how many calls are running (a modal dialog inside a subcommand lets Tk
// timers fire, and their `qm` calls arrive inside the running one).
struct ScriptHost {
    AppState& app;
    const TclApi& api;
    // dispatch_command and review_image; tests put handlers of their own here.
    Dispatcher dispatch = dispatch_command;
    PictureMaker picture = review_image;
    int running = 0;
};

// Registers `qm` in the interpreter with the host as client data; the host
// must outlive the command.
void register_qm(Tcl_Interp* interp, ScriptHost& host);

// The command procedure itself (Tcl's object-command form).
int script_command(ClientData host, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[]);

// The answer for a call that arrives while another runs: `workarea` and
// `outerrect` are served as usual; `poll`, `printpoll` and `updatepoll`
// answer their busy form from the last known progress while their job
// exists, else their no-job error, and take no message; every other word is
// "desk_wait_job". Reaches no handler and changes nothing.
Result<json::Value> nested_call_answer(const AppState& app, const Words& words);

// A JSON value as a Tcl value: null "", booleans "0"/"1", integers in
// decimal, other numbers as script_number, arrays as lists, objects as flat
// key-value lists in byte order of the keys, each key once (a later member
// replaces an earlier).
Tcl_Obj* value_to_tcl(const TclApi& api, const json::Value& v);

// A non-integer number as the script sees it: the shortest digits that read
// back as the same double, in plain notation with at least one digit after
// the point when the decimal exponent lies in -5..15 ("0.0", "0.1", "2.0",
// "0.00001"), otherwise as "1e+16", "1.5e-7". Not finite: "".
std::string script_number(double v);

}  // namespace qm
