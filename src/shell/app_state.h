// The application state: what lives from the creation of the interpreter to
// its deletion and what every `qm` subcommand works on. Touched only on the
// UI thread; worker threads never see it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/channel.h"
#include "core/json.h"
#include "library/workspace.h"
#include "records/draft.h"
#include "records/scan.h"
#include "scan/archive.h"

namespace qm {

struct TclApi;
class PrintService;
struct PrintJob;
struct UpdateJob;

// An import whose sheets overlap earlier scans, parked until the teacher
// decides which students' sheets it replaces.
struct PendingScan {
    std::string administration_id;
    ScanImport import;
    ScanOverlaps overlaps;
};

// The scan job: the receiving end of the scan thread's channel while the
// thread runs or its final message waits, the progress pair, and the
// parked import.
struct ScanJob {
    std::optional<Channel<ScanMessage>::Receiver> receiver;
    std::optional<PendingScan> pending;
    std::pair<int32_t, int32_t> progress{0, 1};  // page being read, page count
};

// The current review rows, in the order the scan gave them (by display
// name, student id, question number), and the administration they belong
// to (empty until the first import is stored). The script addresses a row
// by its index in this list.
struct ReviewRows {
    std::string administration_id;
    std::vector<ScanRow> rows;
};

struct AppState {
    explicit AppState(std::unique_ptr<WorkLibrary> library);
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    std::unique_ptr<WorkLibrary> library;
    // The open editor drafts by test id.
    std::map<std::string, Draft> drafts;
    ReviewRows review;
    ScanJob scan;
    std::unique_ptr<PrintJob> print;
    std::unique_ptr<UpdateJob> update;
    // The last analysis the script asked for (its exports come from it).
    std::optional<json::Value> analysis;
    // The printers: the print layer's (QUIREMARK_PRINT_TO or CUPS) unless a
    // test installs its own.
    std::unique_ptr<PrintService> printing;
    // The Tcl entry points of the interpreter that runs the interface (unset
    // when the state is driven without one, as in most tests).
    const TclApi* api = nullptr;
    // The runtime folder (the user guide lies in it); unset: the program's
    // own, found with dist_dir when it is needed.
    std::optional<fs::Path> runtime;
};

}  // namespace qm
