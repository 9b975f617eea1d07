// The command procedure of `qm` and the conversion of answers to script values.
#include "shell/script_command.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <exception>
#include <map>

#include "authoring/print.h"
#include "core/i18n.h"
#include "platform/x11_geometry.h"
#include "shell/review_image.h"
#include "updates/update_job.h"

namespace qm {

namespace {

// Turns one `qm` call into a Tcl result. script_command copies the words out of the Tcl objects,
// run_call chooses who answers, and value_to_tcl or a byte array carries the answer back. The
// choice hangs on ScriptHost::running, which RunningCall raises for the length of a call: at zero
// the picture maker, the geometry functions or the dispatcher answer, above zero
// nested_call_answer does, from a const AppState. Expected failures travel as Result and become
// TCL_ERROR with their own text, while exceptions end in script_command so that none unwinds into
// Tcl's C code.
json::Value rect_value(const Rect& r)
{
    json::Value v = json::Value::array();
    for (int32_t x : r)
        v.push(json::Value(static_cast<long long>(x)));
    return v;
}

// Relies on is_geometry_call having said yes: words[0] and words[1] are read unchecked, and
// whatever is not `workarea` is taken for `outerrect`.
Result<json::Value> geometry_answer(const Words& words)
{
    if (words[0] == "workarea") {
        QM_TRY_ASSIGN(Rect r, work_area());
        return rect_value(r);
    }
    QM_TRY_ASSIGN(Rect r, outer_rect(words[1]));
    return rect_value(r);
}

// The size test keeps words[1] in range for geometry_answer. A bare `outerrect` therefore fails
// here and goes on to the dispatcher, whose index lacks the word and refuses it.
bool is_geometry_call(const Words& w)
{
    return !w.empty() && (w[0] == "workarea" || (w[0] == "outerrect" && w.size() == 2));
}

void set_text_result(const TclApi& api, Tcl_Interp* interp, std::string_view text)
{
    api.SetObjResult(interp, tcl_string(api, text));
}

void write_stderr(const std::string& text)
{
    std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

// After an internal fault the handler's borrow of the connection has been
// given back as it unwound; a transaction it left open is rolled back here,
// so that nothing half-written outlives the fault.
void roll_back_open_transaction(AppState& app)
{
    if (!app.library)
        return;
    try {
        auto conn = app.library->borrow();
        // SQLite reports an error for ROLLBACK outside a transaction, hence the test. The outcome
        // is dropped because script_command reports the original fault anyway.
        if ((*conn)->in_transaction())
            (void)(*conn)->exec("ROLLBACK");
    } catch (...) {
        // A connection still lent out cannot be reached here; the next
        // call's borrow reports that as its own fault.
    }
}

// The call proper: every answer but the internal fault.
int run_call(ScriptHost& host, Tcl_Interp* interp, const Words& words, bool nested)
{
    const TclApi& api = host.api;
    // Tested before `image`, so a nested `image` call is answered with the wait error and the
    // picture maker is not entered a second time.
    if (nested) {
        auto r = nested_call_answer(host.app, words);
        if (!r.ok()) {
            set_text_result(api, interp, r.error().text());
            return TCL_ERROR;
        }
        api.SetObjResult(interp, value_to_tcl(api, r.value()));
        return TCL_OK;
    }
    if (!words.empty() && words[0] == "image") {
        auto png = host.picture(host.app, words);
        if (!png.ok()) {
            set_text_result(api, interp, png.error().text());
            return TCL_ERROR;
        }
        // A byte array keeps NULs and high bytes as they are, which a text value would not. `b`
        // refers into `png`, so `png` must live until Tcl has taken its copy.
        const std::string& b = png.value();
        api.SetObjResult(interp, api.NewByteArrayObj(reinterpret_cast<const unsigned char*>(b.data()),
                                                     static_cast<int>(b.size())));
        return TCL_OK;
    }
    // The geometry words are absent from the command index, so they have to be caught before
    // dispatch.
    auto r = is_geometry_call(words) ? geometry_answer(words) : host.dispatch(host.app, words);
    if (!r.ok()) {
        set_text_result(api, interp, r.error().text());
        return TCL_ERROR;
    }
    api.SetObjResult(interp, value_to_tcl(api, r.value()));
    return TCL_OK;
}

// Counts by scope, so that the count also falls when an exception unwinds the call; a count left
// raised would make each later call look nested.
struct RunningCall {
    explicit RunningCall(ScriptHost& h) : host(h) { ++host.running; }
    ~RunningCall() { --host.running; }
    ScriptHost& host;
};

void append_digits(std::string& out, const char* first, const char* last) { out.append(first, last); }

}  // namespace

void register_qm(Tcl_Interp* interp, ScriptHost& host)
{
    // The null is the delete procedure: Tcl frees nothing when the command goes, and the host
    // stays with the caller.
    host.api.CreateObjCommand(interp, "qm", script_command, &host, nullptr);
}

int script_command(ClientData data, Tcl_Interp* interp, int objc, Tcl_Obj* const objv[])
{
    ScriptHost& host = *static_cast<ScriptHost*>(data);
    const TclApi& api = host.api;
    // Read before RunningCall raises the count, and kept for the fault path below.
    bool outermost = host.running == 0;
    try {
        Words words;
        // objc includes the command name, so a bare `qm` has objc 1 and yields no words.
        words.reserve(objc > 1 ? static_cast<size_t>(objc - 1) : 0);
        for (int i = 1; i < objc; ++i)
            words.push_back(tcl_object_text(api, objv[i]));
        RunningCall running(host);
        return run_call(host, interp, words, !outermost);
    } catch (const std::exception& e) {
        write_stderr(e.what());
    } catch (...) {
        write_stderr("internal fault of unknown kind");
    }
    // A nested call must not roll back, since the open transaction may belong to the outer handler
    // that is still on the stack.
    if (outermost)
        roll_back_open_transaction(host.app);
    set_text_result(api, interp, translate("runtime_error"));
    return TCL_ERROR;
}

Result<json::Value> nested_call_answer(const AppState& app, const Words& words)
{
    if (is_geometry_call(words))
        return geometry_answer(words);
    // The three poll words must stand alone; with an extra word they fall through to the wait
    // error.
    if (words.size() == 1 && words[0] == "poll") {
        if (!app.scan.receiver)
            return message_error("desk_no_analysis");
        // The script reads this list by position: state, then the progress pair, as in "busy 3
        // 12".
        json::Value v = json::Value::array();
        v.push("busy");
        v.push(json::Value(static_cast<long long>(app.scan.progress.first)));
        v.push(json::Value(static_cast<long long>(app.scan.progress.second)));
        return v;
    }
    if (words.size() == 1 && words[0] == "printpoll") {
        if (!app.print)
            return message_error("desk_no_print_job");
        json::Value v = json::Value::object();
        v.set("done", json::Value(static_cast<unsigned long long>(app.print->done)));
        v.set("label", app.print->label);
        v.set("state", "busy");
        v.set("total", json::Value(static_cast<unsigned long long>(app.print->total)));
        return v;
    }
    if (words.size() == 1 && words[0] == "updatepoll") {
        if (!app.update || !update_job_exists(*app.update))
            return message_error("updates.check_missing");
        json::Value v = json::Value::object();
        v.set("state", "busy");
        return v;
    }
    return message_error("desk_wait_job");
}

std::string script_number(double v)
{
    if (!std::isfinite(v))
        return "";
    // Also catches negative zero, which compares equal to 0 and so loses its sign.
    if (v == 0)
        return "0.0";
    std::string out;
    if (v < 0) {
        out.push_back('-');
        v = -v;
    }
    // Shortest round-trip digits in scientific form: "d.ddde[+-]XX".
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
    size_t e = sci.find('e');
    std::string digits;
    digits.push_back(sci[0]);
    // With one digit the 'e' stands at index 1 and there is no fraction to take. "1.25e+02" has it
    // at 4, so two characters from index 2 make the digits "125".
    if (e > 1)
        digits.append(sci.substr(2, e - 2));
    int exp = 0;
    // from_chars reads a minus but refuses a plus, so "e+" is skipped whole and "e-" just past the
    // letter.
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exp);
    if (exp >= -5 && exp <= 15) {
        if (exp < 0) {
            out += "0.";
            // 0.00015 has digits "15" and exponent -4: three zeros after "0." give "0.00015".
            out.append(static_cast<size_t>(-exp - 1), '0');
            out += digits;
        } else {
            // Digits before the point. 1200 has "12" and exponent 3, so it is padded to four
            // digits and becomes "1200.0"; 12.5 has "125" and exponent 1 and is split after two.
            size_t int_len = static_cast<size_t>(exp) + 1;
            if (digits.size() <= int_len) {
                out += digits;
                out.append(int_len - digits.size(), '0');
                out += ".0";
            } else {
                out += digits.substr(0, int_len);
                out += '.';
                out += digits.substr(int_len);
            }
        }
        return out;
    }
    out.push_back(digits[0]);
    if (digits.size() > 1) {
        out.push_back('.');
        out += digits.substr(1);
    }
    out += exp < 0 ? "e-" : "e+";
    char eb[16];
    // Writes the exponent anew without to_chars' leading zero: "1.5e-07" comes out as "1.5e-7".
    auto er = std::to_chars(eb, eb + sizeof eb, exp < 0 ? -exp : exp);
    append_digits(out, eb, er.ptr);
    return out;
}

Tcl_Obj* value_to_tcl(const TclApi& api, const json::Value& v)
{
    switch (v.kind()) {
    case json::Kind::Null: return tcl_string(api, "");
    case json::Kind::Bool: return tcl_string(api, v.as_bool() ? "1" : "0");
    case json::Kind::UInt:
    case json::Kind::Int: {
        char buf[32];
        auto r = v.kind() == json::Kind::UInt ? std::to_chars(buf, buf + sizeof buf, v.as_uint())
                                              : std::to_chars(buf, buf + sizeof buf, v.as_int());
        return tcl_string(api, std::string_view(buf, static_cast<size_t>(r.ptr - buf)));
    }
    case json::Kind::Float: return tcl_string(api, script_number(v.as_double()));
    case json::Kind::String: return tcl_string(api, v.as_string());
    case json::Kind::Array: {
        Tcl_Obj* list = api.NewListObj(0, nullptr);
        // Each item is appended as one element, so [[1,2],[3]] keeps its nesting and reads as "{1
        // 2} 3".
        for (const json::Value& item : v.items())
            api.ListObjAppendElement(nullptr, list, value_to_tcl(api, item));
        return list;
    }
    case json::Kind::Object: {
        // Byte order of the keys, each once; the last member of a name wins.
        std::map<std::string_view, const json::Value*> members;
        for (const auto& [key, value] : v.members())
            members[key] = &value;
        Tcl_Obj* list = api.NewListObj(0, nullptr);
        for (const auto& [key, value] : members) {
            api.ListObjAppendElement(nullptr, list, tcl_string(api, key));
            api.ListObjAppendElement(nullptr, list, value_to_tcl(api, *value));
        }
        return list;
    }
    }
    return tcl_string(api, "");
}

}  // namespace qm
