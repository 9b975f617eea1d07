// The Tcl/Tk runtime, loaded at run time from the runtime folder's "tk"
// folder and reached only through the TclApi table: the program itself has
// no link-time dependency on libtcl or libtk, so a build that lacks them
// still starts far enough to say so.
//
// Also here: the interpreters the program creates (the main one of the
// interface and short-lived ones for dialogs before the interface exists),
// the conversions of text between the program (UTF-8) and Tcl, and the
// interpreter that the running interface lends to platform code that shows
// Tk dialogs of its own (the print dialog).
#pragma once

#include <tcl.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/dynlib.h"
#include "platform/files.h"

namespace qm {

// The Tcl entry points the program uses, in the order they are resolved.
struct TclApi {
    decltype(&::Tcl_FindExecutable) FindExecutable = nullptr;
    decltype(&::Tcl_CreateInterp) CreateInterp = nullptr;
    decltype(&::Tcl_DeleteInterp) DeleteInterp = nullptr;
    decltype(&::Tcl_Init) Init = nullptr;
    decltype(&::Tcl_EvalEx) EvalEx = nullptr;
    decltype(&::Tcl_GetStringResult) GetStringResult = nullptr;
    decltype(&::Tcl_NewUnicodeObj) NewUnicodeObj = nullptr;
    decltype(&::Tcl_NewListObj) NewListObj = nullptr;
    decltype(&::Tcl_ListObjAppendElement) ListObjAppendElement = nullptr;
    decltype(&::Tcl_NewByteArrayObj) NewByteArrayObj = nullptr;
    decltype(&::Tcl_SetObjResult) SetObjResult = nullptr;
    decltype(&::Tcl_GetUnicodeFromObj) GetUnicodeFromObj = nullptr;
    decltype(&::Tcl_SetVar2Ex) SetVar2Ex = nullptr;
    decltype(&::Tcl_CreateObjCommand) CreateObjCommand = nullptr;
};

// The loaded runtime: both libraries, the table and Tk's two entry points.
// Loaded once per process, at the first need, and never unloaded (the
// libraries are mapped with RTLD_NODELETE, so a late caller cannot land in
// unmapped code).
struct TclRuntime {
    std::unique_ptr<dynlib::Library> tcl;
    std::unique_ptr<dynlib::Library> tk;
    TclApi api;
    int (*TkInit)(Tcl_Interp*) = nullptr;
    void (*TkMainLoop)() = nullptr;
    fs::Path folder;  // the Tcl/Tk folder
};

// Loads the runtime from `tk_folder` (the runtime folder's "tk") the first
// time and answers the same runtime afterwards (a later folder is ignored).
// A missing libtcl fails with "runtime_tk" in front of the loader's text; a
// missing entry point or a missing libtk with the loader's text alone. A
// failure is not remembered: the next call tries again. UI thread only.
Result<const TclRuntime*> load_tcl_runtime(const fs::Path& tk_folder);

// Registers the program's path with Tcl once (Tcl_FindExecutable); a path
// holding a NUL byte fails.
Status find_executable(const TclRuntime& rt, const fs::Path& program);

// One interpreter, deleted on destruction.
class Interpreter {
public:
    static std::unique_ptr<Interpreter> create(const TclRuntime& rt);
    ~Interpreter();
    Interpreter(const Interpreter&) = delete;
    Interpreter& operator=(const Interpreter&) = delete;

    Tcl_Interp* raw() const { return interp_; }
    const TclApi& api() const { return rt_->api; }
    const TclRuntime& runtime() const { return *rt_; }

    // Evaluates a script (Tcl_EvalEx, length in bytes, flags 0). Code 0 is
    // success; any other code fails with the interpreter's result text.
    Status eval(std::string_view script);
    // The interpreter's result text, decoded (see tcl_result_text).
    std::string result() const;
    // Sets a global variable to a text; a failing assignment is ignored, as
    // nothing the program sets this way can be refused by a fresh interpreter.
    void set_global(const char* name, std::string_view value);

    // Tcl_Init, then "encoding system utf-8" (under LANG=C Tcl would read
    // file names as iso8859-1 and hand wrong paths to the program), then
    // Tk_Init; tcl_library and tk_library are set first from the runtime
    // folder. Failures carry the interpreter's text.
    Status init_tcl_tk();

private:
    Interpreter(const TclRuntime* rt, Tcl_Interp* interp) : rt_(rt), interp_(interp) {}
    const TclRuntime* rt_;
    Tcl_Interp* interp_;
};

// A new Tcl string object holding the UTF-8 text (through UTF-16 code
// units; invalid bytes become U+FFFD).
Tcl_Obj* tcl_string(const TclApi& api, std::string_view text);
// The text of a Tcl object's UTF-16 code units; a lone surrogate becomes
// U+FFFD.
std::string tcl_object_text(const TclApi& api, Tcl_Obj* obj);
// Tcl's internal UTF-8 as the program's UTF-8: Tcl writes U+0000 as C0 80
// and a character above U+FFFF as two three-byte surrogates; both are
// decoded, every other invalid sequence becomes U+FFFD.
std::string tcl_result_text(std::string_view tcl_utf8);

// A path as Tcl should see it in a script variable: every "\" as "/".
std::string tcl_path(const fs::Path& p);

// The interpreter the running interface lends to platform code that shows
// a modal Tk dialog of its own (UI thread only, inside a `qm` call).
struct LentInterpreter {
    const TclApi* api = nullptr;
    Tcl_Interp* interp = nullptr;
};
std::optional<LentInterpreter> lent_interpreter();

// Lends an interpreter for the lifetime of this object.
class InterpreterLoan {
public:
    explicit InterpreterLoan(Interpreter& interp);
    ~InterpreterLoan();
    InterpreterLoan(const InterpreterLoan&) = delete;
    InterpreterLoan& operator=(const InterpreterLoan&) = delete;

private:
    std::optional<LentInterpreter> previous_;
};

// A short-lived interpreter with Tk initialised and its main window
// withdrawn, for a dialog shown before (or without) the interface: loads the
// runtime at the first need. `program` is registered with Tcl first.
Result<std::unique_ptr<Interpreter>> open_dialog_interpreter(const fs::Path& tk_folder, const fs::Path& program);

}  // namespace qm
