// The one download of the update service: a file of the publisher's update
// folder ("/quiremark/" + name) over HTTPS, with a status check, a size
// limit given by the caller and an overall time budget. The whole body is
// returned in memory; what it means is for the manifest and job rules.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/https.h"
#include "updates/settings.h"

namespace qm {

// The time rules of one fetch. Tests shorten them; the program never does.
struct FetchLimits {
    https::Timeouts timeouts;
    // The body may take this many whole seconds, counted from the status;
    // the count is checked before every piece of the body, the first
    // included, and once more when the body is complete.
    std::chrono::seconds budget{119};
    std::function<std::chrono::steady_clock::time_point()> now = [] { return std::chrono::steady_clock::now(); };
};

// The body of "/quiremark/" + name, at most `limit` bytes. Failures:
// "updates.http_status" for any status but 200 (whatever the body then
// does), "updates.download_size" as soon as the body passes the limit,
// "updates.download_timeout" once the budget is spent, or the transport's
// own error text.
Result<std::string> fetch_update_file(const UpdateServer& server, std::string_view name, uint64_t limit,
                                      const FetchLimits& limits = {});

}  // namespace qm
