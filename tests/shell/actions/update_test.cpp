// The update subcommands through the dispatcher, as the Help menu's script
// calls them: check, poll every 150 ms, download into a chosen folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/https.h"
#include "shell/app_fixture.h"
#include "support/update_server.h"
#include "updates/manifest.h"

namespace {

using namespace std::chrono_literals;

// Drives an update from check to saved file through the dispatcher, against a local host that
// serves a signed manifest and an installer. Work started by one command is followed by polling
// until the answer is no longer busy. That final answer is handed out once, so the helper returns
// it instead of asking again.
class UpdateActions : public qmtest::AppTest {
protected:
    std::string poll_until_done()
    {
        // At most 200 waits of 150 ms, about 30 seconds, so a stuck job fails the comparison
        // instead of hanging the test.
        for (int i = 0; i < 200; ++i) {
            std::string a = answer({"updatepoll"});
            if (a != "{\"state\":\"busy\"}")
                return a;
            std::this_thread::sleep_for(150ms);
        }
        return "never answered";
    }
};

TEST_F(UpdateActions, CheckPollAndDownloadFromTheScriptsWords)
{
    qm::https::global_init();
    // Declared first and so removed last, after the host and keys that use its folders.
    qmtest::Scratch work;
    qmtest::TestPki pki(work / "pki");
    auto key = qmtest::make_signing_key(work / "keys", "publisher");
    qmtest::UpdateHost host(pki.good, work / "host");
    qmtest::set_update_env(host, pki, key.public_pem);
    const std::string installer = "MZ\x90 installer 0.4.0";
    host.serve("update.json", qmtest::signed_manifest(key, "0.4.0", installer, "Nieuw in deze versie:\n{x} $y"));
    host.serve("Quiremark-Setup-0.4.0.exe", installer);

    EXPECT_EQ(answer({"updatepoll"}), "No update check has been started");
    EXPECT_EQ(answer({"updatedownload", (work / "Quiremark-Setup-0.4.0.exe").string()}), "Check for updates first");
    EXPECT_EQ(answer({"updatecheck"}), "null");
    EXPECT_EQ(answer({"updatecheck"}), "An update check is already in progress");
    EXPECT_EQ(poll_until_done(), "{\"filename\":\"Quiremark-Setup-0.4.0.exe\",\"notes\":\"Nieuw in deze "
                                 "versie:\\n{x} $y\",\"state\":\"new\",\"version\":\"0.4.0\"}");
    // A NUL would end the name early at the system call.
    EXPECT_EQ(answer({"updatedownload", (work / "x").string() + std::string(1, '\0') + "/Quiremark-Setup-0.4.0.exe"}),
              "Invalid argument (os error 22)");
    const std::string target = (work / "Quiremark-Setup-0.4.0.exe").string();
    // Succeeds without a new check: the refused name above did not use up the earlier one. A
    // finished download does, as the next attempt shows.
    EXPECT_EQ(answer({"updatedownload", target}), "null");
    EXPECT_EQ(poll_until_done(), "{\"path\":\"" + target + "\",\"state\":\"saved\"}");
    EXPECT_EQ(answer({"updatedownload", target}), "Check for updates first");
    EXPECT_EQ(answer({"updatepoll"}), "No update check has been started");
    // Environment settings belong to the whole process and would otherwise reach later tests.
    qmtest::clear_update_env();
}

}  // namespace
