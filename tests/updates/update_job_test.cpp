// The update jobs as the interface drives them: start, poll until the job's
// one answer, download into a folder. Against a local HTTPS server with a
// signing key and an authority made by the test.
#include "updates/update_job.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "core/digest.h"
#include "core/i18n.h"
#include "support/temp.h"
#include "support/update_server.h"

namespace {

using namespace std::chrono_literals;
using qm::json::Value;
using qm::fs::Path;
using qmtest::UpdateHost;

// Folds an outcome into one string, the JSON of a value or the error's message, so a single
// comparison checks both success and content, and a failing test prints the real error.
std::string text(const qm::Result<Value>& r) { return r.ok() ? qm::json::write(*r) : r.error().text(); }
std::string text(const qm::Status& r) { return r.ok() ? "ok" : r.error().text(); }

// Short limits make a stuck transfer fail within seconds. They must still leave room for the
// slowest transfer here, the one of about two seconds in
// ADownloadWhoseReceiverIsGoneWritesNothing.
qm::FetchLimits quick()
{
    qm::FetchLimits l;
    l.timeouts.connect = 2s;
    l.timeouts.low_speed = 3s;
    l.budget = 5s;
    return l;
}

// The authority and the signing key are made once for the suite; the folder, the server and the
// environment are set up anew for each test, so no test sees files served by another.
class UpdateJobs : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qm::https::global_init();
        // The scratch folder comes first because the authority and the key are both created below
        // its path.
        dir = new qmtest::Scratch;
        pki = new qmtest::TestPki(dir->path() / "pki");
        key = new qmtest::SigningKey(qmtest::make_signing_key(dir->path() / "keys", "publisher"));
    }
    static void TearDownTestSuite()
    {
        // Environment variables belong to the process, so without this they would still be set for
        // suites that run later.
        qmtest::clear_update_env();
        delete key;
        delete pki;
        delete dir;
    }
    void SetUp() override
    {
        // The expected messages are compared word for word in English, so the language has to be
        // fixed before a test runs.
        qm::set_language("en");
        // The server lives inside the test's own folder, which is why "host" turns up when that
        // folder is listed.
        host = std::make_unique<UpdateHost>(pki->good, folder.path() / "host");
        qmtest::set_update_env(*host, *pki, key->public_pem);
    }

    // The server offers `version` with these installer bytes.
    void offer(const std::string& version, const std::string& installer, const std::string& served = "")
    {
        // The manifest is signed over `installer`, while the next line may serve other bytes. That
        // is how a test gets a valid signature with a wrong download; an empty `served` means both
        // are the same.
        host->serve("update.json", qmtest::signed_manifest(*key, version, installer, "Nieuw: [exec rm -rf /]"));
        host->serve(qm::installer_name(version), served.empty() ? installer : served);
    }

    // A check that found `version` and kept it.
    void found(qm::UpdateJob& job, const std::string& version)
    {
        ASSERT_EQ(text(qm::update_check(job, quick())), "ok");
        auto r = qmtest::poll_until_done(job);
        // The whole answer is compared as text, so key order counts and an added field would fail
        // here. The brackets in the notes must come back untouched.
        ASSERT_EQ(text(r), "{\"filename\":\"Quiremark-Setup-" + version +
                               ".exe\",\"notes\":\"Nieuw: [exec rm -rf /]\",\"state\":\"new\",\"version\":\"" +
                               version + "\"}");
    }

    static inline qmtest::Scratch* dir = nullptr;
    static inline qmtest::TestPki* pki = nullptr;
    static inline qmtest::SigningKey* key = nullptr;
    qmtest::Scratch folder;
    // Declared after `folder` so that it is destroyed first, while the directory it was given
    // still exists.
    std::unique_ptr<UpdateHost> host;
};

