// Start-up: which library the program opens, and the first-run dialog.
#include "shell/startup.h"

#include <cstdlib>

#include "core/i18n.h"
#include "core/sqlite.h"
#include "platform/program_dir.h"
#include "platform/tk_dialogs.h"
#include "shell/runtime.h"

namespace qm {

namespace {

// Keeps just the runtime description. The language code is read again on each call, so a box is
// shown in the language current at that moment.
class TkFirstRunDialogs final : public FirstRunDialogs {
public:
    explicit TkFirstRunDialogs(DialogRuntime rt) : rt_(std::move(rt)) {}
    Result<std::string> ask(const std::string& title, const std::string& text) override
    {
        return show_message_box(rt_, language_code(), title, text, "yesnocancel", "info");
    }
    Result<std::optional<fs::Path>> pick(const std::string& title, const std::string& type_name) override
    {
        return pick_library_file(rt_, language_code(), title, type_name);
    }

private:
    DialogRuntime rt_;
};

std::string text_of(const char* key) { return std::string(translate(key)); }

// The work-home folder's variable, when one of the two is present (even empty).
std::optional<std::string> work_home_variable()
{
    // The order sets precedence: with both variables present the first name wins. A variable set
    // to nothing still yields a value, so choose_library then takes the work-home branch and not
    // the personal library.
    for (const char* name : {"QUIREMARK_WORK_HOME", "QUIREMARK_LUMO_HOME"})
        if (const char* v = std::getenv(name))
            return std::string(v);
    return std::nullopt;
}

Result<std::unique_ptr<WorkLibrary>> open_or_create(const fs::Path& path)
{
    // The rename has to come before the existence test. Otherwise a library still under its old
    // name would count as absent, and a new empty one would be created beside it.
    QM_TRY(rename_old_library(path));
    QM_TRY_ASSIGN(bool there, fs::target_exists(path));
    if (there)
        return open_library(path);
    return new_library(path);
}

struct PersonalCandidate {
    const char* folder;
    const char* name;
};
// The first entry gives the same path as the default at the end of personal_library_path.
constexpr PersonalCandidate personal_candidates[] = {
    {"Quiremark/Library", "Library"},
    {"Quiremark/Werkbibliotheek", "Mijn bibliotheek"},
    {"Quiremark Lumo", "Mijn bibliotheek"},
};

// The personal library's path: the one existing candidate, or the default.
Result<fs::Path> personal_library_path()
{
    QM_TRY_ASSIGN(fs::Path local, local_data_dir());
    std::vector<fs::Path> found;
    for (const auto& c : personal_candidates) {
        fs::Path db = local / c.folder / (std::string(c.name) + ".db");
        fs::Path old = local / c.folder / (std::string(c.name) + ".qmwerk");
        QM_TRY_ASSIGN(bool db_there, fs::target_exists(db));
        // The old name is looked up when the .db file is absent, so a folder holding both files
        // counts as one candidate.
        QM_TRY_ASSIGN(bool old_there, db_there ? Result<bool>(false) : fs::target_exists(old));
        // The .db path is recorded even when just the .qmwerk file exists; personal_library runs
        // the rename on that path before it tests or opens it.
        if (db_there || old_there)
            found.push_back(db);
    }
    // Two populated folders are an error, because picking one silently could hide the teacher's
    // work in the other.
    if (found.size() > 1)
        return Error(text_of("startup_ambiguous_library"));
    if (found.size() == 1)
        return found.front();
    return local / "Quiremark/Library/Library.db";
}

enum class FirstRun { Cancel, Empty, Copy };

// A default-made answer means Cancel. The source is filled for Copy alone.
struct FirstRunAnswer {
    FirstRun kind = FirstRun::Cancel;
    fs::Path source;
};

// The meaning of the buttons depends on whether an earlier library was found. Found: "yes" copies
// it, "no" opens the file dialog. Not found: "yes" opens the file dialog, "no" starts empty. The
// text built below must stay in step with these branches.
Result<FirstRunAnswer> first_run_dialog(const fs::Path& runtime_folder, FirstRunDialogs& dialogs)
{
    fs::Path earlier = runtime_folder / "data-lumo" / "quiremark.db";
    QM_TRY_ASSIGN(bool found, fs::target_exists(earlier));
    if (!found) {
        earlier = runtime_folder / "data-lumo" / "quiremark.qmwerk";
        QM_TRY_ASSIGN(found, fs::target_exists(earlier));
    }
    std::string text = found ? text_of("startup_found") + "\n\n" + text_of("startup_copy_found") + "\n" +
                                   text_of("startup_choose_other") + "\n" + text_of("startup_cancel")
                             : text_of("startup_use_existing") + "\n\n" + text_of("startup_choose_copy") + "\n" +
                                   text_of("startup_start_empty") + "\n" + text_of("startup_cancel");
    QM_TRY_ASSIGN(std::string answer, dialogs.ask(text_of("startup_first_title"), text));
    bool pick = false;
    if (answer == "yes") {
        if (found)
            return FirstRunAnswer{FirstRun::Copy, earlier};
        pick = true;
    } else if (answer == "no") {
        if (!found)
            return FirstRunAnswer{FirstRun::Empty, {}};
        pick = true;
    }
    // "cancel" and any unexpected answer end here.
    if (!pick)
        return FirstRunAnswer{};
    QM_TRY_ASSIGN(auto chosen, dialogs.pick(text_of("startup_pick_title"), text_of("startup_file_type")));
    if (!chosen)
        return FirstRunAnswer{};
    return FirstRunAnswer{FirstRun::Copy, *chosen};
}

Result<std::unique_ptr<WorkLibrary>> personal_library(const fs::Path& runtime_folder, FirstRunDialogs& dialogs)
{
    QM_TRY_ASSIGN(fs::Path path, personal_library_path());
    if (!path.has_parent_path() || path.parent_path() == path)
        return Error(text_of("startup_library_dir"));
    QM_TRY(rename_old_library(path));
    QM_TRY_ASSIGN(bool there, fs::target_exists(path));
    if (there)
        return open_library(path);
    QM_TRY_ASSIGN(FirstRunAnswer answer, first_run_dialog(runtime_folder, dialogs));
    // A cancel is a success holding a null pointer, not an error, so callers must test the pointer
    // before using it.
    if (answer.kind == FirstRun::Cancel)
        return std::unique_ptr<WorkLibrary>();
    // Made after the dialog, so that a cancelled first run leaves no folder behind.
    QM_TRY(fs::create_directories(path.parent_path()));
    if (answer.kind == FirstRun::Empty)
        return new_library(path);
    // A copy bypasses new_library, so the current interface language is not written into it here.
    return create_library(path, &answer.source);
}

}  // namespace

std::unique_ptr<FirstRunDialogs> tk_first_run_dialogs(const fs::Path& tk_folder, const fs::Path& program)
{
    return std::make_unique<TkFirstRunDialogs>(DialogRuntime{tk_folder, program});
}

Result<std::unique_ptr<WorkLibrary>> new_library(const fs::Path& path)
{
    QM_TRY_ASSIGN(auto lib, create_library(path));
    {
        // The inner scope gives the borrowed connection back before the library is handed to the
        // caller.
        auto conn = lib->borrow();
        QM_TRY((*conn)->execute("INSERT INTO review_preferences(name,value) VALUES('interface_language',?)",
                                {std::string(language_code())}));
    }
    return lib;
}

Status take_library_language(WorkLibrary& library)
{
    auto conn = library.borrow();
    return take_language_from(**conn);
}

Result<std::unique_ptr<WorkLibrary>> choose_library(const LibraryChoice& choice, FirstRunDialogs& dialogs)
{
    // The lambda is called at once: its early returns leave just the choice, so all three sources
    // reach the shared claim below.
    QM_TRY_ASSIGN(auto lib, [&]() -> Result<std::unique_ptr<WorkLibrary>> {
        // An explicit file outranks the work home, which outranks the personal library. Unlike
        // those two, this branch has no step that creates a library.
        if (choice.given)
            return open_library(*choice.given);
        if (auto home = work_home_variable()) {
            QM_TRY_ASSIGN(fs::Path folder, fs::absolute(*home));
            QM_TRY(fs::create_directories(folder));
            return open_or_create(folder / "quiremark.db");
        }
        return personal_library(choice.runtime_folder, dialogs);
    }());
    // An opened library is claimed before its snapshot; a library made just
    // now is claimed here, before the interface works on it.
    if (lib)
        QM_TRY(claim_library(*lib));
    return lib;
}

Status startup(const std::optional<fs::Path>& library, bool probe)
{
    QM_TRY_ASSIGN(fs::Path program, program_path());
    QM_TRY_ASSIGN(fs::Path runtime, dist_dir());
    fs::Path tk = runtime / "tk";
    auto dialogs = tk_first_run_dialogs(tk, program);
    QM_TRY_ASSIGN(auto lib, choose_library(LibraryChoice{library, runtime}, *dialogs));
    // A cancelled first run is a normal end of the program, without an error.
    if (!lib)
        return ok();
    // Must precede run_interface, which takes ownership of the library and gives the interpreter
    // its caption texts.
    QM_TRY(take_library_language(*lib));
    return run_interface(std::move(lib), tk, program, probe);
}

}  // namespace qm
