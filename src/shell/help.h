// The user guide: one HTML page per interface language, in the runtime
// folder's "help" or on the publisher's site, opened in the browser.
#pragma once

#include <string>

#include "core/error.h"
#include "platform/files.h"

namespace qm {

// The online guide's address for a language code.
std::string online_help_address(std::string_view language_code);
// The offline page of a language in a runtime folder.
fs::Path offline_help_page(const fs::Path& runtime_folder, std::string_view language_code);

// Opens the guide of the current language: offline, the runtime folder's
// page ("help_missing" when it is not there); online, the site's address.
// A failed start of the opener gives "help_open_failed".
Status open_help(bool online);
// The same with the runtime folder given.
Status open_help_in(const fs::Path& runtime_folder, bool online);

}  // namespace qm
