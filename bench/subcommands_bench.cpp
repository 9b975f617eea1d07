// The two subcommands that build a whole class's booklet on the UI thread:
// `pdf` (build, issue, write the file) and `printclass` up to the started
// job (build, dialog, issue, hand the booklet to the job), for a class of 30
// and the sheets benchmark's 20-question test with pictures. Reports the
// milliseconds the call holds the UI thread and the peak resident memory
// during the call, next to the booklet's size: the booklet is built once and
// moved into the job, so printing should cost no more memory than `pdf`.
//
// Each subcommand is measured in a process of its own, set up the same way,
// so that one's memory does not hide the other's: the time is the best of
// the rounds, the peak that of the first call, counted from the resident
// size just before it.
//
// Run with `make bench`, then build-release/bench/subcommands_bench [rounds].
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/i18n.h"
#include "library/administrations.h"
#include "library/exams.h"
#include "shell/app_state.h"
#include "shell/tk_actions.h"
#include "support/fake_print.h"
#include "authoring/maker.h"
#include "test_of_20.h"
#include "resident_memory.h"

namespace {

using qmbench::field_mb;
using qmbench::reset_peak;

struct Measure {
    double ms = 1e300;   // best round
    double before_mb = 0;  // first round
    double peak_mb = 0;
};

template <class F>
bool run(Measure& m, int rounds, F call)
{
    for (int r = 0; r < rounds; ++r) {
        reset_peak();
        const double before = field_mb("VmRSS:");
        auto t0 = std::chrono::steady_clock::now();
        qm::Result<qm::json::Value> answer = call();
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        const double peak = field_mb("VmHWM:");
        if (!answer.ok()) {
            std::fprintf(stderr, "%s\n", answer.error().text().c_str());
            return false;
        }
        m.ms = std::min(m.ms, ms);
        if (r == 0) {
            m.before_mb = before;
            m.peak_mb = peak;
        }
    }
    return true;
}

void report(const char* what, const Measure& m)
{
    std::printf("  %-36s %7.1f ms   resident %6.1f MB before, peak %6.1f MB (+%.1f MB)\n", what, m.ms, m.before_mb,
                m.peak_mb, m.peak_mb - m.before_mb);
}

int measure(const std::string& which, int rounds);

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 2)
        return measure(argv[1], std::atoi(argv[2]));
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    std::printf("best of %d on the UI thread; peak memory of the first call:\n", rounds);
    std::fflush(stdout);
    std::error_code ec;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    for (const char* which : {"pdf", "printclass"}) {
        const std::string child = "'" + self + "' " + which + " " + std::to_string(rounds);
        if (std::system(child.c_str()) != 0)
            return 1;
    }
    return 0;
}

namespace {

int measure(const std::string& which, int rounds)
{
    qm::set_language("en");
    setenv("WINDIR", (qm::fs::Path(QM_DIST_DIR) / "windows").c_str(), 1);
    auto dir = qm::fs::TempDir::create();
    auto made = dir.ok() ? qm::create_library(dir->path() / "Bench.db")
                         : qm::Result<std::unique_ptr<qm::WorkLibrary>>(dir.error());
    if (!made.ok()) {
        std::fprintf(stderr, "%s\n", made.error().text().c_str());
        return 1;
    }
    qm::AppState app(std::move(made).value());
    auto service = std::make_unique<qmtest::FakePrintService>();
    qmtest::FakePrintService* printers = service.get();
    app.printing = std::move(service);

    // The class, the test and its administration, through the library's own operations.
    const qm::Draft draft = qmbench::test_of_20();
    auto package = qm::write_test_package(draft, "1");
    if (!package.ok() || !qm::save_exam(*app.library, draft, *package, "1").ok())
        return 1;
    qm::Words roster{"roster", "class30", "4A", "2030", "0"};
    if (!qm::dispatch_command(app, {"class", "class30", "4A", "2030"}).ok())
        return 1;
    for (int i = 1; i <= 30; ++i)
        roster.insert(roster.end(), {"", std::to_string(i), "Student " + std::to_string(i)});
    if (!qm::dispatch_command(app, roster).ok())
        return 1;
    auto admin = qm::create_administration(*app.library, draft.exam_id, "class30", "Biology", "2030-01-05");
    if (!admin.ok())
        return 1;
    qm::Words printclass{"printclass", *admin, "0x1"};
    auto students = qm::dispatch_command(app, {"printpeople", *admin});
    for (const auto& row : students->items())
        printclass.push_back(row.items()[0].as_string());

    const std::string booklet = (dir->path() / "booklet.pdf").string();
    Measure m;
    if (which == "pdf") {
        if (!run(m, rounds, [&] { return qm::dispatch_command(app, {"pdf", *admin, booklet}); }))
            return 1;
        auto size = qm::fs::read_file(booklet);
        std::printf("  (booklet: 30 students, %zu pictures, %.1f MB)\n", draft.assets.size(),
                    size.ok() ? double(size->size()) / (1024.0 * 1024.0) : 0.0);
        report("pdf (build, issue, write)", m);
        return 0;
    }
    if (!run(m, rounds, [&] {
            // Each round starts on an empty print slot.
            app.print.reset();
            printers->worker.reset();
            return qm::dispatch_command(app, printclass);
        }))
        return 1;
    report("printclass (up to the started job)", m);
    return 0;
}

}  // namespace