TEST_F(UpdateJobs, TheCheckComparesTheSignedVersionWithThisOne)
{
    struct Case {
        const char* version;
        const char* state;
    };
    // The border lies between 0.3.20 and 0.3.21, so the table has to move along with the program's
    // version. 0.10.0 and 0.3.100 prove that parts compare as numbers: as text, "0.3.100" sorts
    // before "0.3.20" and would count as old.
    const Case cases[] = {
        {"0.3.20", "current"}, {"0.3.21", "new"}, {"0.4.0", "new"},     {"1.0.0", "new"},
        {"0.3.19", "current"}, {"0.2.99", "current"}, {"0.10.0", "new"}, {"0.3.100", "new"},
    };
    for (const Case& c : cases) {
        offer(c.version, "installer " + std::string(c.version));
        qm::UpdateJob job;
        ASSERT_EQ(text(qm::update_check(job, quick())), "ok");
        auto r = qmtest::poll_until_done(job);
        ASSERT_TRUE(r.ok()) << c.version << ": " << r.error().text();
        EXPECT_EQ(r->find("state")->as_string(), c.state) << c.version;
        EXPECT_EQ(job.release.has_value(), std::string(c.state) == "new") << c.version;
        // Polling the final answer empties the slot; the release, if there is one, stays behind in
        // the job.
        EXPECT_FALSE(qm::update_job_exists(job));
    }
}

TEST_F(UpdateJobs, StatesAndRefusalsOfTheSlot)
{
    offer("0.3.21", "MZ the installer");
    qm::UpdateJob job;
    const std::string busy = "An update check is already in progress";
    const std::string first = "Check for updates first";
    const std::string suggested = "Use the suggested filename";
    const std::string target = (folder.path() / "Quiremark-Setup-0.3.21.exe").string();

    EXPECT_EQ(text(qm::update_poll(job)), "No update check has been started");
    EXPECT_EQ(text(qm::update_download(job, target, quick())), first);

    // A second check while the first has not been polled, even once it has
    // finished.
    ASSERT_EQ(text(qm::update_check(job, quick())), "ok");
    EXPECT_EQ(text(qm::update_check(job, quick())), busy);
    // Gives the check time to finish in the background. The slot must still be busy, since it is
    // the poll that frees it and not the end of the work.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(text(qm::update_check(job, quick())), busy);
    auto r = qmtest::poll_until_done(job);
    ASSERT_TRUE(r.ok()) << r.error().text();
    // The answer is handed out once; the next poll finds an empty slot.
    EXPECT_EQ(text(qm::update_poll(job)), "No update check has been started");

    // The file name must be the suggested one, letter case included.
    const struct {
        std::string path;
        std::string expected;
    } names[] = {
        {(folder.path() / "quiremark-setup-0.3.21.exe").string(), suggested},
        {(folder.path() / "Quiremark-Setup-0.3.21.EXE").string(), suggested},
        {(folder.path() / "Quiremark-Setup-0.3.22.exe").string(), suggested},
        {target + "/", suggested},
        {folder.path().string(), suggested},
        {(folder.path() / "Quiremark-Setup-0.3.21.exe\xFF").string(), suggested},
        {"", suggested},
    };
    // One job goes through the whole table, so a refusal that used up the release would turn the
    // next row's answer into "Check for updates first".
    for (const auto& n : names)
        EXPECT_EQ(text(qm::update_download(job, n.path, quick())), n.expected) << n.path;
    EXPECT_TRUE(job.release.has_value());

    // The download takes the kept release; the slot is busy until polled.
    ASSERT_EQ(text(qm::update_download(job, target, quick())), "ok");
    EXPECT_FALSE(job.release.has_value());
    // Now the release is gone and the slot is busy as well. A download reports the missing
    // release, a check reports the busy slot.
    EXPECT_EQ(text(qm::update_download(job, target, quick())), first);
    EXPECT_EQ(text(qm::update_check(job, quick())), busy);
    EXPECT_EQ(text(qmtest::poll_until_done(job)), "{\"path\":\"" + target + "\",\"state\":\"saved\"}");
    // After "saved" a second download needs a new check.
    EXPECT_EQ(text(qm::update_download(job, target, quick())), first);

    // A check that answers "current" keeps nothing.
    offer("0.3.20", "MZ old");
    ASSERT_EQ(text(qm::update_check(job, quick())), "ok");
    EXPECT_EQ(text(qmtest::poll_until_done(job)), "{\"state\":\"current\"}");
    EXPECT_EQ(text(qm::update_download(job, target, quick())), first);
}

