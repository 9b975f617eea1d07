// An interpreter with Tcl (no Tk) and `qm` registered over an empty library,
// loaded the way the program loads it, for tests where the script value of
// an answer matters.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "core/i18n.h"
#include "library/workspace.h"
#include "platform/tcl.h"
#include "shell/app_state.h"
#include "shell/script_command.h"
#include "support/temp.h"

namespace qmtest {

inline const qm::TclRuntime& tcl_runtime()
{
    auto rt = qm::load_tcl_runtime(qm::fs::Path(QM_DIST_DIR) / "tk");
    if (!rt.ok())
        throw std::runtime_error(rt.error().text());
    return *rt.value();
}

struct Script {
    qmtest::Scratch dir;
    std::unique_ptr<qm::AppState> app;
    std::unique_ptr<qm::ScriptHost> host;
    std::unique_ptr<qm::Interpreter> interp;

    Script()
    {
        qm::set_language("en");
        auto lib = qm::create_library(dir / "lib.db");
        if (!lib.ok())
            throw std::runtime_error(lib.error().text());
        app = std::make_unique<qm::AppState>(std::move(lib).value());
        host = std::make_unique<qm::ScriptHost>(qm::ScriptHost{*app, tcl_runtime().api});
        interp = qm::Interpreter::create(tcl_runtime());
        interp->set_global("tcl_library", qm::tcl_path(tcl_runtime().folder / "tcl8.6"));
        if (tcl_runtime().api.Init(interp->raw()) != TCL_OK)
            throw std::runtime_error(interp->result());
        qm::register_qm(interp->raw(), *host);
    }
    ~Script() { interp.reset(); }

    // The script's result text, or "ERROR: " and the error text.
    std::string eval(const std::string& script)
    {
        auto s = interp->eval(script);
        return s.ok() ? interp->result() : "ERROR: " + s.error().text();
    }
};

}  // namespace qmtest
