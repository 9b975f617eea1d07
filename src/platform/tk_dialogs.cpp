// Start-up dialogs in a short-lived Tk interpreter.
#include "platform/tk_dialogs.h"

#include "platform/tcl.h"

namespace qm {

namespace {

// Runs Tk's message box and file dialog, each in an interpreter made for that one call. Both take
// the same path: open the interpreter, set the locale, store the arguments as global Tcl
// variables, evaluate one constant script and read its result. A failing step returns its error at
// once, so no dialog appears after a failed setup.
Result<std::unique_ptr<Interpreter>> dialog_interpreter(const DialogRuntime& rt, std::string_view language_code)
{
    QM_TRY_ASSIGN(auto interp, open_dialog_interpreter(rt.tk_folder, rt.program));
    interp->set_global("qmLocale", language_code);
    QM_TRY(interp->eval("package require msgcat; ::msgcat::mclocale $::qmLocale"));
    return interp;
}

}  // namespace

Result<std::string> show_message_box(const DialogRuntime& rt, std::string_view language_code, std::string_view title,
                                     std::string_view text, std::string_view type, std::string_view icon)
{
    QM_TRY_ASSIGN(auto interp, dialog_interpreter(rt, language_code));
    interp->set_global("qmTitle", title);
    interp->set_global("qmText", text);
    interp->set_global("qmType", type);
    interp->set_global("qmIcon", icon);
    QM_TRY(interp->eval("tk_messageBox -title $::qmTitle -message $::qmText -type $::qmType -icon $::qmIcon"));
    return interp->result();
}

Result<std::optional<fs::Path>> pick_library_file(const DialogRuntime& rt, std::string_view language_code,
                                                  std::string_view title, std::string_view type_name)
{
    QM_TRY_ASSIGN(auto interp, dialog_interpreter(rt, language_code));
    interp->set_global("qmTitle", title);
    interp->set_global("qmTypeName", type_name);
    // Tcl's list command builds the filter, so a type name with spaces stays one element.
    QM_TRY(interp->eval("tk_getOpenFile -title $::qmTitle "
                        "-filetypes [list [list $::qmTypeName {.db .qmwerk .DB .QMWERK}]]"));
    std::string chosen = interp->result();
    // Tk returns an empty string for a cancelled dialog, so this is an answer without a path, not
    // an error.
    if (chosen.empty())
        return std::optional<fs::Path>();
    return std::optional<fs::Path>(fs::Path(chosen));
}

}  // namespace qm
