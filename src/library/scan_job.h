// The scan job and --analyze's entry: each loads the ScanContext of the
// administration from the library (read-only, on a connection of its own),
// runs the scan import on the PDF and hands back the ScanImport. Nothing here
// writes to the library; storing is store_page_results (library/scan_store.h).
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/files.h"
#include "records/scan.h"
#include "scan/scan_import.h"

namespace qm {

// Loads the context for this PDF's fingerprint and recognises every page.
Result<ScanImport> analyze_scan(const fs::Path& library_path, std::string_view administration_id, std::string pdf,
                                ScanSender* progress, const ScanOptions& options = {});

// The same for a PDF file, without progress: "scan.pdf_open" above the
// system's error when the file cannot be read.
Result<ScanImport> analyze_scan_file(const fs::Path& library_path, std::string_view administration_id,
                                     const fs::Path& pdf_path, const ScanOptions& options = {});

// The scan job's thread body: reads the file ("desk_scan_open_failed"),
// finds the administration on the first page when none is given
// ("desk_no_session_code"), runs analyze_scan and sends exactly one
// ScanFinished (with the administration id) after its progress messages.
// Catches everything: an exception becomes a Finished error.
void scan_thread_main(ScanSender sender, std::string administration_id, fs::Path pdf_path, fs::Path library_path);

// The same with the import's options (the number of page readers, a stop
// flag). Every worker of the import has ended when Finished is sent.
void run_scan_job(ScanSender sender, std::string administration_id, fs::Path pdf_path, fs::Path library_path,
                  const ScanOptions& options);

}  // namespace qm
