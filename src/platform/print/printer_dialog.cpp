// The printer dialog in the lent Tk interpreter. Every text and name
// reaches Tcl as a variable; the script below is the same for every call.
#include "platform/print/printer_dialog.h"

#include <charconv>

#include "core/i18n.h"
#include "core/numbers.h"
#include "core/text.h"

namespace qm {

namespace {

// The dialog's procedures, defined again at each call (the same text, so
// nothing changes when they exist). `in` holds what the program passes:
// title, ok, cancel, owner (a window id or ""), names (a list), preselected.
// `choose` answers the chosen index, -1 when cancelled.
constexpr std::string_view dialog_script = R"tcl(
namespace eval ::qmPrinterDialog {
    variable serial 0
    variable answer -1
}

proc ::qmPrinterDialog::choose {} {
    variable in
    variable serial
    variable answer -1
    set w .qmPrinterDialog[incr serial]
    set owner ""
    if {$in(owner) ne "" && ![catch {winfo pathname -displayof . $in(owner)} path]} {
        set owner [winfo toplevel $path]
    }
    toplevel $w
    wm withdraw $w
    wm title $w $in(title)
    wm resizable $w 0 0
    if {$owner ne ""} {
        wm transient $w $owner
    }
    set f [ttk::frame $w.f -padding 14]
    set list [ttk::frame $f.list]
    # A list as the interface's own lists are, one row a queue.
    ttk::treeview $list.names -show tree -selectmode browse -height [expr {min(10, max(4, [llength $in(names)]))}] \
        -yscrollcommand [list $list.scroll set]
    $list.names column #0 -width 300
    foreach name $in(names) {
        $list.names insert {} end -text $name
    }
    ttk::scrollbar $list.scroll -orient vertical -command [list $list.names yview]
    pack $list.scroll -side right -fill y
    pack $list.names -side left -fill both -expand 1
    ttk::frame $f.buttons
    ttk::button $f.buttons.ok -text $in(ok) -default active -command [list ::qmPrinterDialog::confirm $w]
    ttk::button $f.buttons.cancel -text $in(cancel) -command [list destroy $w]
    pack $f.buttons.ok -side right
    pack $f.buttons.cancel -side right -padx {0 6}
    pack $list -fill both -expand 1
    pack $f.buttons -fill x -pady {12 0}
    pack $f -fill both -expand 1

    set index [lsearch -exact $in(names) $in(preselected)]
    if {$index < 0} {
        set index 0
    }
    set row [lindex [$list.names children {}] $index]
    $list.names selection set $row
    $list.names focus $row
    $list.names see $row
    bind $list.names <Double-1> [list ::qmPrinterDialog::confirm $w]
    # Return works the focused button, or the default one.
    bind $w <Return> [list ::qmPrinterDialog::enter $w %W]
    bind $w <KP_Enter> [list ::qmPrinterDialog::enter $w %W]
    bind $w <Escape> [list destroy $w]
    wm protocol $w WM_DELETE_WINDOW [list destroy $w]

    if {$owner ne "" && [winfo ismapped $owner]} {
        ::tk::PlaceWindow $w widget $owner
    } else {
        ::tk::PlaceWindow $w
    }
    set oldFocus [focus]
    set oldGrab [grab current $w]
    set oldStatus [expr {$oldGrab ne "" ? [grab status $oldGrab] : ""}]
    wm deiconify $w
    catch {grab $w}
    focus $list.names
    tkwait window $w
    catch {focus $oldFocus}
    if {[winfo exists $oldGrab] && [winfo ismapped $oldGrab]} {
        catch {if {$oldStatus eq "global"} {grab -global $oldGrab} else {grab $oldGrab}}
    }
    return $answer
}

proc ::qmPrinterDialog::confirm {w} {
    variable answer
    set chosen [$w.f.list.names selection]
    if {[llength $chosen] == 1} {
        set answer [$w.f.list.names index $chosen]
        destroy $w
    }
}

proc ::qmPrinterDialog::enter {w focused} {
    if {[winfo exists $focused] && [winfo class $focused] eq "TButton"} {
        $focused invoke
    } else {
        ::qmPrinterDialog::confirm $w
    }
}
)tcl";

// A window title names the window; the ellipsis belongs to the command
// that opens it ("Choose printer…").
std::string title_of(std::string_view caption)
{
    // The length is counted in bytes, so the whole multi-byte character goes. Only one ellipsis at
    // the very end is removed.
    constexpr std::string_view ellipsis = "\u2026";
    if (ends_with(caption, ellipsis))
        caption.remove_suffix(ellipsis.size());
    return std::string(caption);
}

// Writes the id in the form Tk uses for window ids, a 0x prefix and lowercase digits: 255 becomes
// "0xff".
std::string hex_id(uint64_t id)
{
    char buf[24] = "0x";
    // A 64-bit value needs at most 16 hex digits, so with the prefix 18 of the 24 bytes suffice
    // and the conversion cannot run out of room. Nothing is terminated; the returned end pointer
    // bounds the string.
    auto end = std::to_chars(buf + 2, buf + sizeof buf, id, 16).ptr;
    return std::string(buf, end);
}

}  // namespace

