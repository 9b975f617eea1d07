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
#include <chrono>
#include <functional>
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
#include "platform/pdf.h"
#include "platform/print/print_device.h"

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
// once, by whoever holds it last. A context made without a device stands
// for a printer that only a test's own service knows.
class PrinterContext {
public:
    PrinterContext() = default;
    explicit PrinterContext(std::unique_ptr<PrintDevice> device) : device_(std::move(device)) {}
    virtual ~PrinterContext() = default;
    PrinterContext(const PrinterContext&) = delete;
    PrinterContext& operator=(const PrinterContext&) = delete;

    PrintDevice* device() const { return device_.get(); }
    std::unique_ptr<PrintDevice> take_device() { return std::move(device_); }

private:
    std::unique_ptr<PrintDevice> device_;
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

// ---- Printing through the print layer ----------------------------------------------

// Where a PDF page goes on the device: the whole physical sheet, placed so
// that the printable area's corner is the surface's origin.
struct PagePlacement {
    int x = 0;  // -PHYSICALOFFSETX
    int y = 0;  // -PHYSICALOFFSETY
    int width = 0;
    int height = 0;
};
// A4 portrait within 2 mm ("doc_choose_a4"), each unprintable margin at most
// 7 mm ("doc_printer_margin"), a resolution of at least 1 dpi
// ("doc_invalid_resolution").
Result<PagePlacement> check_printer_page(const PrintDevice& device);

// Shows the print dialog owned by the window with this id (through the print
// layer's back end and, for CUPS, `picker`) and checks the printer; a
// printer that fails the check is released again. Cancelled: no device.
Result<DeviceChoice> choose_printer(const std::string& window_id, const PrinterPicker& picker);

// Prints pages first .. first + count - 1 of an open PDF as one document
// named `name` (NUL characters become spaces), each page rendered into the
// device at its true size. Any failure after the document started aborts it.
Status print_pdf_pages(PrintDevice& device, const PdfDocument& doc, uint32_t first, uint32_t count,
                       std::string_view name);

// Calls into a worker: the stop flag (read before each student) and the
// progress message (index, label).
using PrintProgressFn = std::function<void(uint64_t index, const std::string& label)>;

// The class-print worker body: each student's pages of the batch as one
// document "Quiremark – <title> – <label>". Returns the number of students
// handed to the printer, or "doc_wrong_page_count" (nothing printed) or
// "doc_job_unconfirmed" over the printing failure.
Result<uint64_t> print_sheets_job(const SheetBatch& batch, PrintDevice& device, const std::atomic<bool>& stop,
                                  const PrintProgressFn& progress);

// A worker body as its thread runs it, with the stop flag and the progress
// callback. Whatever it captures is its payload (the printer among it): the
// thread drops the body before it sends the Finished message. An exception
// in the body releases everything and sends no Finished, which the next
// poll reports as "doc_print_stopped".
using PrintWorkerBody = std::function<Result<uint64_t>(const std::atomic<bool>& stop, const PrintProgressFn& progress)>;
// Starts the body on a detached thread and returns its job (label empty,
// done 0). A thread that cannot be made is an internal fault; the body and
// its payload are released.
PrintJob start_print_worker(const std::string& administration_id, uint64_t total, bool all_students,
                            PrintWorkerBody body);

// The class print on a real device.
PrintJob start_sheet_print(const std::string& administration_id, SheetBatch&& batch,
                           std::unique_ptr<PrintDevice> device);

// ---- The program ending with a print job still running ----------------------------

// Tells every print worker of the process to end: each stops before its
// next student and, inside a document, before its next page or the sending
// of a rendered one, aborting that document, so that nothing half sent stays
// queued (a CUPS job is cancelled) and the graded job's temporary folder
// goes with the job. Waits at most `bound` for them to be gone, printer and
// payload released; true when none is left. Nothing is polled afterwards:
// the program is ending, and no new job can start.
bool end_print_workers(std::chrono::milliseconds bound);
// True once end_print_workers was called.
bool print_workers_ending();

}  // namespace qm
