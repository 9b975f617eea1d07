// The update jobs (update_job.h): starting, running and polling the check
// and the download.
#include "updates/update_job.h"

#include <exception>
#include <system_error>
#include <thread>

#include "core/i18n.h"
#include "core/text.h"
#include "core/version.h"
#include "platform/files.h"

namespace qm {

namespace {

json::Value state_object(std::string_view state)
{
    json::Value v = json::Value::object();
    v.set("state", std::string(state));
    return v;
}

// Runs one job body and sends what it gives. Whatever escapes the body (an
// internal fault, an exhausted allocation) still becomes the job's message,
// so that the poll never waits on a thread that ended silently.
template <class Body>
void report_once(UpdateChannel::Sender& sender, Body body)
{
    // An exception that leaves a thread's function calls std::terminate and ends the whole
    // program, so every path below ends in a catch.
    try {
        (void)sender.send(body());
    } catch (const std::exception& e) {
        // Building the error can throw too, for example when memory has run out. The inner attempt
        // then drops the translated heading and sends the bare text.
        try {
            (void)sender.send({Error(e.what()).context(std::string(translate("runtime_error"))), std::nullopt});
        } catch (...) {
            try {
                (void)sender.send({Error(e.what()), std::nullopt});
            } catch (...) {
            }
        }
    } catch (...) {
        try {
            (void)sender.send({Error("internal fault in the update job"), std::nullopt});
        } catch (...) {
        }
    }
}

// Puts a new job's receiver in the slot and starts its thread. A thread that
// cannot be created leaves the slot as it was and is an internal fault.
template <class Body, class... Inputs>
void start_job(UpdateJob& job, Body body, Inputs&&... inputs)
{
    auto [sender, receiver] = UpdateChannel::make();
    // Moving from an optional leaves it engaged with a moved-from Release, hence the explicit
    // reset on the next line. `kept` holds the old value in case the thread cannot start.
    std::optional<Release> kept = std::move(job.release);
    job.release.reset();
    job.receiver = std::move(receiver);
    try {
        // std::thread copies or moves each argument into storage of its own, so the detached job
        // holds no reference to the caller's locals or to the slot.
        std::thread(body, std::move(sender), std::forward<Inputs>(inputs)...).detach();
    } catch (const std::system_error& e) {
        job.receiver.reset();
        job.release = std::move(kept);
        fault(std::string("the update job's thread could not be started: ") + e.what());
    }
}

Result<UpdateMessage> check_body(const UpdateServer& server, const PublisherKey& key, const FetchLimits& limits)
{
    QM_TRY_ASSIGN(std::string bytes, fetch_update_file(server, "update.json", manifest_limit, limits));
    QM_TRY_ASSIGN(Release release, check_manifest(bytes, key));
    QM_TRY_ASSIGN(auto remote, parse_version(release.version));
    QM_TRY_ASSIGN(auto own, parse_version(program_version));
    // Arrays compare element by element as numbers, so 1.10.0 is newer than 1.9.5, which a text
    // comparison would get wrong. An equal or older release falls through to "current".
    if (remote > own) {
        json::Value v = json::Value::object();
        v.set("filename", installer_name(release.version));
        v.set("notes", release.notes);
        v.set("state", "new");
        v.set("version", release.version);
        // The release is moved last, after its version and notes have been copied into the answer.
        return UpdateMessage{std::move(v), std::move(release)};
    }
    return UpdateMessage{state_object("current"), std::nullopt};
}

Result<UpdateMessage> download_body(UpdateChannel::Sender& sender, const UpdateServer& server,
                                    const Release& release, const std::string& path, const FetchLimits& limits)
{
    // The signed size is the fetch's limit; check_installer then demands exactly that size and the
    // signed digest before anything is written to disk.
    QM_TRY_ASSIGN(std::string bytes, fetch_update_file(server, installer_name(release.version), release.size, limits));
    QM_TRY(check_installer(release, bytes));
    const fs::Path target(path);
    const fs::Path folder = target.parent_path();
    // A bare file name has an empty parent path, which names no folder for the temporary file.
    if (folder.empty())
        return message_error("updates.choose_folder");
    // An interface that has closed asked for nothing any more: no file for
    // it, not even for a moment.
    const Error nobody("the update download's receiver has gone");
    if (!sender.receiver_alive())
        return nobody;
    QM_TRY_ASSIGN(fs::TempFile file, fs::TempFile::create_in(folder));
    QM_TRY(file.write_and_sync(bytes));
    // Asked again because the interface may have closed during the write; past this point the file
    // appears under its final name.
    if (!sender.receiver_alive())
        return nobody;
    Status moved = file.move_to(target, false);
    if (!moved.ok())
        return std::move(moved).error().context(std::string(translate("updates.save_failed")));
    json::Value v = json::Value::object();
    v.set("path", path);
    v.set("state", "saved");
    return UpdateMessage{std::move(v), std::nullopt};
}

UpdateMessage as_message(Result<UpdateMessage> r)
{
    if (r.ok())
        return std::move(r).value();
    // A failed job carries no release to keep.
    return {std::move(r).error(), std::nullopt};
}

}  // namespace

void run_update_check(UpdateChannel::Sender sender, UpdateServer server, PublisherKey key, FetchLimits limits)
{
    // Capturing by reference works because report_once runs the body before it returns, while the
    // parameters still live on this thread's stack.
    report_once(sender, [&] { return as_message(check_body(server, key, limits)); });
}

void run_update_download(UpdateChannel::Sender sender, UpdateServer server, Release release, std::string path,
                         FetchLimits limits)
{
    report_once(sender, [&] { return as_message(download_body(sender, server, release, path, limits)); });
}

Status update_check(UpdateJob& job, const FetchLimits& limits)
{
    if (job.receiver)
        return message_error("updates.check_busy");
    // Both settings are read before start_job touches the slot, so a bad one leaves the kept
    // release in place.
    QM_TRY_ASSIGN(UpdateServer server, read_update_server());
    QM_TRY_ASSIGN(PublisherKey key, read_update_key());
    start_job(job, run_update_check, std::move(server), std::move(key), limits);
    return ok();
}

Status update_download(UpdateJob& job, std::string_view path, const FetchLimits& limits)
{
    // Once a download's thread has started, the kept release is gone from the slot, even if that
    // download fails; a check must find a newer version again.
    if (!job.release)
        return message_error("updates.check_first");
    // Just the last component is compared, so the folder is free: for version 1.4.0 the path must
    // end in "Quiremark-Setup-1.4.0.exe".
    std::string name = fs::Path(std::string(path)).filename().string();
    if (!valid_utf8(name) || name != installer_name(job.release->version))
        return message_error("updates.filename_required");
    if (job.receiver)
        return message_error("updates.check_busy");
    QM_TRY_ASSIGN(UpdateServer server, read_update_server());
    // A copy, because start_job empties job.release before it hands the inputs to the thread.
    Release release = *job.release;
    start_job(job, run_update_download, std::move(server), std::move(release), std::string(path), limits);
    return ok();
}

Result<json::Value> update_poll(UpdateJob& job)
{
    if (!job.receiver)
        return message_error("updates.check_missing");
    auto got = job.receiver->try_recv();
    if (got.state == UpdateChannel::State::Empty)
        return state_object("busy");
    // Freed before the outcome is examined, so a closed channel or a failed job also lets the next
    // one start.
    job.receiver.reset();
    if (got.state == UpdateChannel::State::Closed)
        return Error("receiving on a closed channel");
    UpdateMessage& m = *got.message;
    if (!m.answer.ok())
        return std::move(m.answer).error();
    // A "current" or "saved" answer brings no release and so leaves none kept. After an error the
    // slot stays as start_job left it, without one.
    job.release = std::move(m.keep);
    return std::move(m.answer).value();
}

}  // namespace qm
