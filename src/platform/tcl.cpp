// Loading Tcl/Tk through dlopen, the interpreters, and text between the
// program and Tcl.
#include "platform/tcl.h"

#include "core/i18n.h"
#include "core/text.h"

namespace qm {

namespace {

// Loads Tcl and Tk into one process-wide runtime and builds interpreters, text conversion and
// interpreter lending on its function table. Function-local statics hold the runtime, the
// registration flag and the lent interpreter, without a lock. The order matters: load the runtime,
// register the program path, create an interpreter, then initialise Tcl and Tk in it before using
// Tk commands.
template <class Fn>
Status resolve(const dynlib::Library& lib, const char* name, Fn& slot)
{
    QM_TRY_ASSIGN(slot, lib.function<Fn>(name));
    return ok();
}

Status resolve_api(const dynlib::Library& lib, TclApi& a)
{
    QM_TRY(resolve(lib, "Tcl_FindExecutable", a.FindExecutable));
    QM_TRY(resolve(lib, "Tcl_CreateInterp", a.CreateInterp));
    QM_TRY(resolve(lib, "Tcl_DeleteInterp", a.DeleteInterp));
    QM_TRY(resolve(lib, "Tcl_Init", a.Init));
    QM_TRY(resolve(lib, "Tcl_EvalEx", a.EvalEx));
    QM_TRY(resolve(lib, "Tcl_GetStringResult", a.GetStringResult));
    QM_TRY(resolve(lib, "Tcl_NewUnicodeObj", a.NewUnicodeObj));
    QM_TRY(resolve(lib, "Tcl_NewListObj", a.NewListObj));
    QM_TRY(resolve(lib, "Tcl_ListObjAppendElement", a.ListObjAppendElement));
    QM_TRY(resolve(lib, "Tcl_NewByteArrayObj", a.NewByteArrayObj));
    QM_TRY(resolve(lib, "Tcl_SetObjResult", a.SetObjResult));
    QM_TRY(resolve(lib, "Tcl_GetUnicodeFromObj", a.GetUnicodeFromObj));
    QM_TRY(resolve(lib, "Tcl_SetVar2Ex", a.SetVar2Ex));
    QM_TRY(resolve(lib, "Tcl_CreateObjCommand", a.CreateObjCommand));
    return ok();
}

std::unique_ptr<TclRuntime>& loaded()
{
    static std::unique_ptr<TclRuntime> rt;
    return rt;
}

bool& executable_registered()
{
    static bool done = false;
    return done;
}

std::optional<LentInterpreter>& lent()
{
    static std::optional<LentInterpreter> l;
    return l;
}

}  // namespace

Result<const TclRuntime*> load_tcl_runtime(const fs::Path& tk_folder)
{
    if (loaded())
        return static_cast<const TclRuntime*>(loaded().get());
    auto rt = std::make_unique<TclRuntime>();
    rt->folder = tk_folder;
    // Tk finds Tcl's symbols in the global namespace: libtk has no link to libtcl.
    auto tcl = dynlib::Library::open(tk_folder, "tcl86t.dll", {.global_symbols = true});
    if (!tcl.ok())
        return std::move(tcl).error().context(std::string(translate("runtime_tk")));
    rt->tcl = std::move(tcl).value();
    QM_TRY(resolve_api(*rt->tcl, rt->api));
    QM_TRY_ASSIGN(rt->tk, dynlib::Library::open(tk_folder, "tk86t.dll", {.global_symbols = true}));
    QM_TRY(resolve(*rt->tk, "Tk_Init", rt->TkInit));
    QM_TRY(resolve(*rt->tk, "Tk_MainLoop", rt->TkMainLoop));
    // Stored only after every symbol has been resolved. An earlier return destroys `rt` and leaves
    // the slot empty, so no caller sees a half-filled table.
    loaded() = std::move(rt);
    return static_cast<const TclRuntime*>(loaded().get());
}

Status find_executable(const TclRuntime& rt, const fs::Path& program)
{
    const std::string& p = program.native();
    // Tcl receives a C string, which would end at an embedded NUL and register a shorter path.
    if (p.find('\0') != std::string::npos)
        return Error("the program path holds a NUL character");
    if (!executable_registered()) {
        rt.api.FindExecutable(p.c_str());
        executable_registered() = true;
    }
    return ok();
}

std::unique_ptr<Interpreter> Interpreter::create(const TclRuntime& rt)
{
    Tcl_Interp* i = rt.api.CreateInterp();
    if (!i)
        fault("Tcl_CreateInterp gave no interpreter");
    return std::unique_ptr<Interpreter>(new Interpreter(&rt, i));
}

Interpreter::~Interpreter()
{
    // Clears the slot if it still names this interpreter; otherwise lent_interpreter() would hand
    // out a pointer to a deleted one. A loan of another interpreter is left alone.
    if (lent() && lent()->interp == interp_)
        lent().reset();
    rt_->api.DeleteInterp(interp_);
}

Status Interpreter::eval(std::string_view script)
{
    int code = api().EvalEx(interp_, script.data(), static_cast<int>(script.size()), 0);
    if (code == TCL_OK)
        return ok();
    return Error(result());
}

std::string Interpreter::result() const { return tcl_result_text(api().GetStringResult(interp_)); }

void Interpreter::set_global(const char* name, std::string_view value)
{
    api().SetVar2Ex(interp_, name, nullptr, tcl_string(api(), value), TCL_GLOBAL_ONLY);
}

Status Interpreter::init_tcl_tk()
{
    // Tcl_Init and Tk_Init look for their script libraries through these variables, so setting
    // them later would have no effect on the search.
    set_global("tcl_library", tcl_path(rt_->folder / "tcl8.6"));
    set_global("tk_library", tcl_path(rt_->folder / "tk8.6"));
    if (api().Init(interp_) != TCL_OK)
        return Error(result());
    QM_TRY(eval("encoding system utf-8"));
    if (rt_->TkInit(interp_) != TCL_OK)
        return Error(result());
    return ok();
}

Tcl_Obj* tcl_string(const TclApi& api, std::string_view text)
{
    std::u16string u = utf8_to_utf16(text);
    // The cast below reinterprets the buffer unit by unit, so a Tcl header with 32-bit characters
    // must stop the build here.
    static_assert(sizeof(Tcl_UniChar) == sizeof(char16_t));
    return api.NewUnicodeObj(reinterpret_cast<const Tcl_UniChar*>(u.data()), static_cast<int>(u.size()));
}

std::string tcl_object_text(const TclApi& api, Tcl_Obj* obj)
{
    int n = 0;
    // The count is in 16-bit units, not bytes, and the buffer belongs to the object; the returned
    // string is a separate copy.
    const Tcl_UniChar* u = api.GetUnicodeFromObj(obj, &n);
    return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(u), static_cast<size_t>(n)));
}

