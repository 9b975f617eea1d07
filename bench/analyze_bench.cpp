// --analyze speed and memory against the rendering floor. A class of 30
// students with an issued two-page booklet (seven questions), every booklet
// filled in with pencil or ballpoint from a fixed seed, turned a little as a
// feeder does, scanned at 300 dpi into a 60-page PDF of JPEG pages. On it:
//
// - the render floor: the same pages rendered at 150 dpi through the
//   rendering binding, one after the other, in this process, nothing else;
// - the program itself reading it with --analyze with one page reader and
//   with the default number, each time, pages per second and the child's
//   peak resident memory; the two outputs must be the same bytes;
// - the ratio of the default reading's time to the floor.
//
// Each figure is the best of two runs (the machine may be shared). Then a
// 300-page scan (150 students) read with the default readers, to show that
// memory does not grow with the pages beyond the PDF the program holds.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include "class_scan.h"
#include "core/i18n.h"
#include "core/json.h"
#include "core/numbers.h"
#include "platform/pdf.h"
#include "scan/scan_import.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

int fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    return 1;
}

std::string fixed(double v, int decimals = 2) { return qm::format_fixed(v, decimals); }

std::string load_average()
{
    auto text = qm::fs::read_file("/proc/loadavg");
    if (!text.ok())
        return "?";
    std::string s = *text;
    return s.substr(0, s.find(' ', s.find(' ', s.find(' ') + 1) + 1));
}

// Starts the --analyze children from a process forked while this one is
// still small: the peak memory the system counts for a child includes the
// memory of the process that started it, which here grows to hold the scans.
class Spawner {
public:
    // Call before anything large is allocated.
    static qm::Result<Spawner> start()
    {
        int to[2], from[2];
        if (pipe(to) != 0 || pipe(from) != 0)
            return qm::Error("cannot make the spawner's pipes");
        const pid_t pid = fork();
        if (pid < 0)
            return qm::Error("cannot fork the spawner");
        if (pid == 0) {
            close(to[1]);
            close(from[0]);
            serve(to[0], from[1]);
            _exit(0);
        }
        close(to[0]);
        close(from[1]);
        return Spawner(to[1], from[0]);
    }

    struct Exit {
        int status = 0;
        long peak_kb = 0;
    };

    // Runs `argv` with `env`, its standard output into `out`, and waits.
    qm::Result<Exit> run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                         const std::string& out)
    {
        std::string request;
        auto put = [&](const std::string& w) {
            const uint32_t n = uint32_t(w.size());
            request.append(reinterpret_cast<const char*>(&n), 4);
            request += w;
        };
        put(std::to_string(argv.size()));
        for (const auto& w : argv)
            put(w);
        put(std::to_string(env.size()));
        for (const auto& w : env)
            put(w);
        put(out);
        const uint32_t n = uint32_t(request.size());
        if (!write_all(to_, reinterpret_cast<const char*>(&n), 4) || !write_all(to_, request.data(), n))
            return qm::Error("the spawner is gone");
        Exit e;
        if (!read_all(from_, reinterpret_cast<char*>(&e), sizeof e))
            return qm::Error("the spawner is gone");
        if (e.status == -1)
            return qm::Error("cannot start " + argv[0]);
        return e;
    }

private:
    Spawner(int to, int from) : to_(to), from_(from) {}

    // All n bytes through `io` (read or write), which may move part at a time.
    template <class Io, class Byte>
    static bool move_all(Io io, int fd, Byte* p, size_t n)
    {
        while (n > 0) {
            const ssize_t k = io(fd, p, n);
            if (k <= 0)
                return false;
            p += k;
            n -= size_t(k);
        }
        return true;
    }
    static bool write_all(int fd, const char* p, size_t n) { return move_all(::write, fd, p, n); }
    static bool read_all(int fd, char* p, size_t n) { return move_all(::read, fd, p, n); }

    [[noreturn]] static void serve(int in, int out)
    {
        for (;;) {
            uint32_t n = 0;
            if (!read_all(in, reinterpret_cast<char*>(&n), 4))
                _exit(0);
            std::string request(n, '\0');
            if (!read_all(in, request.data(), n))
                _exit(0);
            size_t at = 0;
            auto take = [&] {
                uint32_t len = 0;
                std::memcpy(&len, request.data() + at, 4);
                std::string w = request.substr(at + 4, len);
                at += 4 + len;
                return w;
            };
            std::vector<std::string> argv(std::stoul(take()));
            for (auto& w : argv)
                w = take();
            std::vector<std::string> env(std::stoul(take()));
            for (auto& w : env)
                w = take();
            const std::string path = take();
            std::vector<char*> a, e;
            for (auto& w : argv)
                a.push_back(w.data());
            a.push_back(nullptr);
            for (auto& w : env)
                e.push_back(w.data());
            e.push_back(nullptr);
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 1, path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            pid_t pid = 0;
            Exit result;
            if (posix_spawn(&pid, a[0], &actions, nullptr, a.data(), e.data()) != 0) {
                result.status = -1;
            } else {
                struct rusage usage {};
                wait4(pid, &result.status, 0, &usage);
                result.peak_kb = usage.ru_maxrss;
            }
            posix_spawn_file_actions_destroy(&actions);
            if (!write_all(out, reinterpret_cast<const char*>(&result), sizeof result))
                _exit(0);
        }
    }

    int to_, from_;
};

