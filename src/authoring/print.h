// Print jobs: the class print of an administration's booklets and the
// graded-work print, each on a worker thread that reports through a channel
// and can be stopped between students; the printer chosen by the teacher;
// the report of a job's state at each poll.
//
// This header is the seam the shell works against. The printers themselves
// (the dialog, the CUPS and file back ends) are behind PrintService and
// PrinterContext, so the shell can be tested with a service of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/channel.h"
#include "core/error.h"
#include "core/json.h"
#include "authoring/sheets.h"  // SheetBatch

namespace qm {

// Sent by a print worker: before each student is printed (and in the graded
// job before each student's PDF is prepared, then with index 0).
struct PrintProgress {
    uint64_t index = 0;
    std::string label;
};
// The worker's last message, after the printer has been released: the
// number of students whose documents were handed to the printer, or an error.
struct PrintFinished {
    Result<uint64_t> result = uint64_t(0);
};
using PrintMessage = std::variant<PrintProgress, PrintFinished>;
using PrintSender = Channel<PrintMessage>::Sender;
using PrintReceiver = Channel<PrintMessage>::Receiver;

// The print slot of the application state (at most one job).
struct PrintJob {
    PrintReceiver receiver;
    std::string label;  // of the latest progress message
    std::string administration_id;
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    uint64_t total = 0;
    uint64_t done = 0;  // index of the latest progress message
    // A class print that covers every student of the administration.
    bool all_students = false;
};

// What one poll of a job gives: still busy, finished (the job leaves its
// slot), or an error (the job leaves its slot too).
struct PrintStatus {
    bool finished = false;
    json::Value report;  // {"done","label"?,"state","total"}, keys sorted, integers
};

// Drains the job's messages. Busy: {"done","label","state":"busy","total"};
// a Finished count n: {"done":n,"state":"done" when n = total else
// "stopped","total"}; a Finished error: that error; the channel closed
// without a Finished message: "doc_print_stopped".
Result<PrintStatus> print_job_status(PrintJob& job);

// A printer the teacher chose and the program checked (A4 portrait, margins
// at most 7 mm). Destroying it releases the printer; it is released exactly
// once, by whoever holds it last.
class PrinterContext {
public:
    virtual ~PrinterContext() = default;
};

// The printers of the program. The shell owns one; tests give it a fake.
class PrintService {
public:
    virtual ~PrintService() = default;

    struct Choice {
        bool cancelled = false;
        std::unique_ptr<PrinterContext> printer;  // set unless cancelled
    };
    // Shows the print dialog owned by the window with this id ("0x" and
    // hexadecimal, as Tk's `winfo id` gives it) and checks the printer.
    // May run a modal dialog: the caller holds no library connection.
    virtual Result<Choice> choose_printer(const std::string& window_id) = 0;

    // Starts the class-print worker: total = number of labels, all_students
    // from the batch. The batch and the printer move into the worker.
    virtual Result<PrintJob> start_sheet_print(const std::string& administration_id, SheetBatch&& batch,
                                               std::unique_ptr<PrinterContext> printer) = 0;

    // Starts the graded-work worker: it opens the library file itself,
    // prepares each student's reviewed-work PDF, then prints them.
    // total = number of students, all_students false.
    virtual Result<PrintJob> start_graded_print(const std::string& administration_id, const std::string& library_path,
                                                std::vector<std::pair<std::string, std::string>> students,
                                                std::vector<std::string> sections,
                                                std::unique_ptr<PrinterContext> printer) = 0;
};

}  // namespace qm