std::string tcl_result_text(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
    // A three-byte sequence ED A0..BF xx: one UTF-16 surrogate unit.
    auto surrogate_at = [&](size_t i, char32_t& unit) {
        // The length test comes first, so asking about a position at or beyond the end simply
        // answers false. The pair check below relies on this when it looks three bytes ahead.
        if (i + 2 >= s.size() || byte(i) != 0xED || (byte(i + 1) & 0xE0) != 0xA0 || (byte(i + 2) & 0xC0) != 0x80)
            return false;
        // ED A0 BD gives 0xD000 | 0x800 | 0x3D = 0xD83D.
        unit = 0xD000 | (char32_t(byte(i + 1) & 0x3F) << 6) | char32_t(byte(i + 2) & 0x3F);
        return true;
    };
    size_t i = 0;
    while (i < s.size()) {
        // This two-byte form of NUL is overlong in standard UTF-8, so it is handled before the
        // general decoder.
        if (byte(i) == 0xC0 && i + 1 < s.size() && byte(i + 1) == 0x80) {
            out.push_back('\0');
            i += 2;
            continue;
        }
        char32_t hi = 0, lo = 0;
        if (surrogate_at(i, hi)) {
            if (hi < 0xDC00 && surrogate_at(i + 3, lo) && lo >= 0xDC00) {
                // The units D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600, consuming six
                // bytes.
                append_utf8(out, 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00));
                i += 6;
            } else {
                // Reached by a low unit that comes first or a high unit with no low one behind it.
                // Only its own three bytes are skipped, so what follows is judged separately.
                append_utf8(out, 0xFFFD);
                i += 3;
            }
            continue;
        }
        char32_t cp = 0;
        size_t n = decode_utf8(s.substr(i), cp);
        if (n == 0) {
            // Moving on by a single byte guarantees progress and lets a valid character right
            // after the bad byte survive.
            append_utf8(out, 0xFFFD);
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    return out;
}

std::string tcl_path(const fs::Path& p)
{
    std::string s = p.string();
    for (char& c : s)
        if (c == '\\')
            c = '/';
    return s;
}

std::optional<LentInterpreter> lent_interpreter() { return lent(); }

// Saves the current slot before the body overwrites it, and the destructor puts it back. Loans can
// therefore nest, provided they end in reverse order.
InterpreterLoan::InterpreterLoan(Interpreter& interp) : previous_(lent())
{
    lent() = LentInterpreter{&interp.api(), interp.raw()};
}

InterpreterLoan::~InterpreterLoan() { lent() = previous_; }

Result<std::unique_ptr<Interpreter>> open_dialog_interpreter(const fs::Path& tk_folder, const fs::Path& program)
{
    QM_TRY_ASSIGN(const TclRuntime* rt, load_tcl_runtime(tk_folder));
    QM_TRY(find_executable(*rt, program));
    auto interp = Interpreter::create(*rt);
    // If this or the next step fails, the unique_ptr deletes the interpreter, while the loaded
    // runtime stays for later calls.
    QM_TRY(interp->init_tcl_tk());
    // Tk_Init has created the main window; withdrawing it before events are processed keeps an
    // empty window from appearing beside the dialog.
    QM_TRY(interp->eval("wm withdraw ."));
    return interp;
}

}  // namespace qm