struct Reading {
    double seconds = 0;
    double peak_mb = 0;
    std::string rows;  // the JSON printed
};

// One --analyze child with QUIREMARK_SCAN_WORKERS set to `workers` (unset
// when empty); its time, peak resident memory and output.
qm::Result<Reading> analyze(Spawner& spawner, const qmtest::ScanClass& cls, const qm::fs::Path& pdf,
                            const qm::fs::Path& out_path, const std::string& workers)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "QUIREMARK_SCAN_WORKERS=", 23) != 0)
            env.emplace_back(*e);
    if (!workers.empty())
        env.push_back("QUIREMARK_SCAN_WORKERS=" + workers);
    const std::vector<std::string> argv = {QM_PROGRAM, "--analyze", cls.library.string(), cls.administration_id,
                                           pdf.string()};
    const auto t0 = Clock::now();
    QM_TRY_ASSIGN(Spawner::Exit exit, spawner.run(argv, env, out_path.string()));
    Reading r;
    r.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    r.peak_mb = double(exit.peak_kb) / 1024.0;
    if (!WIFEXITED(exit.status) || WEXITSTATUS(exit.status) != 0)
        return qm::Error("--analyze failed with status " + std::to_string(exit.status));
    QM_TRY_ASSIGN(r.rows, qm::fs::read_file(out_path));
    return r;
}

// The best of `runs` readings; the highest peak.
qm::Result<Reading> best_of(Spawner& spawner, int runs, const qmtest::ScanClass& cls, const qm::fs::Path& pdf,
                            const qm::fs::Path& out_path, const std::string& workers)
{
    Reading best;
    for (int i = 0; i < runs; ++i) {
        QM_TRY_ASSIGN(Reading r, analyze(spawner, cls, pdf, out_path, workers));
        const double peak = std::max(best.peak_mb, r.peak_mb);
        if (i == 0 || r.seconds < best.seconds)
            best = std::move(r);
        best.peak_mb = peak;
    }
    return best;
}

// Every page rendered at 150 dpi through the binding, in turn: the part of
// the reading that cannot be shared out (best of `runs`).
qm::Result<double> render_floor(const std::string& pdf, int runs)
{
    double best = 0;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        QM_TRY_ASSIGN(auto doc, qm::open_pdf_document_in(QM_DIST_DIR, pdf));
        for (int32_t p = 0; p < qm::pdf_page_count(*doc); ++p) {
            auto page = qm::render_pdf_page(*doc, uint32_t(p), qm::recognition_scale);
            if (!page.ok())
                return std::move(page).error();
        }
        qm::close_pdf_document(std::move(doc));
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        if (i == 0 || s < best)
            best = s;
    }
    return best;
}

qm::Result<size_t> count_rows(const std::string& json, size_t& review)
{
    QM_TRY_ASSIGN(qm::json::Value rows, qm::json::parse(json));
    if (!rows.is_array())
        return qm::Error("the output is not a JSON array");
    review = 0;
    for (const auto& r : rows.items())
        for (const auto& [k, v] : r.members())
            if (k == "review" && v.as_bool())
                ++review;
    return rows.items().size();
}

struct Scan {
    qmtest::ScanClass cls;
    qm::fs::Path pdf;
    size_t pages = 0;
    size_t bytes = 0;
    std::string pdf_bytes;
};

qm::Result<Scan> make_scan(const qm::fs::Path& dir, int students)
{
    std::filesystem::create_directories(dir);
    Scan s;
    QM_TRY_ASSIGN(s.cls, qmbench::make_class(dir, students));
    QM_TRY_ASSIGN(s.pdf_bytes, qmbench::class_scan(s.cls));
    s.pdf = dir / "scan.pdf";
    QM_TRY(qm::fs::write_file_atomic(s.pdf, s.pdf_bytes, true));
    s.pages = size_t(2 * students);
    s.bytes = s.pdf_bytes.size();
    std::printf("scan PDF: %zu pages, %s MB\n", s.pages, fixed(double(s.bytes) / 1048576.0, 1).c_str());
    return s;
}

