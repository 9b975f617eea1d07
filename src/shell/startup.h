// The graphical start: the runtime folder, the choice of the work library
// (a given file, the work home, or the personal library with the first-run
// dialog), its language, then the interface.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/error.h"
#include "library/workspace.h"
#include "platform/files.h"

namespace qm {

// The two dialogs of a first start, behind an interface so that the
// choice can be tested without a display.
class FirstRunDialogs {
public:
    virtual ~FirstRunDialogs() = default;
    // A box with Yes, No and Cancel; answers "yes", "no" or anything else
    // for cancel.
    virtual Result<std::string> ask(const std::string& title, const std::string& text) = 0;
    // A file-open dialog for a library file; nothing when closed without one.
    virtual Result<std::optional<fs::Path>> pick(const std::string& title, const std::string& type_name) = 0;
};

// The real dialogs: Tk's, in a short-lived interpreter.
std::unique_ptr<FirstRunDialogs> tk_first_run_dialogs(const fs::Path& tk_folder, const fs::Path& program);

// Where the library comes from.
struct LibraryChoice {
    std::optional<fs::Path> given;  // --library FILE, already absolute
    fs::Path runtime_folder;        // for an earlier library in "data-lumo"
};

// Chooses, creates, copies or opens the work library, which this program
// then holds (claim_library): a library open in another program stops the
// start with "work_library_open". Answers nothing when the teacher
// cancelled the first-run dialog (then nothing was created).
Result<std::unique_ptr<WorkLibrary>> choose_library(const LibraryChoice& choice, FirstRunDialogs& dialogs);

// A new empty library at `path` recording the current interface language.
Result<std::unique_ptr<WorkLibrary>> new_library(const fs::Path& path);

// Makes the library's "interface_language" the current language ("nl" when
// it has none).
Status take_library_language(WorkLibrary& library);

// The whole graphical start; returns when the interface has ended, or at
// once after a cancelled first-run dialog. In probe mode `library` is the
// probe's fresh library and the probe runs instead of the event loop.
Status startup(const std::optional<fs::Path>& library, bool probe);

}  // namespace qm
