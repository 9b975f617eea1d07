// A print service for tests: the "dialog" answers as the test says, the
// printers count their releases, and each started job's worker is the test
// itself, which holds the job's Sender and feeds it progress and a final
// message (or drops it, as a worker that died would).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "authoring/print.h"
#include "core/i18n.h"

namespace qmtest {

class FakePrintService final : public qm::PrintService {
public:
    enum class Dialog { Choose, Cancel, Fail };

    // A printer that counts how often it was released.
    class Printer final : public qm::PrinterContext {
    public:
        explicit Printer(std::shared_ptr<int> released) : released_(std::move(released)) {}
        ~Printer() override { ++*released_; }

    private:
        std::shared_ptr<int> released_;
    };

    // What the fake worker of the last started job holds.
    struct Worker {
        qm::PrintSender sender;
        std::unique_ptr<qm::PrinterContext> printer;
        std::shared_ptr<std::atomic<bool>> stop;
        std::string administration_id;
        std::optional<qm::SheetBatch> batch;  // class print
        std::string library_path;             // graded print
        std::vector<std::pair<std::string, std::string>> students;
        std::vector<std::string> sections;

        void progress(uint64_t index, std::string label) { sender.send(qm::PrintProgress{index, std::move(label)}); }
        // As the real worker does: the printer is released before the last message.
        void finish(qm::Result<uint64_t> result)
        {
            printer.reset();
            sender.send(qm::PrintFinished{std::move(result)});
        }
        // A worker that ends without its final message.
        void vanish()
        {
            printer.reset();
            sender = qm::PrintSender();
        }
    };

    qm::Result<Choice> choose_printer(const std::string& window_id) override
    {
        ++dialogs;
        last_window = window_id;
        if (dialog == Dialog::Cancel)
            return Choice{true, nullptr};
        if (dialog == Dialog::Fail)
            return qm::message_error("doc_no_printer_context");
        ++chosen;
        return Choice{false, std::make_unique<Printer>(released)};
    }

    qm::Result<qm::PrintJob> start_sheet_print(const std::string& administration_id, qm::SheetBatch&& batch,
                                               std::unique_ptr<qm::PrinterContext> printer) override
    {
        if (on_start)
            on_start();
        qm::PrintJob job = start(administration_id, std::move(printer), batch.labels.size(), batch.all_students);
        worker->batch = std::move(batch);
        return job;
    }

    qm::Result<qm::PrintJob> start_graded_print(const std::string& administration_id, const std::string& library_path,
                                                std::vector<std::pair<std::string, std::string>> students,
                                                std::vector<std::string> sections,
                                                std::unique_ptr<qm::PrinterContext> printer) override
    {
        if (on_start)
            on_start();
        qm::PrintJob job = start(administration_id, std::move(printer), students.size(), false);
        worker->library_path = library_path;
        worker->students = std::move(students);
        worker->sections = std::move(sections);
        return job;
    }

    Dialog dialog = Dialog::Choose;
    int dialogs = 0;  // how often the dialog was shown
    int chosen = 0;   // printers handed out
    std::shared_ptr<int> released = std::make_shared<int>(0);
    std::string last_window;
    // Runs when a job is started, before the service answers (to look at
    // the library at that moment).
    std::function<void()> on_start;
    std::optional<Worker> worker;

private:
    qm::PrintJob start(const std::string& administration_id, std::unique_ptr<qm::PrinterContext> printer,
                       uint64_t total, bool all_students)
    {
        auto [sender, receiver] = qm::Channel<qm::PrintMessage>::make();
        qm::PrintJob job{std::move(receiver), "", administration_id,
                         std::make_shared<std::atomic<bool>>(false), total, 0, all_students};
        worker.emplace();
        worker->sender = std::move(sender);
        worker->printer = std::move(printer);
        worker->stop = job.stop;
        worker->administration_id = administration_id;
        return job;
    }
};

}  // namespace qmtest
