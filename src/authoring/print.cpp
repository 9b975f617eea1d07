// The report of a print job at each poll.
#include "authoring/print.h"

#include "core/i18n.h"

namespace qm {

Result<PrintStatus> print_job_status(PrintJob& job)
{
    for (;;) {
        auto got = job.receiver.try_recv();
        if (got.state == Channel<PrintMessage>::State::Empty) {
            json::Value busy = json::Value::object();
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
        report.set("state", n == job.total ? "done" : "stopped");
        report.set("total", job.total);
        return PrintStatus{true, std::move(report)};
    }
}

}  // namespace qm
