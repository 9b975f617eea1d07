// The choice of a CUPS queue as the teacher makes it: a small modal Tk
// dialog in the interpreter the running interface lends, listing the queues
// with the preselected one marked, owned by the toplevel of the window the
// interface named. Its texts are the interface's own words in its language.
#pragma once

#include <optional>
#include <string>

#include "core/error.h"
#include "platform/print/print_device.h"
#include "platform/tcl.h"

namespace qm {

// Shows the dialog and waits until it is closed (`tkwait window` on its
// own toplevel). Answers the chosen queue, or nothing when the teacher
// cancelled (Cancel, Escape, the window's close button). The owner is the
// toplevel of `winfo pathname` of `pick.owner`; a window id this
// interpreter does not know (or 0) gives a dialog without owner. A failing
// script is "doc_printer_dialog" with Tcl's completion code over its text.
Result<std::optional<std::string>> show_printer_dialog(const LentInterpreter& tcl, const PrinterPick& pick);

// The picker that the print layer's CUPS back end calls: the dialog in the
// interpreter lent at the time of the call; without one (no interface is
// running) the preselected queue, as without a picker.
PrinterPicker tk_printer_picker();

}  // namespace qm
