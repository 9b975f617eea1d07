// --analyze speed and memory: a class of 30 students with an issued
// two-page booklet (seven questions), every booklet filled in with pencil or
// ballpoint from a fixed seed, turned a little as a feeder does, scanned at
// 300 dpi into a 60-page PDF of JPEG pages; then the program itself reads
// it with --analyze (one thread) while this process waits. Prints the time,
// pages per second and the child's peak resident memory (getrusage), and
// checks that every row came back.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/numbers.h"
#include "class_scan.h"
#include "core/i18n.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    return 1;
}

}  // namespace

// With a folder as its argument, the library, the scan and the rows are
// copied there afterwards, so that another build can read the same scan.
int main(int argc, char** argv_in)
{
    qm::set_language("en");
    qmbench::use_build_fonts();
    constexpr int students = qmbench::class_size;
    auto tmp = qm::fs::TempDir::create();
    if (!tmp.ok())
        return fail(tmp.error().text());
    const qm::fs::Path dir = tmp->path();
    auto cls = qmbench::make_class(dir);
    if (!cls.ok())
        return fail(cls.error().text());
    auto scan = qmbench::class_scan(*cls);
    if (!scan.ok())
        return fail(scan.error().text());
    const std::string bytes = std::move(scan).value();
    const qm::fs::Path pdf = dir / "scan.pdf";
    if (auto w = qm::fs::write_file_atomic(pdf, bytes, true); !w.ok())
        return fail(w.error().text());
    std::printf("scan PDF: %zu pages, %zu bytes\n", size_t(2 * students), bytes.size());

    const qm::fs::Path out_path = dir / "rows.json";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> words = {QM_PROGRAM, "--analyze", cls->library.string(), cls->administration_id,
                                      pdf.string()};
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const auto t0 = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, QM_PROGRAM, &actions, nullptr, argv.data(), environ) != 0)
        return fail("cannot start " + std::string(QM_PROGRAM));
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    posix_spawn_file_actions_destroy(&actions);
    struct rusage usage {};
    getrusage(RUSAGE_CHILDREN, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fail("--analyze failed with status " + std::to_string(status));

    auto text = qm::fs::read_file(out_path);
    if (!text.ok())
        return fail(text.error().text());
    auto rows = qm::json::parse(*text);
    if (!rows.ok() || !rows->is_array())
        return fail("the output is not a JSON array");
    size_t review = 0;
    for (const auto& r : rows->items())
        for (const auto& [k, v] : r.members())
            if (k == "review" && v.as_bool())
                ++review;
    const size_t want = size_t(students) * cls->model.questions.size();
    std::printf("--analyze: %s s for %d pages, %s pages per second, peak memory %s MB\n",
                qm::format_fixed(seconds, 2).c_str(), 2 * students,
                qm::format_fixed(2 * students / seconds, 2).c_str(),
                qm::format_fixed(double(usage.ru_maxrss) / 1024.0, 1).c_str());
    std::printf("rows: %zu of %zu, %zu in review\n", rows->items().size(), want, review);
    if (argc > 1) {
        const qm::fs::Path keep = argv_in[1];
        std::filesystem::create_directories(keep);
        for (const qm::fs::Path& p : {cls->library, pdf, out_path})
            std::filesystem::copy_file(p, keep / p.filename(), std::filesystem::copy_options::overwrite_existing);
        std::printf("kept in %s: %s %s %s\n", keep.c_str(), cls->library.filename().c_str(),
                    cls->administration_id.c_str(), pdf.filename().c_str());
    }
    return rows->items().size() == want ? 0 : 1;
}
