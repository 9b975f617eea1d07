// The automatic update check of a graphical start, as the publisher's
// server sees it: one request for the manifest shortly after the window
// opens, and none at all from a program that cannot trust the server.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "support/process.h"
#include "support/temp.h"
#include "support/update_server.h"
#include "support/xvfb.h"

namespace {

using namespace std::chrono_literals;
using qm::fs::Path;

double wall_seconds()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Watched {
    double spawned = 0, shown = 0;  // wall-clock seconds
    std::vector<qm::json::Value> requests;
};

// Starts the program on a fresh work library with the update settings
// pointing at `host`, waits for its main window, lets it run for a while and
// closes it.
Watched start_and_watch(const qmtest::Xvfb& x, const qmtest::UpdateHost& host, const qmtest::TestPki& pki,
                    const Path& key, const Path& home)
{
    std::vector<std::string> env = qmtest::update_env(host, pki, key);
    env.insert(env.end(), {x.env(), "QUIREMARK_WORK_HOME=" + home.string(), "LANGUAGE=", "LC_ALL=",
                           "LC_MESSAGES=", "LANG=en_GB.UTF-8"});
    qm::fs::create_directories(home).value();
    Watched run;
    run.spawned = wall_seconds();
    qmtest::Child child({QM_PROGRAM}, env);
    unsigned long window = 0;
    for (int waited = 0; waited < 30000 && child.running() && !window; waited += 10) {
        for (const auto& [w, title] : x.titled_windows())
            if (title.rfind("Quiremark - ", 0) == 0)
                window = w;
        if (!window)
            std::this_thread::sleep_for(10ms);
    }
    run.shown = wall_seconds();
    EXPECT_NE(window, 0u) << child.wait(1000).err;
    if (!window)
        return run;
    // The check comes 1.8 s after the start; three more seconds show that
    // no second request follows.
    std::this_thread::sleep_for(5s);
    run.requests = host.requests();
    x.close_window(window);
    auto o = child.wait(20000);
    EXPECT_EQ(o.exit_code, 0) << o.err;
    return run;
}

TEST(UpdateStart, AFreshStartAsksOnceForTheManifestAndOnlyATrustedServer)
{
    qmtest::Xvfb x;
    qmtest::Scratch dir;
    qmtest::TestPki pki(dir / "pki");
    auto key = qmtest::make_signing_key(dir / "keys", "publisher");
    const std::string manifest = qmtest::signed_manifest(key, "0.3.21", "MZ installer");

    qmtest::UpdateHost host(pki.good, dir / "host");
    host.serve("update.json", manifest);
    Watched run = start_and_watch(x, host, pki, key.public_pem, dir / "home");
    ASSERT_EQ(run.requests.size(), 1u);
    const auto& get = run.requests[0];
    EXPECT_EQ(get.find("method")->as_string(), "GET");
    EXPECT_EQ(get.find("path")->as_string(), "/quiremark/update.json");
    double at = get.find("time")->as_double();
    EXPECT_GE(at - run.spawned, 1.8);
    EXPECT_GT(at - run.shown, 1.0);
    // The timer runs on a loaded machine too; the request must not come
    // long after it.
    EXPECT_LT(at - run.shown, 4.0);

    // A server whose certificate the settings' authority did not issue, and
    // one whose certificate names another host, read no request.
    for (const auto* cert : {&pki.unknown_issuer, &pki.wrong_name}) {
        qmtest::UpdateHost untrusted(*cert, dir / ("untrusted-" + cert->cert.stem().string()));
        untrusted.serve("update.json", manifest);
        Watched r = start_and_watch(x, untrusted, pki, key.public_pem, dir / ("home-" + cert->cert.stem().string()));
        EXPECT_TRUE(r.requests.empty()) << cert->cert;
    }
}

}  // namespace
