// The native dialogs of the start, before the interface exists: a message
// box and a file-open dialog, each Tk's own, in a short-lived interpreter
// that is deleted before the call returns. Texts reach Tcl as variables and
// are never spliced into script text; Tk's button captions follow the
// program's language through msgcat.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/files.h"

namespace qm {

// Where the dialogs' Tcl/Tk lives and the program file Tcl is told about.
struct DialogRuntime {
    fs::Path tk_folder;
    fs::Path program;
};

// A message box without owner window: `type` is Tk's ("ok", "yesnocancel"),
// `icon` Tk's ("info"). Answers Tk's button word ("ok", "yes", "no",
// "cancel"; closing the box gives the cancel word where there is one). Fails
// without Tcl/Tk or a display, with that failure.
Result<std::string> show_message_box(const DialogRuntime& rt, std::string_view language_code, std::string_view title,
                                     std::string_view text, std::string_view type, std::string_view icon);

// A file-open dialog for one existing file of a library: one filter, named
// `type_name`, for ".db" and ".qmwerk" in either letter case (Tk's X11
// dialog filters case-sensitively). Answers the chosen path, or nothing
// when the dialog was closed without one.
Result<std::optional<fs::Path>> pick_library_file(const DialogRuntime& rt, std::string_view language_code,
                                                  std::string_view title, std::string_view type_name);

}  // namespace qm
