// The scan job's thread body and --analyze's reading: the library read that
// the scan import needs, around the import itself.
#include "library/scan_job.h"

#include <exception>
#include <utility>

#include "core/digest.h"
#include "core/i18n.h"
#include "library/scan_context.h"
#include "platform/page_memory.h"
#include "platform/pdf.h"

namespace qm {

Result<ScanImport> analyze_scan(const fs::Path& library_path, std::string_view administration_id, std::string pdf,
                                ScanSender* progress, const ScanOptions& options)
{
    std::string fingerprint = sha256_hex(pdf);
    QM_TRY_ASSIGN(ScanContext context, load_scan_context(library_path, administration_id, fingerprint));
    return recognise_scan(context, administration_id, std::move(pdf), std::move(fingerprint), progress, options);
}

Result<ScanImport> analyze_scan_file(const fs::Path& library_path, std::string_view administration_id,
                                     const fs::Path& pdf_path, const ScanOptions& options)
{
    auto bytes = read_pdf_file(pdf_path);
    if (!bytes.ok())
        return std::move(bytes).error().context(std::string(translate("scan.pdf_open")));
    return analyze_scan(library_path, administration_id, std::move(bytes).value(), nullptr, options);
}

void scan_thread_main(ScanSender sender, std::string administration_id, fs::Path pdf_path, fs::Path library_path)
{
    run_scan_job(std::move(sender), std::move(administration_id), std::move(pdf_path), std::move(library_path), {});
}

void run_scan_job(ScanSender sender, std::string administration_id, fs::Path pdf_path, fs::Path library_path,
                  const ScanOptions& options)
{
    auto finish = [&](Result<ScanImport> result) {
        (void)sender.send(ScanFinished{administration_id, std::move(result)});
    };
    try {
        auto bytes = read_pdf_file(pdf_path);
        if (!bytes.ok()) {
            finish(std::move(bytes).error().context(std::string(translate("desk_scan_open_failed"))));
            return;
        }
        if (administration_id.empty()) {
            auto found = detect_administration(*bytes);
            if (!found.ok()) {
                finish(std::move(found).error());
                return;
            }
            administration_id = std::move(found).value();
        }
        Result<ScanImport> result =
            analyze_scan(library_path, administration_id, std::move(bytes).value(), &sender, options);
        // The pages are gone; what the allocator kept of them goes back
        // before the import is handed over.
        release_page_memory();
        finish(std::move(result));
    } catch (const std::exception& e) {
        // An internal fault or an exhausted allocation on this thread: the
        // job still ends with one final message, never silently.
        try {
            finish(Error(e.what()).context(std::string(translate("runtime_error"))));
        } catch (...) {
            try {
                finish(Error(e.what()));
            } catch (...) {
            }
        }
    } catch (...) {
        try {
            finish(Error("internal fault in the scan job"));
        } catch (...) {
        }
    }
}

}  // namespace qm
