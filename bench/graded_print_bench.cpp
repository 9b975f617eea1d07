// Graded work for a class of 30 students with two-sheet booklets, scanned,
// imported and partly graded: the reviewed-work PDF of every student, a
// class print and a graded print through the file back end, and the class
// print again at 600 dpi in a child process whose peak memory is measured.
//
//   build-release/bench/graded_print_bench OUT
//
// Writes OUT/reviewed/01.pdf .. 30.pdf (administration order, sections
// scans key points notes grade), OUT/class/ and OUT/graded/ (150 dpi), and
// prints ms per reviewed PDF, KB per page, pages/s at 150 and 600 dpi, the
// 600 dpi print's peak resident memory, and whether $TMPDIR was left empty.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "authoring/print.h"
#include "core/i18n.h"
#include "core/numbers.h"
#include "library/graded_class.h"
#include "library/issuing.h"
#include "library/print_jobs.h"
#include "library/reviewed_pdf.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

int fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    return 1;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

const std::vector<std::string> sections = {"scans", "key", "points", "notes", "grade"};

// A file printer folder at this resolution (A4 with 4.23 mm margins).
void printer_folder(const fs::path& dir, int dpi)
{
    fs::create_directories(dir);
    const auto px = [&](double mm) { return long(std::lround(mm * dpi / 25.4)); };
    const long w = px(210), h = px(297), off = px(4.23);
    (void)qm::fs::write_file_atomic(dir / "printer.json", "{\"dpi\":" + std::to_string(dpi) + ",\"physical\":[" +
                                                 std::to_string(w) + "," + std::to_string(h) + "],\"offset\":[" +
                                                 std::to_string(off) + "," + std::to_string(off) +
                                                 "],\"printable\":[" + std::to_string(w - 2 * off) + "," +
                                                 std::to_string(h - 2 * off) + "]}", true);
}

qm::Result<uint64_t> class_print(const qm::SheetBatch& batch, const fs::path& dir)
{
    QM_TRY_ASSIGN(qm::DeviceChoice chosen, qm::choose_file_device(dir.string()));
    std::atomic<bool> stop{false};
    return qm::print_sheets_job(batch, *chosen.device, stop, [](uint64_t, const std::string&) {});
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return fail("usage: graded_print_bench OUT");
    qm::set_language("en");
    const fs::path out = fs::absolute(argv[1]);
    fs::create_directories(out);
    const fs::path tmp = out / "tmp";
    fs::create_directories(tmp);
    setenv("TMPDIR", tmp.c_str(), 1);

    std::string roster;
    for (int i = 1; i <= 30; ++i)
        roster += std::to_string(100 + i) + "\tStudent " + std::string(1, char('A' + (i * 7) % 26)) +
                  std::to_string(i) + "\n";
    const auto built = Clock::now();
    fs::create_directories(out / "library");
    auto graded = qmtest::make_graded_class(out / "library", roster);
    if (!graded.ok())
        return fail("fixture: " + graded.error().text());
    std::printf("fixture (30 students x 2 sheets, scanned and imported): %.1f s\n", seconds_since(built));
    const qmtest::GradedClass& g = *graded;
    auto lib = qm::open_library_file(g.cls.library);
    if (!lib.ok())
        return fail(lib.error().text());

    // Reviewed-work PDFs.
    fs::create_directories(out / "reviewed");
    uint64_t bytes = 0, pages = 0;
    const auto reviewed = Clock::now();
    for (size_t i = 0; i < g.cls.students.size(); ++i) {
        const std::string name = (i < 9 ? "0" : "") + std::to_string(i + 1) + ".pdf";
        const fs::path path = out / "reviewed" / name;
        fs::remove(path);
        auto s = qm::write_reviewed_pdf(**lib, g.cls.administration_id, g.cls.students[i].student_id, path, sections);
        if (!s.ok())
            return fail(name + ": " + s.error().text());
        bytes += fs::file_size(path);
        pages += 3;  // two sheets and one appendix page
    }
    const double reviewed_s = seconds_since(reviewed);
    std::printf("reviewed-work PDF: %.1f ms each, %.1f KB per page\n", reviewed_s * 1000 / 30,
                double(bytes) / 1024 / double(pages));

    // Class print at 150 dpi.
    auto batch = qm::build_sheets(**lib, g.cls.administration_id, std::nullopt);
    if (!batch.ok())
        return fail(batch.error().text());
    fs::remove_all(out / "class");
    printer_folder(out / "class", 150);
    const auto at150 = Clock::now();
    auto printed = class_print(*batch, out / "class");
    if (!printed.ok())
        return fail("class print: " + printed.error().text());
    std::printf("class print at 150 dpi: %.2f pages/s\n", 60 / seconds_since(at150));

    // Graded print at 150 dpi.
    fs::remove_all(out / "graded");
    printer_folder(out / "graded", 150);
    qm::StudentLabels students;
    for (const auto& p : g.cls.students)
        students.emplace_back(p.student_id, qm::participant_label(p));
    {
        auto chosen = qm::choose_file_device((out / "graded").string());
        if (!chosen.ok())
            return fail(chosen.error().text());
        std::atomic<bool> stop{false};
        const auto t = Clock::now();
        auto r = qm::print_graded_job(g.cls.library, g.cls.administration_id, students, sections, *chosen->device,
                                      stop, [](uint64_t, const std::string&) {});
        if (!r.ok())
            return fail("graded print: " + r.error().text());
        std::printf("graded print at 150 dpi: %.1f s for 30 students (%.2f pages/s)\n", seconds_since(t),
                    90 / seconds_since(t));
    }

    // Class print at 600 dpi in a child, for its peak memory.
    const fs::path hi = tmp.parent_path() / "class-600";
    fs::remove_all(hi);
    printer_folder(hi, 600);
    std::fflush(stdout);
    const auto at600 = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        // The first five students: ten pages.
        auto few = qm::build_sheets(**lib, g.cls.administration_id,
                                    std::vector<std::string>{g.cls.students[0].student_id, g.cls.students[1].student_id,
                                                             g.cls.students[2].student_id, g.cls.students[3].student_id,
                                                             g.cls.students[4].student_id});
        _exit(few.ok() && class_print(*few, hi).ok() ? 0 : 1);
    }
    int status = 0;
    struct rusage usage {};
    wait4(child, &status, 0, &usage);
    const double s600 = seconds_since(at600);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fail("600 dpi print failed");
    std::printf("class print at 600 dpi: %.2f pages/s, peak memory %.0f MB\n", 10 / s600, usage.ru_maxrss / 1024.0);
    fs::remove_all(hi);

    const bool empty = fs::is_empty(tmp);
    std::printf("TMPDIR left %s\n", empty ? "empty" : "NOT empty");
    fs::remove_all(tmp);
    return empty ? 0 : 1;
}
