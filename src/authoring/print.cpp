// Printing through the print layer: choosing and checking the printer,
// one spooled document per student, the class-print worker, the thread
// that runs a worker, and the report of a job at each poll.
#include "authoring/print.h"

#include <cmath>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "core/i18n.h"
#include "core/numbers.h"
#include "core/text.h"
#include "platform/x11_geometry.h"

namespace qm {

namespace {

// The en dashes of a document name in the queue.
constexpr std::string_view name_dash = " \u2013 ";

int cap(const PrintDevice& d, DeviceCap c) { return d.device_caps(c); }

// The print workers that run, by number, with their stop flags: what the
// program's end has to stop and wait for. Never destroyed: a detached
// worker may still touch it while the process ends.
struct PrintWorkers {
    // Guards running and next. The ending flag is atomic instead, so that a worker can check it at
    // each page without taking this lock.
    std::mutex m;
    std::condition_variable gone;
    // Each flag is the same object as the stop member of the PrintJob, so setting it from either
    // side stops the worker.
    std::map<uint64_t, std::shared_ptr<std::atomic<bool>>> running;
    uint64_t next = 0;
    std::atomic<bool> ending{false};
};

PrintWorkers& print_workers()
{
    static PrintWorkers* workers = new PrintWorkers;
    return *workers;
}

// Runs as a worker's last step, and also when its thread could not be started. The lock is
// released before the notify, so a woken end_print_workers can take the mutex at once.
void worker_gone(uint64_t number)
{
    PrintWorkers& w = print_workers();
    {
        std::lock_guard<std::mutex> lock(w.m);
        w.running.erase(number);
    }
    w.gone.notify_all();
}

Error ending_error() { return Error("the program is ending"); }

}  // namespace

bool print_workers_ending() { return print_workers().ending.load(); }

// Two signals are set: the stop flags are read between students, while ending is read between
// pages and is never reset. The wait gives up the mutex, which worker_gone needs to erase its
// entry; with no worker running it returns true at once.
bool end_print_workers(std::chrono::milliseconds bound)
{
    PrintWorkers& w = print_workers();
    std::unique_lock<std::mutex> lock(w.m);
    w.ending = true;
    for (auto& [number, stop] : w.running)
        stop->store(true);
    return w.gone.wait_for(lock, bound, [&] { return w.running.empty(); });
}

Result<PagePlacement> check_printer_page(const PrintDevice& d)
{
    const int dpi_x = cap(d, DeviceCap::LogPixelsX), dpi_y = cap(d, DeviceCap::LogPixelsY);
    if (dpi_x < 1 || dpi_y < 1)
        return message_error("doc_invalid_resolution");
    const int width = cap(d, DeviceCap::PhysicalWidth), height = cap(d, DeviceCap::PhysicalHeight);
    // Pixels × 25.4 ÷ dpi, in that order: 2120 pixels at 254 dpi are exactly 212 mm.
    auto mm_x = [&](int64_t px) { return double(px) * 25.4 / dpi_x; };
    auto mm_y = [&](int64_t px) { return double(px) * 25.4 / dpi_y; };
    // The limit is strict: the 212 mm of the example above is refused, being exactly 2 mm off. A
    // landscape sheet fails too, since its width is near 297.
    if (!(std::fabs(mm_x(width) - 210) < 2) || !(std::fabs(mm_y(height) - 297) < 2))
        return message_error("doc_choose_a4");
    const int off_x = cap(d, DeviceCap::PhysicalOffsetX), off_y = cap(d, DeviceCap::PhysicalOffsetY);
    const double left = mm_x(off_x);
    // What remains of the sheet after the printable width and the left offset. At 600 dpi, 4960 -
    // 4760 - 100 leaves 100 pixels, about 4.2 mm.
    const double right = mm_x(int64_t(width) - cap(d, DeviceCap::HorzRes) - off_x);
    const double top = mm_y(off_y);
    const double bottom = mm_y(int64_t(height) - cap(d, DeviceCap::VertRes) - off_y);
    // A margin of exactly 7 mm still passes.
    if (left > 7 || right > 7 || top > 7 || bottom > 7)
        return message_error("doc_printer_margin");
    return PagePlacement{-off_x, -off_y, width, height};
}

Result<DeviceChoice> choose_printer(const std::string& window_id, const PrinterPicker& picker)
{
    QM_TRY_ASSIGN(uint64_t owner, parse_window_id(window_id));
    QM_TRY_ASSIGN(DeviceChoice choice, choose_print_device(owner, picker));
    // Tested before the missing device, because a cancelled dialog is a success without a device
    // and not an error.
    if (choice.cancelled)
        return DeviceChoice{true, nullptr};
    if (!choice.device)
        return message_error("doc_no_printer_context");
    QM_TRY(check_printer_page(*choice.device));  // on failure the device goes with the choice
    return choice;
}

Status print_pdf_pages(PrintDevice& device, const PdfDocument& doc, uint32_t first, uint32_t count,
                       std::string_view name)
{
    std::string doc_name(name);
    for (char& c : doc_name)
        if (c == '\0')
            c = ' ';
    // Comes before start_doc, so a refused page size leaves no document to abort.
    QM_TRY_ASSIGN(PagePlacement place, check_printer_page(device));
    if (device.start_doc(doc_name) < 1)
        return message_error("doc_job_start_failed", {device.last_error()});
    // Every failure once the document is open returns from this lambda, so the single abort below
    // covers them all.
    auto pages = [&]() -> Status {
        const PdfEntryPoints& api = doc.api();
        // The sum cannot wrap for print_sheets_job, which has checked that all its page ranges lie
        // within the PDF's page count.
        for (uint32_t i = first; i < first + count; ++i) {
            if (print_workers_ending())
                return ending_error();
            if (device.start_page() < 1)
                return Error(device.last_error()).context(std::string(translate("doc_page_start_failed")));
            FPDF_PAGE page = api.load_page(doc.handle(), int(i));
            if (!page) {
                (void)device.end_page();
                return message_error("pdf.print_unreadable");
            }
            api.render_page(device.surface(), page, place.x, place.y, place.width, place.height, 0,
                            FPDF_ANNOT | FPDF_PRINTING);
            // Closed before the next check, so that an early return does not leak the page.
            api.close_page(page);
            // Returns with the device page still open; the abort then discards it with the rest of
            // the document.
            if (print_workers_ending())
                return ending_error();
            if (device.end_page() < 1)
                return Error(device.last_error()).context(std::string(translate("doc_page_not_sent")));
        }
        if (device.end_doc() < 1)
            return Error(device.last_error()).context(std::string(translate("doc_job_not_acknowledged")));
        return ok();
    };
    Status s = pages();
    // The device's error text is already copied into s, so whatever abort_doc does cannot replace
    // the message reported.
    if (!s)
        (void)device.abort_doc();
    return s;
}

Result<uint64_t> print_sheets_job(const SheetBatch& batch, PrintDevice& device, const std::atomic<bool>& stop,
                                  const PrintProgressFn& progress)
{
    QM_TRY_ASSIGN(std::unique_ptr<PdfDocument> doc, open_pdf_document(batch.pdf));
    const uint64_t participants = batch.labels.size();
    const uint64_t pages = batch.pages_per_student;
    const int32_t count = pdf_page_count(*doc);
    // The order matters: pages is known to be non-zero before the division, the division rules out
    // a product that wraps, and a negative count is refused before its cast to unsigned. 25
    // students of 4 pages need exactly 100 pages.
    if (participants == 0 || pages == 0 || participants > UINT64_MAX / pages || count < 0 ||
        participants * pages != uint64_t(count))
        return message_error("doc_wrong_page_count");
    for (uint64_t i = 0; i < participants; ++i) {
        // The index equals the number of students already handed over: a stop seen at i = 3
        // returns 3, for students 0 to 2.
        if (stop.load())
            return i;
        const std::string& label = batch.labels[i];
        progress(i, label);
        const std::string name = "Quiremark" + std::string(name_dash) + batch.title + std::string(name_dash) + label;
        // Both casts are lossless, since the product of students and pages equals a page count
        // that fits int32_t. Student 2 with 4 pages each starts at page 8.
        Status printed = print_pdf_pages(device, *doc, uint32_t(i * pages), uint32_t(pages), name);
        if (!printed)
            return std::move(printed).error().context(
                translate_with("doc_job_unconfirmed", {label, format_u64(i), format_u64(participants)}));
    }
    return participants;
}

PrintJob start_print_worker(const std::string& administration_id, uint64_t total, bool all_students,
                            PrintWorkerBody body)
{
    auto [sender, receiver] = Channel<PrintMessage>::make();
    PrintJob job;
    job.receiver = std::move(receiver);
    job.administration_id = administration_id;
    job.total = total;
    job.all_students = all_students;
    // The worker shares ownership of the flag, so it stays valid even if the PrintJob is dropped
    // first.
    auto stop = job.stop;
    PrintWorkers& w = print_workers();
    uint64_t number = 0;
    {
        // Registered before the thread exists, so that a worker that finishes at once still finds
        // its entry to erase.
        std::lock_guard<std::mutex> lock(w.m);
        number = w.next++;
        w.running.emplace(number, stop);
    }
    try {
        std::thread([body = std::move(body), stop, sender = std::move(sender), number]() mutable {
            try {
                // The result of the send is ignored: a progress message that cannot be delivered
                // does not interrupt printing.
                PrintProgressFn progress = [&sender](uint64_t index, const std::string& label) {
                    (void)sender.send(PrintProgress{index, label});
                };
                Result<uint64_t> result = body(*stop, progress);
                body = nullptr;  // the printer is released before the job is reported finished
                (void)sender.send(PrintFinished{std::move(result)});
            } catch (...) {
                // A fault in the worker: everything it held is released as
                // the body goes; no Finished, so the poll sees a closed channel.
                try {
                    // Guarded again because an exception that leaves a thread's function
                    // terminates the process.
                    body = nullptr;
                } catch (...) {
                }
            }
            // Comes after the body is dropped on both paths, so an empty map tells
            // end_print_workers that the payloads are released.
            worker_gone(number);
        }).detach();
    } catch (const std::exception& e) {
        // No thread will do this, and an entry left behind would make end_print_workers wait out
        // its whole bound.
        worker_gone(number);
        fault(std::string("cannot start the print thread: ") + e.what());
    }
    return job;
}

PrintJob start_sheet_print(const std::string& administration_id, SheetBatch&& batch,
                           std::unique_ptr<PrintDevice> device)
{
    // Read here because the batch is moved from below.
    const uint64_t total = batch.labels.size();
    const bool all = batch.all_students;
    // std::function requires a copyable callable, which a captured unique_ptr would prevent; the
    // shared_ptr makes it copyable and releases the printer with the last copy of the body.
    auto payload = std::make_shared<std::pair<SheetBatch, std::unique_ptr<PrintDevice>>>(std::move(batch), std::move(device));
    return start_print_worker(administration_id, total, all,
                              [payload](const std::atomic<bool>& stop, const PrintProgressFn& progress) mutable {
                                  return print_sheets_job(payload->first, *payload->second, stop, progress);
                              });
}

Result<PrintStatus> print_job_status(PrintJob& job)
{
    // Takes all waiting messages without blocking, so several progress messages since the last
    // poll collapse into the latest one.
    for (;;) {
        auto got = job.receiver.try_recv();
        if (got.state == Channel<PrintMessage>::State::Empty) {
            json::Value busy = json::Value::object();
            // The keys are set in alphabetical order because nothing sorts them afterwards. Before
            // the first progress message, done is 0 and label is empty.
            busy.set("done", job.done);
            busy.set("label", job.label);
            busy.set("state", "busy");
            busy.set("total", job.total);
            return PrintStatus{false, std::move(busy)};
        }
        if (got.state == Channel<PrintMessage>::State::Closed)
            return message_error("doc_print_stopped");
        if (auto* p = std::get_if<PrintProgress>(&*got.message)) {
            job.done = p->index;
            job.label = std::move(p->label);
            continue;
        }
        auto& finished = std::get<PrintFinished>(*got.message);
        if (!finished.result.ok())
            return std::move(finished.result).error();
        const uint64_t n = finished.result.value();
        json::Value report = json::Value::object();
        report.set("done", n);
        // With a total of 30, a count of 12 means that the stop flag was seen before the
        // thirteenth student, which is a normal end and not an error.
        report.set("state", n == job.total ? "done" : "stopped");
        report.set("total", job.total);
        return PrintStatus{true, std::move(report)};
    }
}

}  // namespace qm
