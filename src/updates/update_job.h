// The update job's slot in the application state: the check for a newer
// release and the download of its installer, on a worker thread.
#pragma once

namespace qm {

struct UpdateJob {};

// True while the slot holds a job's receiver (a job running, or finished and
// not yet polled). The `qm` command procedure answers a nested `updatepoll`
// with the busy form while this holds.
inline bool update_job_exists(const UpdateJob&) { return false; }

}  // namespace qm