int run(int argc, char** argv)
{
    auto spawner = Spawner::start();
    if (!spawner.ok())
        return fail(spawner.error().text());
    qm::set_language("en");
    qmbench::use_build_fonts();
    auto tmp = qm::fs::TempDir::create();
    if (!tmp.ok())
        return fail(tmp.error().text());
    const qm::fs::Path dir = tmp->path();

    auto scan = make_scan(dir / "class", qmbench::class_size);
    if (!scan.ok())
        return fail(scan.error().text());
    const double pages = double(scan->pages);
    const qm::fs::Path out_path = dir / "rows.json";
    constexpr int runs = 2;
    std::printf("load average before: %s (%u processor threads)\n", load_average().c_str(),
                std::thread::hardware_concurrency());

    auto floor = render_floor(scan->pdf_bytes, runs);
    if (!floor.ok())
        return fail(floor.error().text());
    auto one = best_of(*spawner, runs, scan->cls, scan->pdf, dir / "rows-1.json", "1");
    if (!one.ok())
        return fail(one.error().text());
    auto all = best_of(*spawner, runs, scan->cls, scan->pdf, out_path, "");
    if (!all.ok())
        return fail(all.error().text());
    std::printf("load average after: %s\n", load_average().c_str());

    std::printf("render floor, 150 dpi in turn: %s s, %s pages per second\n", fixed(*floor).c_str(),
                fixed(pages / *floor).c_str());
    std::printf("--analyze, 1 worker: %s s, %s pages per second, peak memory %s MB\n", fixed(one->seconds).c_str(),
                fixed(pages / one->seconds).c_str(), fixed(one->peak_mb, 1).c_str());
    std::printf("--analyze, %u workers (default): %s s, %s pages per second, peak memory %s MB, %s times the floor\n",
                qm::default_scan_workers(), fixed(all->seconds).c_str(), fixed(pages / all->seconds).c_str(),
                fixed(all->peak_mb, 1).c_str(), fixed(all->seconds / *floor).c_str());
    size_t review = 0;
    auto rows = count_rows(all->rows, review);
    if (!rows.ok())
        return fail(rows.error().text());
    const size_t want = scan->pages / 2 * scan->cls.model.questions.size();
    std::printf("rows: %zu of %zu, %zu in review; one worker and the default give %s\n", *rows, want, review,
                one->rows == all->rows ? "the same bytes" : "DIFFERENT OUTPUT");
    if (*rows != want || one->rows != all->rows)
        return 1;

    if (argc > 1) {
        const qm::fs::Path keep = argv[1];
        std::filesystem::create_directories(keep);
        for (const qm::fs::Path& p : {scan->cls.library, scan->pdf, out_path})
            std::filesystem::copy_file(p, keep / p.filename(), std::filesystem::copy_options::overwrite_existing);
        std::printf("kept in %s: %s %s %s\n", keep.c_str(), scan->cls.library.filename().c_str(),
                    scan->cls.administration_id.c_str(), scan->pdf.filename().c_str());
    }

    // Five times the pages: memory stays that of the pages in flight, above
    // the PDF that the program reads whole.
    auto large = make_scan(dir / "year", 5 * qmbench::class_size);
    if (!large.ok())
        return fail(large.error().text());
    auto big = analyze(*spawner, large->cls, large->pdf, dir / "rows-year.json", "");
    if (!big.ok())
        return fail(big.error().text());
    auto big_rows = count_rows(big->rows, review);
    if (!big_rows.ok())
        return fail(big_rows.error().text());
    std::printf("--analyze, %zu pages, %u workers: %s s, %s pages per second, peak memory %s MB (%s MB above the "
                "PDF; %s MB for 60 pages); rows %zu\n",
                large->pages, qm::default_scan_workers(), fixed(big->seconds).c_str(),
                fixed(double(large->pages) / big->seconds).c_str(), fixed(big->peak_mb, 1).c_str(),
                fixed(big->peak_mb - double(large->bytes) / 1048576.0, 1).c_str(),
                fixed(all->peak_mb - double(scan->bytes) / 1048576.0, 1).c_str(), *big_rows);
    std::printf("load average at the end: %s\n", load_average().c_str());
    return *big_rows == large->pages / 2 * large->cls.model.questions.size() ? 0 : 1;
}

}  // namespace

// With a folder as its argument, the 60-page scan's library, PDF and rows
// are copied there afterwards, so that another build can read the same scan.
int main(int argc, char** argv) { return run(argc, argv); }
