// The update job's slot in the application state: the check for a newer
// release and the download of its installer, on a worker thread.
#pragma once

namespace qm {

struct UpdateJob {};

}  // namespace qm
