// The application state's lifetime: it owns the library connection and every
// job slot; dropping it drops the receiving ends, so workers still running
// store nothing afterwards.
#include "shell/app_state.h"

#include "authoring/print.h"
#include "core/i18n.h"
#include "updates/update_job.h"

namespace qm {

namespace {

// Until a real print service is installed, choosing a printer fails plainly
// and nothing is issued or printed.
class NoPrintService final : public PrintService {
public:
    Result<Choice> choose_printer(const std::string&) override { return message_error("doc_no_printer_context"); }
    Result<PrintJob> start_sheet_print(const std::string&, SheetBatch&&, std::unique_ptr<PrinterContext>) override
    {
        return message_error("doc_no_printer_context");
    }
    Result<PrintJob> start_graded_print(const std::string&, const std::string&,
                                        std::vector<std::pair<std::string, std::string>>, std::vector<std::string>,
                                        std::unique_ptr<PrinterContext>) override
    {
        return message_error("doc_no_printer_context");
    }
};

}  // namespace

AppState::AppState(std::unique_ptr<WorkLibrary> lib)
    : library(std::move(lib)), printing(std::make_unique<NoPrintService>())
{
}

AppState::~AppState() = default;

}  // namespace qm
