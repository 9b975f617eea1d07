// The print jobs that read the work library, and the program's print
// service: the graded-work print (each chosen student's reviewed-work PDF
// prepared from a read-only connection of the job's own, then printed), and
// the service that the shell installs, on the print layer's printers.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "authoring/print.h"
#include "core/error.h"
#include "platform/files.h"
#include "platform/print/print_device.h"

namespace qm {

using StudentLabels = std::vector<std::pair<std::string, std::string>>;  // (student id, label)

// The graded-work worker body. Opens the library beside the teacher's own
// connection (open_library_reader_as_is: a library moved away since the
// job was started fails with SQLite's error), makes a private temporary folder
// (0700, ".tmpXXXXXX" in $TMPDIR or /tmp) and, in two phases, first writes
// every student's reviewed-work PDF there ("doc_preparation_failed" over the
// failure: nothing printed), then prints each as one document ("Quiremark –
// Graded work – <label>"; "doc_review_job_unconfirmed" over a failure). The
// stop flag is read before each preparation and each student. The folder
// is removed on every path.
Result<uint64_t> print_graded_job(const fs::Path& library_path, const std::string& administration_id,
                                  const StudentLabels& students, const std::vector<std::string>& sections,
                                  PrintDevice& device, const std::atomic<bool>& stop, const PrintProgressFn& progress);

// Starts the graded-work worker: total = number of students, all_students false.
PrintJob start_graded_print(const std::string& administration_id, const fs::Path& library_path,
                            StudentLabels students, std::vector<std::string> sections,
                            std::unique_ptr<PrintDevice> device);

// The interface has ended with a print job still running: the job stops at
// its next page, aborting the document it is sending (end_print_workers),
// and is waited for up to `bound`. When it does not get there in time, the
// temporary folders it holds (the graded work of the students) are removed
// here: the process ends next.
void end_print_jobs(std::chrono::milliseconds bound);

// The print service on the print layer (QUIREMARK_PRINT_TO or CUPS). The
// picker shows the choice of CUPS queues; without one the default is taken.
std::unique_ptr<PrintService> make_print_service(PrinterPicker picker = {});

}  // namespace qm