// Defines the Tcl procedures, fills the array they read, runs the dialog and maps the index it
// answers back to a name in `pick.names`. Each step returns at the first failure, so the dialog
// does not open with a partly filled array.
Result<std::optional<std::string>> show_printer_dialog(const LentInterpreter& tcl, const PrinterPick& pick)
{
    const TclApi& api = *tcl.api;
    Tcl_Interp* interp = tcl.interp;
    // Tcl's text of the failure beneath the dialog's message with its code.
    auto tcl_failure = [&](int code) {
        // The result text is read here, before another evaluation in this interpreter can replace
        // it.
        return Error(tcl_result_text(api.GetStringResult(interp)))
            .context(translate_with("doc_printer_dialog", {format_i64(code)}));
    };
    auto run = [&](std::string_view script) -> Status {
        // The global flag runs the script at Tcl's top level even when this call comes from inside
        // a Tcl procedure. The length is passed because a string_view need not end in a NUL.
        const int code = api.EvalEx(interp, script.data(), int(script.size()), TCL_EVAL_GLOBAL);
        if (code == TCL_OK)
            return ok();
        return tcl_failure(code);
    };
    auto set_in = [&](const char* name, Tcl_Obj* value) -> Status {
        // TCL_LEAVE_ERR_MSG puts the reason for a refused assignment into the result, where
        // tcl_failure reads it. A null return carries no completion code, so TCL_ERROR stands in
        // for one.
        if (!api.SetVar2Ex(interp, "::qmPrinterDialog::in", name, value, TCL_GLOBAL_ONLY | TCL_LEAVE_ERR_MSG))
            return tcl_failure(TCL_ERROR);
        return ok();
    };
    // Has to run before the first set_in: it creates the namespace that holds `in`, and Tcl
    // refuses a variable in a namespace that does not exist.
    QM_TRY(run(dialog_script));
    Tcl_Obj* names = api.NewListObj(0, nullptr);
    // Appending in order makes the row number in the dialog equal to the position in `pick.names`,
    // which the lookup at the end relies on.
    for (const std::string& n : pick.names)
        api.ListObjAppendElement(nullptr, names, tcl_string(api, n));
    QM_TRY(set_in("names", names));
    // If this name is not among the rows, the script marks the first row; with equal names it
    // marks the first match.
    QM_TRY(set_in("preselected", tcl_string(api, pick.preselected)));
    // An empty string makes the script skip the owner lookup altogether.
    QM_TRY(set_in("owner", tcl_string(api, pick.owner ? hex_id(pick.owner) : "")));
    QM_TRY(set_in("title", tcl_string(api, title_of(translate_caption("choose_printer")))));
    QM_TRY(set_in("ok", tcl_string(api, translate("review_ok"))));
    QM_TRY(set_in("cancel", tcl_string(api, translate_caption("cancel"))));
    // Does not return until the dialog's window is gone. Tk handles events meanwhile, so other
    // callbacks of the interface can run during this call.
    QM_TRY(run("::qmPrinterDialog::choose"));

    const std::string answer = tcl_result_text(api.GetStringResult(interp));
    int64_t index = 0;
    const auto [end, ec] = std::from_chars(answer.data(), answer.data() + answer.size(), index);
    // Accepts only a complete integer from -1 to the last row. With three queues "2" passes, while
    // "3", "1x" and an empty answer stop at the fault, which keeps the index below within the
    // vector.
    if (ec != std::errc() || end != answer.data() + answer.size() || index < -1 || index >= int64_t(pick.names.size()))
        fault("the printer dialog answered " + answer);
    // Cancelling is a successful result holding an empty optional, so callers can tell it from a
    // failed script.
    if (index < 0)
        return std::optional<std::string>();
    return std::optional<std::string>(pick.names[size_t(index)]);
}

PrinterPicker tk_printer_picker()
{
    return [](const PrinterPick& pick) -> Result<std::optional<std::string>> {
        // Looked up at each call rather than when the picker is made, so a picker may be built
        // before an interpreter is lent. The local copy keeps its two pointers even if the lending
        // slot changes while the dialog is open.
        std::optional<LentInterpreter> tcl = lent_interpreter();
        // The optional holds a value here, so this counts as a choice and not as a cancellation.
        if (!tcl)
            return std::optional<std::string>(pick.preselected);
        return show_printer_dialog(*tcl, pick);
    };
}

}  // namespace qm
