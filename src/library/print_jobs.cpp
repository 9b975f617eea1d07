// The graded-work print job and the program's print service (see
// print_jobs.h).
#include "library/print_jobs.h"

#include <cstdlib>

#include "core/i18n.h"
#include "core/numbers.h"
#include "library/reviewed_pdf.h"
#include "library/scan_context.h"
#include "library/workspace.h"
#include "platform/pdf.h"

namespace qm {

namespace {

// An unset TMPDIR (null from getenv) and an empty one both lead to /tmp; the null test has to come
// before *t is read.
fs::Path temporary_base()
{
    const char* t = std::getenv("TMPDIR");
    return t && *t ? fs::Path(t) : fs::Path("/tmp");
}

// Named by position, so both loops of print_graded_job reach the same file for a student (index 0
// gives "0.pdf"), and equal labels or characters unfit for a file name cannot matter.
std::string pdf_name(size_t n) { return format_u64(n) + ".pdf"; }

Status print_prepared(PrintDevice& device, const fs::Path& file, const std::string& label)
{
    // Declared before doc, so the bytes are destroyed only after the document opened from them.
    QM_TRY_ASSIGN(std::string bytes, fs::read_file(file));
    QM_TRY_ASSIGN(std::unique_ptr<PdfDocument> doc, open_pdf_document(bytes));
    const int32_t pages = pdf_page_count(*doc);
    // The count is signed and must be at least 1 before the cast below: -1 would turn into
    // 4294967295 pages.
    if (pages < 1)
        return message_error("doc_empty_document");
    return print_pdf_pages(device, *doc, 0, uint32_t(pages),
                           "Quiremark \u2013 " + std::string(translate("doc_reviewed")) + " \u2013 " + label);
}

// Adapts the print layer's free functions to the PrintService interface. The calls need the qm::
// prefix, because inside the class the plain name finds the member function of the same name and
// hides the free one.
class DevicePrintService final : public PrintService {
public:
    explicit DevicePrintService(PrinterPicker picker) : picker_(std::move(picker)) {}

    Result<Choice> choose_printer(const std::string& window_id) override
    {
        QM_TRY_ASSIGN(DeviceChoice choice, qm::choose_printer(window_id, picker_));
        // Cancelling is a successful result with a null printer, not an error, so a caller has to
        // look at the flag before using the printer.
        if (choice.cancelled)
            return Choice{true, nullptr};
        return Choice{false, std::make_unique<PrinterContext>(std::move(choice.device))};
    }

    Result<PrintJob> start_sheet_print(const std::string& administration_id, SheetBatch&& batch,
                                       std::unique_ptr<PrinterContext> printer) override
    {
        // A null printer and a context that yields no device end in the same error. Batch is moved
        // from only after this check, so on that error the caller's batch is untouched.
        std::unique_ptr<PrintDevice> device = printer ? printer->take_device() : nullptr;
        if (!device)
            return message_error("doc_no_printer_context");
        return qm::start_sheet_print(administration_id, std::move(batch), std::move(device));
    }

    Result<PrintJob> start_graded_print(const std::string& administration_id, const std::string& library_path,
                                        std::vector<std::pair<std::string, std::string>> students,
                                        std::vector<std::string> sections,
                                        std::unique_ptr<PrinterContext> printer) override
    {
        // The device leaves the context here and passes to the job, which then owns it.
        std::unique_ptr<PrintDevice> device = printer ? printer->take_device() : nullptr;
        if (!device)
            return message_error("doc_no_printer_context");
        return qm::start_graded_print(administration_id, library_path, std::move(students), std::move(sections),
                                      std::move(device));
    }

private:
    PrinterPicker picker_;
};

}  // namespace

// Returns how many students were printed. A stop is a success with a smaller count, so only a
// comparison with the number of students tells a stopped job from a full one.
Result<uint64_t> print_graded_job(const fs::Path& library_path, const std::string& administration_id,
                                  const StudentLabels& students, const std::vector<std::string>& sections,
                                  PrintDevice& device, const std::atomic<bool>& stop, const PrintProgressFn& progress)
{
    // Read-only beside the teacher's connection, never immutable: the
    // teacher may commit a grading while the job reads.
    QM_TRY_ASSIGN(std::unique_ptr<sql::Connection> conn, open_library_reader_as_is(library_path));
    WorkLibrary library(library_path, std::move(conn));
    QM_TRY_ASSIGN(fs::TempDir folder, fs::TempDir::create_in(temporary_base(), ".tmp"));

    const uint64_t n = students.size();
    for (size_t i = 0; i < students.size(); ++i) {
        if (stop.load())
            return uint64_t(0);
        const auto& [student_id, label] = students[i];
        // The count stays 0 throughout preparation, as nothing is printed yet; the text counts
        // from 1, so the first of three students shows 1 and 3.
        progress(0, translate_with("doc_preparing_job", {format_u64(i + 1), format_u64(n), label}));
        Status written = write_reviewed_pdf(library, administration_id, student_id, folder.path() / pdf_name(i), sections);
        if (!written)
            return std::move(written).error().context(translate_with("doc_preparation_failed", {label}));
    }
    for (size_t i = 0; i < students.size(); ++i) {
        // Read before the student at i is sent, so i equals the documents already done: a stop
        // seen at i = 2 returns 2, for students 0 and 1.
        if (stop.load())
            return uint64_t(i);
        const std::string& label = students[i].second;
        progress(i, label);
        Status printed = print_prepared(device, folder.path() / pdf_name(i), label);
        // The message carries i, the number printed before this one; the failed document is not
        // counted in it.
        if (!printed)
            return std::move(printed).error().context(
                translate_with("doc_review_job_unconfirmed", {label, format_u64(i)}));
    }
    return n;
}

PrintJob start_graded_print(const std::string& administration_id, const fs::Path& library_path,
                            StudentLabels students, std::vector<std::string> sections,
                            std::unique_ptr<PrintDevice> device)
{
    // Owns everything the worker uses, since print_graded_job takes references and runs after this
    // function's parameters are gone.
    struct Payload {
        fs::Path library;
        std::string administration;
        StudentLabels students;
        std::vector<std::string> sections;
        std::unique_ptr<PrintDevice> device;
    };
    // Taken before students is moved into the payload; afterwards its size could no longer be
    // relied on.
    const uint64_t total = students.size();
    // Shared ownership keeps the lambda copyable, which capturing the unique_ptr device directly
    // would not.
    auto p = std::make_shared<Payload>(
        Payload{library_path, administration_id, std::move(students), std::move(sections), std::move(device)});
    return start_print_worker(administration_id, total, false,
                              [p](const std::atomic<bool>& stop, const PrintProgressFn& progress) {
                                  return print_graded_job(p->library, p->administration, p->students, p->sections,
                                                          *p->device, stop, progress);
                              });
}

void end_print_jobs(std::chrono::milliseconds bound)
{
    // Workers that end in time have already destroyed their own folder. Removing folders while a
    // job runs takes away PDFs it may still have to read, so this suits only the end of the
    // process.
    if (!end_print_workers(bound))
        fs::remove_remaining_temp_dirs();
}

std::unique_ptr<PrintService> make_print_service(PrinterPicker picker)
{
    return std::make_unique<DevicePrintService>(std::move(picker));
}

}  // namespace qm
