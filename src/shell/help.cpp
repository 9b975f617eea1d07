// Opening the user guide.
#include "shell/help.h"

#include "core/i18n.h"
#include "platform/launch.h"
#include "platform/program_dir.h"

#ifndef QM_HELP_SITE
// Used only when the build defines no site of its own; it has no trailing slash because the path
// appended to it starts with one.
#define QM_HELP_SITE "https://quiremark.invalid"
#endif

namespace qm {

std::string online_help_address(std::string_view language_code)
{
    return std::string(QM_HELP_SITE) + "/quiremark/" + std::string(language_code) + "/help.html";
}

fs::Path offline_help_page(const fs::Path& runtime_folder, std::string_view language_code)
{
    return runtime_folder / "help" / std::string(language_code) / "help.html";
}

Status open_help(bool online)
{
    // Looked up for the online guide too, so an error from dist_dir ends either kind of call
    // before anything opens.
    QM_TRY_ASSIGN(fs::Path runtime, dist_dir());
    return open_help_in(runtime, online);
}

Status open_help_in(const fs::Path& runtime, bool online)
{
    std::string_view code = language_code();
    std::string target;
    if (online) {
        target = online_help_address(code);
    } else {
        fs::Path page = offline_help_page(runtime, code);
        // A folder at this path counts as missing too.
        if (!fs::is_regular_file(page))
            return message_error("help_missing");
        target = page.string();
    }
    // The opener's own error is dropped: both targets give the same message.
    if (!open_with_desktop(target, help_opener_wait).ok())
        return message_error("help_open_failed");
    return ok();
}

}  // namespace qm
