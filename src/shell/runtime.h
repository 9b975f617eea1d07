// The interface's run: the Tcl/Tk runtime loaded from the runtime folder,
// one interpreter, the application state, the embedded script and then Tk's
// event loop until the main window is closed, or, in probe mode, the probe
// script and its report on standard output.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "library/workspace.h"
#include "platform/files.h"
#include "platform/tcl.h"
#include "shell/app_state.h"
#include "shell/script_command.h"

namespace qm {

// The embedded pieces in evaluation order, by their names below ui/
// ("script/01-captions.tcl"): the interface script and the probe. The order
// is the list ui/pieces.txt, which the Tcl tests read too.
std::vector<std::string_view> script_piece_names();
std::vector<std::string_view> probe_piece_names();

// The texts the interpreter evaluates: the interface's pieces, then in
// probe mode the probe's.
struct InterfaceScript {
    std::vector<std::string_view> script;
    std::vector<std::string_view> probe;
};
// The embedded pieces in their order.
InterfaceScript embedded_interface();

// The second half of the graphical start: loads Tcl/Tk from `tk_folder`,
// registers `program`, creates the interpreter, builds the application state
// over the open library and runs the interface (run_interpreter). The
// interpreter is deleted before the state is released.
Status run_interface(std::unique_ptr<WorkLibrary> library, const fs::Path& tk_folder, const fs::Path& program,
                     bool probe);

// Everything between the created interpreter and the end of the interface:
// the globals, Tcl and Tk, "wm withdraw .", `qm`, the catalog and caption
// texts, the script pieces, "startApp"; then the event loop, or in probe mode
// the probe pieces and "join $shots \n" printed with a line feed. The first
// failing step ends it with the interpreter's text.
Status run_interpreter(Interpreter& interp, ScriptHost& host, const InterfaceScript& pieces, bool probe,
                       const fs::Path& library_path, const fs::Path& program = {});

// Evaluates the pieces in order; the first failure ends it with its text.
Status eval_pieces(Interpreter& interp, const std::vector<std::string_view>& pieces);

}  // namespace qm