TEST_F(UpdateJobs, TheSavedInstallerIsTheCheckedBytesAndNeverExecutable)
{
    std::string installer(300000, '\0');
    // Gives varied binary content: i = 0 yields a zero byte, which would cut short any handling as
    // a C string, and i = 1 yields 7919 >> 3 = 989, stored as 0xDD.
    for (size_t i = 0; i < installer.size(); ++i)
        installer[i] = static_cast<char>((i * 7919) >> 3);
    offer("0.3.21", installer);
    qm::UpdateJob job;
    found(job, "0.3.21");
    // The path as the script gave it comes back as it is.
    const std::string path = folder.path().string() + "//./Quiremark-Setup-0.3.21.exe";
    ASSERT_EQ(text(qm::update_download(job, path, quick())), "ok");
    EXPECT_EQ(text(qmtest::poll_until_done(job)), "{\"path\":\"" + path + "\",\"state\":\"saved\"}");
    // The same file under its plain name: the doubled slash and the "." in `path` do not change
    // where it points.
    Path saved = folder.path() / "Quiremark-Setup-0.3.21.exe";
    EXPECT_EQ(qmtest::read_all(saved), installer);
    struct stat st;
    ASSERT_EQ(::stat(saved.c_str(), &st), 0);
    // The mask can only be read by setting it, so it is put to 0 for a moment and restored at
    // once.
    mode_t mask = ::umask(0);
    ::umask(mask);
    // With a mask of 022 this expects 0644, with 077 it expects 0600. The check for execute bits
    // below holds whatever the mask.
    EXPECT_EQ(st.st_mode & 07777, 0644 & ~mask);
    EXPECT_EQ(st.st_mode & 0111, 0u);
    // The exact listing also shows that no temporary file stays behind beside the installer.
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"Quiremark-Setup-0.3.21.exe", "host"}));
}

TEST_F(UpdateJobs, AFailedDownloadLeavesTheFolderAsItWas)
{
    const std::string installer = "MZ genuine installer";
    struct Case {
        std::string name;
        std::string served;  // what the server sends as the installer
        bool existing;       // a file of the installer's name is already there
        std::string expected;
    };
    // The tampered row keeps the length and changes only the last letter, so only a check of the
    // content can catch it. The row with an extra byte fails on size instead, with a message of
    // its own.
    const Case cases[] = {
        {"tampered", "MZ genuine installeR", false, "The installer does not match the signed file; nothing was saved"},
        {"one byte short", installer.substr(1), false,
         "The installer does not match the signed file; nothing was saved"},
        {"one byte long", installer + "!", false, "Download larger than expected"},
        {"already there", installer, true,
         "Could not save the file; existing files are not replaced: File exists (os error 17)"},
    };
    for (const Case& c : cases) {
        // A separate folder, without the server's "host" directory, so that "as it was" can be
        // compared with an empty list.
        qmtest::Scratch target_dir;
        Path target = target_dir.path() / "Quiremark-Setup-0.3.21.exe";
        if (c.existing)
            qmtest::write_text(target, "the teacher's own file");
        offer("0.3.21", installer, c.served);
        qm::UpdateJob job;
        found(job, "0.3.21");
        ASSERT_EQ(text(qm::update_download(job, target.string(), quick())), "ok");
        EXPECT_EQ(text(qmtest::poll_until_done(job)), c.expected) << c.name;
        EXPECT_EQ(target_dir.entries(), c.existing ? std::vector<std::string>{"Quiremark-Setup-0.3.21.exe"}
                                                   : std::vector<std::string>{})
            << c.name;
        if (c.existing) {
            EXPECT_EQ(qmtest::read_all(target), "the teacher's own file");
        }
        // A failed download uses up the release too, so another try needs a new check.
        EXPECT_FALSE(job.release.has_value()) << c.name;
    }
    // Errors of the fetch and of the manifest reach the poll unchanged.
    host->serve("update.json", qmtest::envelope(qmtest::release_payload("0.3.21", std::string(64, 'a'), 1), std::string(768, 'a')));
    qm::UpdateJob job;
    ASSERT_EQ(text(qm::update_check(job, quick())), "ok");
    EXPECT_EQ(text(qmtest::poll_until_done(job)), "The update is not signed by the Quiremark publisher");
    host->route("/quiremark/update.json", Value::object());
    // The same job can be used again because polling the previous error freed the slot.
    ASSERT_EQ(text(qm::update_check(job, quick())), "ok");
    EXPECT_EQ(text(qmtest::poll_until_done(job)), "Invalid update.json file: EOF while parsing a value at line 1 column 0");
    // A path without a folder.
    offer("0.3.21", installer);
    found(job, "0.3.21");
    // The bare name passes the check on the suggested filename, so the download starts; the lack
    // of a folder only shows in the poll.
    ASSERT_EQ(text(qm::update_download(job, "Quiremark-Setup-0.3.21.exe", quick())), "ok");
    EXPECT_EQ(text(qmtest::poll_until_done(job)), "Choose a folder");
}

