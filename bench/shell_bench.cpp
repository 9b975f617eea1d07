// The shell's speed as the teacher feels it:
// - microseconds per `qm` call through a real Tcl interpreter, for an
//   answer of 2,000 rows of four texts (a long list view) and for a 1 MB
//   picture (the review strip, handed over as a byte array);
// - seconds from exec to the first map of the main window, on an empty
//   library and on a 200 MB one, with the share of that spent on the start
//   snapshot (the copy open_library takes every time).
// Runs its own Xvfb; prints one line per figure.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "core/i18n.h"
#include "core/json.h"
#include "library/workspace.h"
#include "platform/tcl.h"
#include "shell/script_command.h"
#include "support/process.h"
#include "support/temp.h"
#include "support/xvfb.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

int fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    return 1;
}

// Microseconds per evaluation of `script`, best of five rounds of n.
double per_call_us(qm::Interpreter& interp, const std::string& script, int n)
{
    double best = 1e300;
    for (int round = 0; round < 5; ++round) {
        auto t = Clock::now();
        for (int i = 0; i < n; ++i)
            if (!interp.eval(script).ok())
                return -1;
        best = std::min(best, seconds_since(t) * 1e6 / n);
    }
    return best;
}

// A library of about `megabytes` MB: random blobs in a table of their own
// (the snapshot copies pages, whatever table they belong to).
void fill_library(const qm::fs::Path& path, int megabytes)
{
    auto lib = std::move(qm::create_library(path)).value();
    auto c = lib->borrow();
    (void)(*c)->exec("CREATE TABLE bench_filler(b BLOB); BEGIN");
    std::mt19937_64 rng(7);
    std::string blob(1 << 20, '\0');
    for (int i = 0; i < megabytes; ++i) {
        for (size_t k = 0; k + 8 <= blob.size(); k += 8) {
            uint64_t v = rng();
            std::memcpy(blob.data() + k, &v, 8);
        }
        (void)(*c)->execute("INSERT INTO bench_filler VALUES (?)", {qm::sql::Blob{blob}});
    }
    (void)(*c)->exec("COMMIT");
}

// Seconds from exec to the main window's first map, then closes it.
double time_to_first_map(const qmtest::Xvfb& x, const qm::fs::Path& library)
{
    auto t = Clock::now();
    auto child = qmtest::start_program({"--library", library.string()}, {x.env(), "LANG=en_GB.UTF-8"});
    unsigned long w = 0;
    while (!w && child->running() && seconds_since(t) < 120) {
        for (const auto& [id, title] : x.titled_windows())
            if (title.rfind("Quiremark - ", 0) == 0)
                w = id;
        if (!w)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    double s = seconds_since(t);
    if (!w)
        return -1;
    x.wait_opaque(w);
    x.close_window(w);
    child->wait(30000);
    return s;
}

}  // namespace

int main()
{
    qm::set_language("en");
    qmtest::Scratch dir;

    // ---- qm calls ---------------------------------------------------------
    auto rt = qm::load_tcl_runtime(qm::fs::Path(QM_DIST_DIR) / "tk");
    if (!rt.ok())
        return fail(rt.error().text());
    auto lib = qm::create_library(dir / "calls.db");
    if (!lib.ok())
        return fail(lib.error().text());
    qm::AppState app(std::move(lib).value());
    qm::ScriptHost host{app, rt.value()->api};
    qm::json::Value rows = qm::json::Value::array();
    for (int i = 0; i < 2000; ++i)
        rows.push(qm::json::Value::array({qm::json::Value("c" + std::to_string(i)), qm::json::Value("4A Wiskunde"),
                                          qm::json::Value("2030-2031"), qm::json::Value("Proef E\xC3\xA9n")}));
    std::string picture(1 << 20, '\x89');
    host.dispatch = [&](qm::AppState&, const qm::Words&) -> qm::Result<qm::json::Value> { return rows; };
    host.picture = [&](qm::AppState&, const qm::Words&) -> qm::Result<std::string> { return picture; };
    auto interp = qm::Interpreter::create(*rt.value());
    interp->set_global("tcl_library", qm::tcl_path(rt.value()->folder / "tcl8.6"));
    rt.value()->api.Init(interp->raw());
    qm::register_qm(interp->raw(), host);
    double rows_us = per_call_us(*interp, "llength [qm list classes]", 50);
    double picture_us = per_call_us(*interp, "string length [qm image 0 640 480 {}]", 200);
    interp.reset();
    std::printf("qm call answering 2000 rows of four texts: %.0f us\n", rows_us);
    std::printf("qm call answering a 1 MB picture: %.0f us\n", picture_us);

    // ---- start to first map ------------------------------------------------
    qmtest::Xvfb x;
    auto empty = dir / "empty.db";
    (void)qm::create_library(empty);
    auto big = dir / "big.db";
    fill_library(big, 200);
    time_to_first_map(x, empty);  // warms the file cache
    double empty_s = time_to_first_map(x, empty);
    double big_s = time_to_first_map(x, big);
    // The snapshot alone: open_library takes one, open_library_file does not.
    auto t = Clock::now();
    { auto l = qm::open_library(big); }
    double open_with_snapshot = seconds_since(t);
    t = Clock::now();
    { auto l = qm::open_library_file(big); }
    double open_plain = seconds_since(t);
    double snapshot = open_with_snapshot - open_plain;
    std::printf("exec to first map, empty library: %.3f s\n", empty_s);
    std::printf("exec to first map, 200 MB library: %.3f s (snapshot %.3f s, %.0f%%)\n", big_s, snapshot,
                big_s > 0 ? 100 * snapshot / big_s : 0.0);
    return 0;
}
