// Running the embedded interface in its interpreter.
#include "shell/runtime.h"

#include <chrono>
#include <cstdio>

#include "core/embedded.h"
#include "core/i18n.h"
#include "core/text.h"
#include "library/print_jobs.h"
#include "platform/print/printer_dialog.h"

namespace qm {

namespace {

std::vector<std::string_view> pieces_with_prefix(std::string_view prefix)
{
    std::vector<std::string_view> names;
    std::string_view list = embedded_file("pieces.txt");
    while (!list.empty()) {
        size_t nl = list.find('\n');
        std::string_view line = trim(list.substr(0, nl));
        list = nl == std::string_view::npos ? std::string_view() : list.substr(nl + 1);
        if (starts_with(line, prefix))
            names.push_back(line);
    }
    return names;
}

}  // namespace

std::vector<std::string_view> script_piece_names() { return pieces_with_prefix("script/"); }
std::vector<std::string_view> probe_piece_names() { return pieces_with_prefix("probe/"); }

InterfaceScript embedded_interface()
{
    InterfaceScript s;
    for (std::string_view name : script_piece_names())
        s.script.push_back(embedded_file(name));
    for (std::string_view name : probe_piece_names())
        s.probe.push_back(embedded_file(name));
    return s;
}

Status eval_pieces(Interpreter& interp, const std::vector<std::string_view>& pieces)
{
    for (std::string_view piece : pieces)
        QM_TRY(interp.eval(piece));
    return ok();
}

Status run_interpreter(Interpreter& interp, ScriptHost& host, const InterfaceScript& pieces, bool probe,
                       const fs::Path& library_path, const fs::Path& program)
{
    // Tk names the application after argv0: "quiremark" for `send`, with
    // which a reviewer or a test drives the running program.
    if (!program.empty())
        interp.set_global("argv0", program.string());
    interp.set_global("appIcon", tcl_path(interp.runtime().folder / "favicon.png"));
    QM_TRY(interp.init_tcl_tk());
    QM_TRY(interp.eval("wm withdraw ."));
    register_qm(interp.raw(), host);
    interp.set_global("embeddedCatalogs", catalog_script_text());
    interp.set_global("embeddedCaptions", embedded_file("captions.txt"));
    InterpreterLoan loan(interp);
    QM_TRY(eval_pieces(interp, pieces.script));
    if (probe)
        QM_TRY(interp.eval("set ::startupMaps {}; bind . <Map> {if {[string equal %W .]} "
                           "{lappend ::startupMaps [wm attributes . -alpha]}}"));
    QM_TRY(interp.eval("startApp"));
    if (!probe) {
        QM_TRY(interp.eval("after 1800 autoUpdateCheck"));
        interp.runtime().TkMainLoop();
        return ok();
    }
    interp.set_global("probeDir", library_path.parent_path().string());
    QM_TRY(eval_pieces(interp, pieces.probe));
    QM_TRY(interp.eval("join $shots \\n"));
    // The report is the probe's whole result: output that never arrives is a failure.
    return fs::write_standard_output(interp.result() + "\n");
}

Status run_interface(std::unique_ptr<WorkLibrary> library, const fs::Path& tk_folder, const fs::Path& program,
                     bool probe)
{
    QM_TRY_ASSIGN(const TclRuntime* rt, load_tcl_runtime(tk_folder));
    QM_TRY(find_executable(*rt, program));
    fs::Path library_path = library->path();
    // Last of all, with the library closed: a print job that outlives the
    // interface takes its temporary folder and its unfinished document with
    // it, within a bound that lets a page in hand be finished.
    struct EndPrintJobs {
        ~EndPrintJobs() { end_print_jobs(std::chrono::seconds(10)); }
    } end_print_jobs_last;
    // Declared so that the interpreter (and with it `qm`) goes first, then
    // the host, then the state with the library's connection and the jobs.
    AppState app(std::move(library));
    app.api = &rt->api;
    // The teacher picks a CUPS queue in a dialog of the interface's own.
    app.printing = make_print_service(tk_printer_picker());
    ScriptHost host{app, rt->api};
    auto interp = Interpreter::create(*rt);
    Status result = run_interpreter(*interp, host, embedded_interface(), probe, library_path, program);
    interp.reset();
    return result;
}

}  // namespace qm
