// The command line: eight modes chosen by the number of words and the first
// word (every option but --ui-contract has a Dutch twin), and the one way a
// failure ends: the message chain on standard error and exit code 1.
#include "shell/entry.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>

#include "core/json.h"
#include "core/sqlite.h"
#include "core/text.h"
#include "library/db.h"
#include "library/demo.h"
#include "library/workspace.h"
#include "platform/files.h"
#include "platform/https.h"
#include "platform/page_memory.h"
#include "platform/quiet_libraries.h"
#include "library/scan_job.h"
#include "scan/scan_import.h"
#include "core/i18n.h"
#include "platform/program_dir.h"
#include "platform/tk_dialogs.h"
#include "shell/startup.h"
#include "updates/manifest.h"
#include "updates/settings.h"

namespace qm {

namespace {

enum class Mode { Gui, UiContract, Library, Administrations, CreateDemo, WorkingCopy, VerifyRelease, Analyze };

std::optional<Mode> choose_mode(const std::vector<std::string>& w)
{
    auto is = [&](std::string_view a, std::string_view b) { return w[0] == a || w[0] == b; };
    switch (w.size()) {
    case 0: return Mode::Gui;
    case 1:
        if (w[0] == "--ui-contract")
            return Mode::UiContract;
        break;
    case 2:
        if (is("--library", "--bibliotheek"))
            return Mode::Library;
        if (is("--administrations", "--afnames"))
            return Mode::Administrations;
        if (is("--create-demo", "--maak-demo"))
            return Mode::CreateDemo;
        break;
    case 3:
        if (is("--working-copy", "--werkkopie"))
            return Mode::WorkingCopy;
        if (is("--verify-release", "--controleer-release"))
            return Mode::VerifyRelease;
        break;
    case 4:
        if (is("--analyze", "--analyse"))
            return Mode::Analyze;
        break;
    }
    return std::nullopt;
}

Result<json::Value> administration_rows(sql::Statement& st)
{
    json::Value rows = json::Value::array();
    for (;;) {
        QM_TRY_ASSIGN(bool row, st.step());
        if (!row)
            break;
        QM_TRY_ASSIGN(std::string id, st.text(0));
        QM_TRY_ASSIGN(std::string title, st.text(1));
        QM_TRY_ASSIGN(std::string date, st.text(2));
        json::Value r = json::Value::object();
        r.set("id", id);
        r.set("title", title);
        r.set("date", date);
        rows.push(std::move(r));
    }
    return rows;
}

Status list_administrations(const fs::Path& file)
{
    QM_TRY_ASSIGN(auto conn, open_library_copy(file));
    // The query holds for every library, so a file on which it cannot even
    // be prepared (no such table, a newer file format) is unusable as one.
    auto st = conn->prepare("SELECT administration_id,title,administration_date FROM administrations "
                            "ORDER BY administration_date DESC,title");
    if (!st.ok())
        return library_unusable(*conn, std::move(st).error());
    auto rows = administration_rows(*st);
    if (!rows.ok())
        return if_library_unusable(*conn, std::move(rows).error());
    return fs::write_standard_output(json::write(*rows) + "\n");
}

Status working_copy(const std::string& source, const std::string& destination)
{
    QM_TRY_ASSIGN(fs::Path dest, fs::absolute(destination));
    fs::Path src(source);
    QM_TRY_ASSIGN(auto lib, create_library(dest, &src));
    return ok();
}

// Reads a scan without the interface and prints its rows; the paths are
// passed on as given. QUIREMARK_SCAN_WORKERS (1 to 8) sets the number of
// page readers, for comparisons and benchmarks; the output is the same.
Status analyze(const std::string& library, const std::string& administration, const std::string& pdf)
{
    ScanOptions options;
    if (const char* workers = std::getenv("QUIREMARK_SCAN_WORKERS")) {
        auto n = parse_u32(workers);
        if (n.ok() && *n >= 1 && *n <= max_scan_workers)
            options.workers = *n;
    }
    QM_TRY_ASSIGN(ScanImport scan, analyze_scan_file(fs::Path(library), administration, fs::Path(pdf), options));
    return fs::write_standard_output(analyze_rows_json(scan.rows));
}

// The offline check of a downloaded release: silent on success. Only the
// key setting matters here; nothing is fetched.
Status verify_downloaded_release(const std::string& manifest, const std::string& installer)
{
    QM_TRY_ASSIGN(PublisherKey key, read_update_key());
    return verify_release(fs::Path(manifest), fs::Path(installer), key);
}

// The probe runs on a new empty library in a folder of its own under the
// system's temporary folder, removed on every path before anything is
// reported.
Status ui_contract()
{
    QM_TRY_ASSIGN(fs::TempDir dir, fs::TempDir::create());
    fs::Path library = dir.path() / "test.db";
    Status result = [&]() -> Status {
        {
            QM_TRY_ASSIGN(auto lib, create_library(library));
        }
        return startup(library, true);
    }();
    Status removed = dir.remove();
    QM_TRY(result);
    return removed;
}

// A graphical start that failed says so in a box too, when there is a
// display and Tcl/Tk to show one; otherwise standard error is all.
void show_start_error(const std::string& text)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return;
    auto program = program_path();
    auto runtime = dist_dir();
    if (!program.ok() || !runtime.ok())
        return;
    (void)show_message_box(DialogRuntime{runtime.value() / "tk", program.value()}, language_code(),
                           translate("startup_error_title"), text, "ok", "info");
}

bool is_graphical(const std::vector<std::string>& w)
{
    return w.empty() || w[0] == "--library" || w[0] == "--bibliotheek";
}

Status run_mode(Mode mode, const std::vector<std::string>& w)
{
    switch (mode) {
    case Mode::Gui: return startup(std::nullopt, false);
    case Mode::Library: {
        QM_TRY_ASSIGN(fs::Path file, fs::absolute(w[1]));
        return startup(file, false);
    }
    case Mode::UiContract: return ui_contract();
    case Mode::Administrations: return list_administrations(w[1]);
    case Mode::CreateDemo: {
        QM_TRY_ASSIGN(fs::Path folder, fs::absolute(w[1]));
        return create_demo_library(folder);
    }
    case Mode::WorkingCopy: return working_copy(w[1], w[2]);
    case Mode::VerifyRelease: return verify_downloaded_release(w[1], w[2]);
    case Mode::Analyze: return analyze(w[1], w[2], w[3]);
    }
    return ok();
}

}  // namespace

int run_main(const std::vector<std::string>& words)
{
    try {
        sql::configure_process();
        silence_library_output();
        keep_page_memory();
        // Before any thread exists: the update jobs fetch on workers.
        https::global_init();
        set_language(system_language_code());
        auto mode = choose_mode(words);
        Status result = mode ? run_mode(*mode, words) : Status(Error(std::string(translate("runtime_cli"))));
        if (result.ok())
            return 0;
        std::string text = result.error().text();
        std::string line = text + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        if (is_graphical(words))
            show_start_error(text);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::fflush(stderr);
        return 101;
    } catch (...) {
        std::fprintf(stderr, "internal fault\n");
        return 101;
    }
}

}  // namespace qm