TEST_F(UpdateJobs, ADownloadWhoseReceiverIsGoneWritesNothing)
{
    // The installer arrives over about two seconds; the interface closes
    // (the slot goes with the application state) meanwhile.
    std::string installer(20000, 'i');
    host->serve("update.json", qmtest::signed_manifest(*key, "0.3.21", installer, "Nieuw: [exec rm -rf /]"));
    host->serve(qm::installer_name("0.3.21"), installer, [] {
        // 20000 bytes in chunks of 1000 make 20 chunks, and at 0.1 s each that is about 2 s,
        // within the 5 s budget of quick().
        Value v = Value::object();
        v.set("chunk", 1000);
        v.set("delay", 0.1);
        return v;
    }());
    qmtest::Scratch target_dir;
    Path target = target_dir.path() / "Quiremark-Setup-0.3.21.exe";
    {
        qm::UpdateJob job;
        found(job, "0.3.21");
        ASSERT_EQ(text(qm::update_download(job, target.string(), quick())), "ok");
        // Roughly a quarter of the body has been sent when the block ends and destroys the job, so
        // the receiver disappears in mid-transfer.
        std::this_thread::sleep_for(500ms);
    }
    // Long enough for the whole body to have arrived and been checked.
    for (int i = 0; i < 40; ++i) {
        // Looking 40 times over four seconds, and not just once at the end, also catches a file
        // that appears and is removed again.
        EXPECT_EQ(target_dir.entries(), std::vector<std::string>{});
        std::this_thread::sleep_for(100ms);
    }
    // Proves that the installer was really requested; without this, a download that never began
    // would pass as well.
    EXPECT_EQ(host->requests().back().find("path")->as_string(), "/quiremark/Quiremark-Setup-0.3.21.exe");
}

TEST_F(UpdateJobs, AJobThatEndsSilentlyAndBadSettings)
{
    qm::UpdateJob job;
    {
        // The receiver moves into the job, and the sender dies at the end of this block without
        // having sent anything, as when a worker ends without an answer.
        auto [sender, receiver] = qm::UpdateChannel::make();
        job.receiver = std::move(receiver);
    }
    // The closed channel is reported as an error and still frees the slot, so the job does not
    // stay busy for good.
    EXPECT_EQ(text(qm::update_poll(job)), "receiving on a closed channel");
    EXPECT_FALSE(qm::update_job_exists(job));

    struct Case {
        const char* name;
        const char* value;
        std::string expected;
    };
    const Case cases[] = {
        {"QUIREMARK_UPDATE_PORT", "0", "QUIREMARK_UPDATE_PORT: expected a port number from 1 to 65535, not \"0\""},
        {"QUIREMARK_UPDATE_HOST", "127.0.0.1:443", "QUIREMARK_UPDATE_HOST: expected a host name or an IPv4 address, not \"127.0.0.1:443\""},
        {"QUIREMARK_UPDATE_CA", "/nonexistent/ca.pem", "QUIREMARK_UPDATE_CA: /nonexistent/ca.pem: No such file or directory (os error 2)"},
        {"QUIREMARK_UPDATE_KEY", "/nonexistent/key.pem", "QUIREMARK_UPDATE_KEY: /nonexistent/key.pem: No such file or directory (os error 2)"},
    };
    offer("0.3.21", "MZ");
    // The release is fetched while the settings are still good, so the loop can show that a
    // refused check leaves it in place.
    found(job, "0.3.21");
    for (const Case& c : cases) {
        // Restores the good settings first, so that each row has exactly one bad variable.
        qmtest::set_update_env(*host, *pki, key->public_pem);
        ::setenv(c.name, c.value, 1);
        // Bad settings are refused by the call itself and not through a later poll, so no job is
        // left in the slot.
        EXPECT_EQ(text(qm::update_check(job, quick())), c.expected) << c.name;
        EXPECT_FALSE(qm::update_job_exists(job));
        // The kept release stays for a download, which reads all but the key.
        EXPECT_TRUE(job.release.has_value());
        // With only the key wrong the download would start and take the release, so that row is
        // left out.
        if (std::string(c.name) != "QUIREMARK_UPDATE_KEY") {
            EXPECT_EQ(text(qm::update_download(job, (folder.path() / "Quiremark-Setup-0.3.21.exe").string(), quick())),
                      c.expected);
        }
    }
}

}  // namespace
