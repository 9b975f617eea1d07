// The user guide: one HTML page per interface language, in the runtime
// folder's "help" or on the publisher's site, opened in the browser.
#pragma once

#include <chrono>
#include <string>

#include "core/error.h"
#include "platform/files.h"

namespace qm {

// The online guide's address for a language code.
std::string online_help_address(std::string_view language_code);
// The offline page of a language in a runtime folder.
fs::Path offline_help_page(const fs::Path& runtime_folder, std::string_view language_code);

// How long opening the guide waits for the desktop's answer, the interface
// standing still meanwhile: enough for a browser that cannot start to say
// so, short enough to be a pause.
inline constexpr std::chrono::milliseconds help_opener_wait{3000};

// Opens the guide of the current language: offline, the runtime folder's
// page ("help_missing" when it is not there); online, the site's address.
// An opener that cannot be started, or that answers with a failure within
// help_opener_wait, gives "help_open_failed"; one still busy then counts as
// having opened the guide.
Status open_help(bool online);
// The same with the runtime folder given.
Status open_help_in(const fs::Path& runtime_folder, bool online);

}  // namespace qm
