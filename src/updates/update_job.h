// The update job's slot in the application state: the check for a newer
// release and the download of its installer, each on a detached worker
// thread that sends one message, collected by the script's poll.
//
// The slot is touched only on the UI thread. Check and download share it, so
// one update job exists at a time, from its start until the poll that
// receives its message.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/channel.h"
#include "core/error.h"
#include "core/json.h"
#include "updates/fetch.h"
#include "updates/manifest.h"
#include "updates/settings.h"

namespace qm {

// A job's one message: its answer object (or error), and for a check that
// found a newer release, that release to keep for the download.
struct UpdateMessage {
    Result<json::Value> answer;
    std::optional<Release> keep;
};
using UpdateChannel = Channel<UpdateMessage>;

struct UpdateJob {
    // The running or finished, unpolled job's receiving end.
    std::optional<UpdateChannel::Receiver> receiver;
    // The release found by the last check that reported a newer version.
    std::optional<Release> release;
};

// True while the slot holds a job's receiver (a job running, or finished and
// not yet polled). The `qm` command procedure answers a nested `updatepoll`
// with the busy form while this holds.
inline bool update_job_exists(const UpdateJob& job) { return job.receiver.has_value(); }

// Starts a check: "updates.check_busy" while the slot is taken; a bad
// setting fails before anything changes. Otherwise the kept release is
// cleared and the check runs on its own thread.
Status update_check(UpdateJob& job, const FetchLimits& limits = {});

// Starts the download of the kept release's installer to `path` (the chosen
// folder joined with the suggested file name, as the script passed it):
// "updates.check_first" without a kept release, "updates.filename_required"
// when the last component is not exactly the installer's name,
// "updates.check_busy" while the slot is taken, or a bad setting. The kept
// release goes to the job; a second download needs a new check.
Status update_download(UpdateJob& job, std::string_view path, const FetchLimits& limits = {});

// Without a job "updates.check_missing"; while it runs {"state": "busy"};
// then its answer ("current", "new", "saved" or its error), after which the
// slot is free. A job thread that ended without a message answers
// "receiving on a closed channel".
Result<json::Value> update_poll(UpdateJob& job);

// The job bodies, run on their own threads. They catch everything, so that
// each sends exactly one message (dropped when the receiver is gone).
void run_update_check(UpdateChannel::Sender sender, UpdateServer server, PublisherKey key, FetchLimits limits);
void run_update_download(UpdateChannel::Sender sender, UpdateServer server, Release release, std::string path,
                         FetchLimits limits);

}  // namespace qm
