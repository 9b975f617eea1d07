// The update download and the offline check of the largest installer a
// release may sign (128 MiB): the check for the release and the fetch,
// check and save of the installer over loopback TLS from the tests' python3
// server, through the update jobs as the interface polls them; then
// `--verify-release` of the saved file by the program itself. Prints
// seconds, MB/s and the peak memory as a multiple of the installer's size:
// for the download the growth of this process's resident memory over what
// it held before, for --verify-release the child's whole peak (wait4), and
// beside it the peak of a run that fails before reading any installer.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/digest.h"
#include "core/i18n.h"
#include "core/numbers.h"
#include "platform/files.h"
#include "platform/https.h"
#include "resident_memory.h"
#include "support/temp.h"
#include "support/update_server.h"
#include "updates/update_job.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using qm::fs::Path;

int fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    return 1;
}

double since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Runs the program with these words; its exit status and peak resident
// memory in bytes. The child starts in this process's memory until its exec,
// and the kernel carries that memory's peak over into the child's: the peak
// here is reset first, to what this process holds now (no installer).
std::pair<int, double> run_program(std::vector<std::string> words)
{
    qmbench::reset_peak();
    words.insert(words.begin(), QM_PROGRAM);
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, QM_PROGRAM, nullptr, nullptr, argv.data(), environ) != 0)
        return {-1, 0};
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, double(usage.ru_maxrss) * 1024.0};
}

std::string fixed(double v, int d) { return qm::format_fixed(v, d); }

}  // namespace

int main()
{
    qm::set_language("en");
    qm::https::global_init();
    constexpr uint64_t size = qm::installer_limit;
    constexpr double mb = double(size) / 1e6;
    auto tmp = qm::fs::TempDir::create();
    if (!tmp.ok())
        return fail(tmp.error().text());
    const Path dir = tmp->path();
    try {
        qmtest::TestPki pki(dir / "pki");
        auto key = qmtest::make_signing_key(dir / "keys", "publisher");
        qmtest::UpdateHost host(pki.good, dir / "host");
        const std::string version = "0.3.21";
        // The installer is written in pieces and hashed on the way, so that
        // this process holds none of it before the download.
        const Path served = dir / "host" / "installer.bin";
        std::string manifest;
        {
            std::mt19937_64 rng(20);
            std::string piece(1 << 20, '\0');
            qm::Sha256 digest;
            FILE* f = std::fopen(served.c_str(), "wb");
            if (!f)
                return fail("cannot write the installer");
            for (uint64_t done = 0; done < size; done += piece.size()) {
                for (size_t i = 0; i < piece.size(); i += 8) {
                    uint64_t r = rng();
                    std::memcpy(&piece[i], &r, 8);
                }
                std::fwrite(piece.data(), 1, piece.size(), f);
                digest.update(piece);
            }
            std::fclose(f);
            std::string payload = qmtest::release_payload(version, digest.finish_hex(), size);
            manifest = qmtest::envelope(payload, qmtest::sign_hex(key, payload));
            std::string().swap(piece);
        }
        host.serve("update.json", manifest);
        qm::json::Value route = qm::json::Value::object();
        route.set("body_file", served.string());
        route.set("chunk", 1 << 20);
        host.route("/quiremark/" + qm::installer_name(version), route);
        qmtest::set_update_env(host, pki, key.public_pem);

        qm::UpdateJob job;
        auto t0 = Clock::now();
        if (auto s = qm::update_check(job); !s.ok())
            return fail(s.error().text());
        auto found = qmtest::poll_until_done(job);
        if (!found.ok())
            return fail(found.error().text());
        std::printf("check: %s s (%s)\n", fixed(since(t0), 3).c_str(), qm::json::write(*found).c_str());

        const Path saved_dir = dir / "saved";
        qm::fs::create_directories(saved_dir).value();
        const Path target = saved_dir / qm::installer_name(version);
        const double before = qmbench::field_mb("VmRSS:");
        qmbench::reset_peak();
        t0 = Clock::now();
        if (auto s = qm::update_download(job, target.string()); !s.ok())
            return fail(s.error().text());
        auto saved = qmtest::poll_until_done(job);
        const double seconds = since(t0);
        const double peak = qmbench::field_mb("VmHWM:");
        if (!saved.ok())
            return fail(saved.error().text());
        std::printf("download of %s MB (fetch, check, save): %s s, %s MB/s, peak memory %s x the installer "
                    "(%s MiB over %s MiB before)\n",
                    fixed(mb, 1).c_str(), fixed(seconds, 2).c_str(), fixed(mb / seconds, 1).c_str(),
                    fixed((peak - before) * 1048576.0 / double(size), 2).c_str(), fixed(peak - before, 1).c_str(),
                    fixed(before, 1).c_str());

        const Path manifest_file = dir / "update.json";
        qmtest::write_text(manifest_file, manifest);
        t0 = Clock::now();
        auto [code, vpeak] = run_program({"--verify-release", manifest_file.string(), target.string()});
        const double vseconds = since(t0);
        if (code != 0)
            return fail("--verify-release failed with status " + std::to_string(code));
        // The program's own footprint: the same check of a manifest that
        // fails before any installer is read.
        qmtest::write_text(dir / "broken.json", "{}");
        const double at_rest = run_program({"--verify-release", (dir / "broken.json").string(), target.string()}).second;
        std::printf("--verify-release of %s MB: %s s, %s MB/s, peak memory %s x the installer (%s MiB, of which "
                    "%s MiB the program's own without an installer: %s x above that)\n",
                    fixed(mb, 1).c_str(), fixed(vseconds, 2).c_str(), fixed(mb / vseconds, 1).c_str(),
                    fixed(vpeak / double(size), 2).c_str(), fixed(vpeak / 1048576.0, 1).c_str(),
                    fixed(at_rest / 1048576.0, 1).c_str(), fixed((vpeak - at_rest) / double(size), 2).c_str());
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return 0;
}
