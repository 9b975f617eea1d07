// The scan subcommands of `qm`: startscan, poll, applyoverlap, canceloverlap.
#include "shell/actions/scan.h"

#include <limits>
#include <system_error>
#include <thread>
#include <utility>

#include "core/i18n.h"
#include "library/scan_job.h"
#include "library/scan_store.h"

namespace qm {

namespace {

// Caps values above 2147483647 at that number, where a bare cast would turn them negative.
int32_t progress_number(uint32_t v)
{
    return v > uint32_t(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                               : static_cast<int32_t>(v);
}

json::Value busy(const ScanJob& job)
{
    return json::Value::array({"busy", job.progress.first, job.progress.second});
}

// The "choose" answer: one entry per student, however many of the
// student's sheets overlap; the map's order is the students' byte order.
json::Value choose(const ScanOverlaps& overlaps)
{
    json::Value students = json::Value::object();
    // Comparing with the previous key is enough, because the map is sorted and one student's
    // entries lie next to each other. The pointer refers to a key inside the map, which does not
    // change during the loop. The name comes from the student's first entry.
    const std::string* last = nullptr;
    for (const auto& [key, overlap] : overlaps) {
        if (last && *last == key.first)
            continue;
        students.set(key.first, overlap.name);
        last = &key.first;
    }
    return json::Value::array({"choose", std::move(students)});
}

// The final message of the thread: an error as it came, or the import,
// stored at once or parked for the overlap decision.
Result<json::Value> take_finished(ScanJob& job, WorkLibrary& library, ReviewRows& review, ScanFinished finished)
{
    if (!finished.result.ok())
        return std::move(finished.result).error();
    ScanImport import = std::move(finished.result).value();
    ScanOverlaps overlaps;
    {
        // The inner block gives the borrowed connection back before finish_scan_import passes the
        // library on for storing.
        auto conn = library.borrow();
        QM_TRY_ASSIGN(overlaps, find_scan_overlaps(**conn, finished.administration_id, import));
    }
    if (!overlaps.empty()) {
        // Built before the next line moves the overlaps away. Nothing is stored yet and the review
        // rows stay as they are; the parked import waits for apply_overlap or cancel_overlap, and
        // start_scan refuses a new scan until then.
        json::Value answer = choose(overlaps);
        job.pending = PendingScan{std::move(finished.administration_id), std::move(import), std::move(overlaps)};
        return answer;
    }
    return finish_scan_import(library, review, finished.administration_id, std::move(import), {}, {});
}

}  // namespace

Result<json::Value> start_scan(ScanJob& job, bool print_job_exists, const fs::Path& library_path,
                               std::string_view pdf_path, std::string_view expected_administration,
                               const ScanThreadBody& body)
{
    // A filled receiver means a running scan. An unanswered overlap blocks as well, since a second
    // scan could otherwise replace the parked import.
    if (job.receiver || print_job_exists || job.pending)
        return message_error("desk_analysis_or_print_busy");
    auto [sender, receiver] = Channel<ScanMessage>::make();
    try {
        // The texts are copied into owning objects because the detached thread outlives this call,
        // while the views may not. std::thread copies the library path by itself.
        std::thread(body, std::move(sender), std::string(expected_administration), fs::Path(std::string(pdf_path)),
                    library_path)
            .detach();
    } catch (const std::system_error& e) {
        fault(std::string("cannot start the scan thread: ") + e.what());
    }
    // Filled only once the thread exists, because this member is what marks a scan as running.
    job.receiver.emplace(std::move(receiver));
    // What a poll reports until the first progress message arrives: busy, 0 of 1.
    job.progress = {0, 1};
    return json::Value();
}

Result<json::Value> poll_scan(ScanJob& job, WorkLibrary& library, ReviewRows& review)
{
    if (!job.receiver)
        return message_error("desk_no_analysis");
    // Takes every message already queued without waiting for more, so only the latest progress is
    // reported: with 3 of 10 and 4 of 10 queued, one poll answers busy, 4, 10.
    for (;;) {
        auto got = job.receiver->try_recv();
        if (got.state == Channel<ScanMessage>::State::Empty)
            return busy(job);
        // The channel closed without a final message, so the thread ended early. Emptying the
        // receiver allows a new scan; the next poll then says there is no analysis.
        if (got.state == Channel<ScanMessage>::State::Closed) {
            job.receiver.reset();
            return message_error("desk_analysis_interrupted");
        }
        if (auto* progress = std::get_if<ScanProgress>(&*got.message)) {
            job.progress = {progress_number(progress->page), progress_number(progress->count)};
            continue;
        }
        job.receiver.reset();  // the slot is free from here on, whatever follows
        return take_finished(job, library, review, std::move(std::get<ScanFinished>(*got.message)));
    }
}

Result<json::Value> apply_overlap(ScanJob& job, WorkLibrary& library, ReviewRows& review, Args chosen)
{
    // Empties the slot before anything is stored. If storing fails, the parked import is gone and
    // the scan has to be run again; a second call finds nothing pending.
    std::optional<PendingScan> pending = std::exchange(job.pending, std::nullopt);
    if (!pending)
        return message_error("desk_no_pending_scan");
    // The set drops repeated ids. An empty choice is accepted and passed on as an empty set.
    const std::set<std::string> students(chosen.begin(), chosen.end());
    return finish_scan_import(library, review, pending->administration_id, std::move(pending->import),
                              pending->overlaps, students);
}

json::Value cancel_overlap(ScanJob& job)
{
    // Discards the parked import without storing it; with nothing parked this does nothing and the
    // answer is still null.
    job.pending.reset();
    return json::Value();
}

Result<json::Value> finish_scan_import(WorkLibrary& library, ReviewRows& review, const std::string& administration_id,
                                       ScanImport import, const ScanOverlaps& overlaps,
                                       const std::set<std::string>& chosen)
{
    QM_TRY_ASSIGN(StoredScan stored,
                  store_page_results(library, administration_id, std::move(import), overlaps, chosen));
    // Everything was kept and no new rows came back, so the review goes on showing what it had.
    // The 0 is the number of new rows, at the same place as in the "done" answer.
    if (stored.kept > 0 && stored.rows.empty())
        return json::Value::array({"overlap", administration_id, 0, stored.kept});
    // Rows and administration id change together, since the review subcommands use the id to look
    // up names and progress for these rows.
    review.rows = std::move(stored.rows);
    review.administration_id = administration_id;
    // Counts review.rows because stored.rows was moved from above. Twelve rows with one kept give
    // done, the id, 12, 1.
    return json::Value::array({"done", administration_id, review.rows.size(), stored.kept});
}

void bind_scan_actions(HandlerTable& table)
{
    // Only here are the real thread body and the print job's state filled in; start_scan takes
    // both as parameters and so depends on neither.
    table.bind("startscan", [](AppState& app, Args args) {
        return start_scan(app.scan, app.print != nullptr, app.library->path(), args[0], args[1], scan_thread_main);
    });
    table.bind("poll", [](AppState& app, Args) { return poll_scan(app.scan, *app.library, app.review); });
    table.bind("applyoverlap",
               [](AppState& app, Args args) { return apply_overlap(app.scan, *app.library, app.review, args); });
    table.bind("canceloverlap", [](AppState& app, Args) -> Result<json::Value> { return cancel_overlap(app.scan); });
}

}  // namespace qm
