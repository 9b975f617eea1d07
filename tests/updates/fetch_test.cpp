// The update download against a local HTTPS server of the test's own: the
// status, size and time rules, the transport's failures, and what the
// request carries (and does not).
#include "updates/fetch.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>

#include "core/i18n.h"
#include "support/temp.h"
#include "support/update_server.h"

namespace {

using namespace std::chrono_literals;
using qm::json::Value;
using qmtest::UpdateHost;

// Builds a JSON object from name and value pairs. The tests use it both for a complete answer
// given to `host.route` and for the extra options given to `host.serve`, such as a status or a
// delay.
Value route(std::initializer_list<std::pair<const char*, Value>> members)
{
    Value v = Value::object();
    for (const auto& [k, m] : members)
        v.set(k, m);
    return v;
}

// Flattens a result into one string, so that a table row can expect either a size or an error
// text. `{"payload":""}` gives "ok 14 bytes"; the content itself is not compared.
std::string outcome(const qm::Result<std::string>& r)
{
    return r.ok() ? "ok " + std::to_string(r->size()) + " bytes" : r.error().text();
}

// The certificates are made once for the suite and shared through static pointers; each test
// starts hosts of its own with them.
class Fetch : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qm::https::global_init();
        dir = new qmtest::Scratch;
        // The certificates live inside the scratch folder, so the folder is made first and deleted
        // last.
        pki = new qmtest::TestPki(dir->path() / "pki");
        // libcurl sends even 127.0.0.1 to a configured proxy.
        ::setenv("no_proxy", "127.0.0.1", 1);
        ::setenv("NO_PROXY", "127.0.0.1", 1);
    }
    static void TearDownTestSuite()
    {
        delete pki;
        delete dir;
    }
    // The expected error texts are the English ones.
    void SetUp() override { qm::set_language("en"); }

    static std::string ca_text() { return qmtest::read_all(pki->ca); }
    // Where a host listens, together with the test's own authority. The certificate therefore has
    // to be valid for 127.0.0.1.
    static qm::UpdateServer server_for(const UpdateHost& host) { return {"127.0.0.1", host.port(), ca_text()}; }

    static inline qmtest::Scratch* dir = nullptr;
    static inline qmtest::TestPki* pki = nullptr;
};

// Short time rules, so that the slow cases take seconds, not minutes.
qm::FetchLimits quick()
{
    qm::FetchLimits l;
    l.timeouts.connect = 1500ms;
    l.timeouts.low_speed = 2s;
    l.budget = 1s;
    return l;
}

TEST_F(Fetch, StatusSizeAndBudgetRules)
{
    UpdateHost host(pki->good, dir->path() / "host");
    // Exactly the limit used in the table. 16384 bytes pass and 16385 fail, while the same longer
    // file passes with a limit of 16385: the limit itself is still allowed.
    const std::string kib16(16384, 'j');
    host.serve("update.json", "{\"payload\":\"\"}");
    host.serve("exact.json", kib16);
    host.serve("over.json", kib16 + "j");
    host.serve("empty", "");
    // The target exists, so a client that followed the redirect would report "ok 14 bytes" and not
    // HTTP 302.
    host.route("/quiremark/moved", route({{"status", 302}, {"headers", Value::array({Value::array({"Location", "/quiremark/update.json"})})}}));
    host.serve("not-modified", "", route({{"status", 304}}));
    // A refused status wins over a body that never comes.
    host.serve("gone-but-long", "short", route({{"status", 404}, {"length", 100000000}}));
    // None of the 1000 bytes is sent, yet the expected error is the status and not a broken
    // transfer.
    host.serve("gone-empty", std::string(1000, 'g'), route({{"status", 404}, {"send", 0}}));
    // 200 pieces at 0.2 s each would take about 40 s. The answer must be the HTTP 500, not the
    // budget's message.
    host.serve("error-trickle", std::string(2000, 'e'), route({{"status", 500}, {"chunk", 10}, {"delay", 0.2}}));
    // Steady but slow: 40 bytes every 150 ms for about 6 seconds.
    host.serve("trickle", std::string(1600, 't'), route({{"chunk", 40}, {"delay", 0.15}}));
    // 10 of 1000 bytes arrive before the connection ends, hence the "990 bytes remaining" in the
    // expected text.
    host.serve("cut", std::string(1000, 'c'), route({{"send", 10}}));
    host.serve("silent", "", route({{"silent", 10}}));

    struct Case {
        const char* name;
        uint64_t limit;
        std::string expected;
    };
    // `gone-but-long` announces far more than its limit allows, and still the 404 is reported
    // rather than the size. `missing` is never served, so its 404 is the host's own answer.
    const Case cases[] = {
        {"update.json", 16384, "ok 14 bytes"},
        {"exact.json", 16384, "ok 16384 bytes"},
        {"over.json", 16384, "Download larger than expected"},
        {"over.json", 16385, "ok 16385 bytes"},
        {"empty", 16384, "ok 0 bytes"},
        {"missing", 16384, "The update server returned HTTP 404"},
        {"moved", 16384, "The update server returned HTTP 302"},
        {"not-modified", 16384, "The update server returned HTTP 304"},
        {"gone-but-long", 16384, "The update server returned HTTP 404"},
        {"gone-empty", 16384, "The update server returned HTTP 404"},
        {"error-trickle", 16384, "The update server returned HTTP 500"},
        {"trickle", 16384, "The download is taking too long"},
        {"cut", 16384, "transfer closed with 990 bytes remaining to read (curl error 18)"},
    };
    // `update.json` is fetched by one row only; the request count at the end of this test depends
    // on that.
    for (const Case& c : cases)
        EXPECT_EQ(outcome(qm::fetch_update_file(server_for(host), c.name, c.limit, quick())), c.expected) << c.name;

    // A server that reads the request and never answers: the wait for the
    // headers is bounded by the low-speed rule.
    auto start = std::chrono::steady_clock::now();
    // Kept out of the table because its time is measured and its text is matched by a pattern.
    auto silent = qm::fetch_update_file(server_for(host), "silent", 16384, quick());
    auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(silent.ok());
    // libcurl puts the speed and the seconds of the rule into the middle of this message, so only
    // its start and the code are fixed.
    EXPECT_TRUE(std::regex_match(silent.error().text(), std::regex("Operation too slow\\..* \\(curl error 28\\)")))
        << silent.error().text();
    // The low-speed rule of `quick()` is 2 s; the rest is slack for a busy machine.
    EXPECT_LT(waited, 6s);

    // The redirect was not followed.
    int update_json = 0;
    for (const Value& r : host.requests())
        update_json += r.find("path")->as_string() == "/quiremark/update.json";
    // The one request is the direct fetch from the table. A second one would have come from the
    // `moved` row.
    EXPECT_EQ(update_json, 1);
}

TEST_F(Fetch, TheBudgetIsCheckedBeforeTheFirstPieceToo)
{
    UpdateHost host(pki->good, dir->path() / "host");
    host.serve("update.json", "{}");
    // A clock that has run two minutes between the status and the body.
    auto clock_calls = std::make_shared<int>(0);
    // The default limits, not `quick()`. The two halves of the test put the edge of the default
    // budget between 119.999 s, which passes, and 120 s, which does not.
    qm::FetchLimits limits;
    // The first reading gives the base time and later ones give 120 s more. The counter is held by
    // a shared pointer, so copies of the function count together and the test can set it back.
    limits.now = [clock_calls] {
        auto base = std::chrono::steady_clock::time_point{} + 1000s;
        return (*clock_calls)++ == 0 ? base : base + 120s;
    };
    EXPECT_EQ(outcome(qm::fetch_update_file(server_for(host), "update.json", 16384, limits)),
              "The download is taking too long");
    // 119 whole seconds are still within the budget.
    *clock_calls = 0;
    // The counter had to be set back first: otherwise each reading would be the late one and no
    // time would seem to pass.
    limits.now = [clock_calls] {
        auto base = std::chrono::steady_clock::time_point{} + 1000s;
        return (*clock_calls)++ == 0 ? base : base + 119999ms;
    };
    EXPECT_EQ(outcome(qm::fetch_update_file(server_for(host), "update.json", 16384, limits)), "ok 2 bytes");
}

TEST_F(Fetch, ThePeerMustProveItsNameToTheGivenAuthority)
{
    // One server has a certificate from an authority the client was not given, the other a
    // certificate for another name. Each must fail for its own reason.
    UpdateHost stranger(pki->unknown_issuer, dir->path() / "stranger");
    UpdateHost elsewhere(pki->wrong_name, dir->path() / "elsewhere");
    stranger.serve("update.json", "{}");
    elsewhere.serve("update.json", "{}");
    auto a = qm::fetch_update_file(server_for(stranger), "update.json", 16384, quick());
    auto b = qm::fetch_update_file(server_for(elsewhere), "update.json", 16384, quick());
    EXPECT_EQ(outcome(a), "SSL certificate problem: unable to get local issuer certificate (curl error 60)");
    ASSERT_FALSE(b.ok());
    // The wording of a name mismatch depends on the libcurl and TLS library in use, so only the
    // address and the code are checked.
    EXPECT_TRUE(std::regex_match(b.error().text(), std::regex(".*127\\.0\\.0\\.1.* \\(curl error 60\\)")))
        << b.error().text();
    // Neither server read a request.
    EXPECT_TRUE(stranger.requests().empty());
    // Verification fails during the TLS handshake, before any HTTP is sent.
    EXPECT_TRUE(elsewhere.requests().empty());

    // The system's store does not know the test's authority either.
    UpdateHost host(pki->good, dir->path() / "host");
    host.serve("update.json", "{}");
    auto system = qm::fetch_update_file({"127.0.0.1", host.port(), ""}, "update.json", 16384, quick());
    EXPECT_EQ(outcome(system), "SSL certificate problem: unable to get local issuer certificate (curl error 60)");
    // The same host works once its authority is given, which shows that the refusal above was
    // about trust and not about the server.
    EXPECT_EQ(outcome(qm::fetch_update_file(server_for(host), "update.json", 16384, quick())), "ok 2 bytes");
}

TEST_F(Fetch, ANonAnsweringPortAndAClosedOne)
{
    // A socket that listens but never accepts: the kernel completes the TCP
    // handshake, TLS never starts.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, so the kernel picks a free one at `bind`; `getsockname` then tells
    // which.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(s, 4), 0);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    uint16_t port = ntohs(a.sin_port);
    auto start = std::chrono::steady_clock::now();
    auto r = qm::fetch_update_file({"127.0.0.1", port, ca_text()}, "update.json", 16384, quick());
    // libcurl's connect time includes the TLS handshake, so the 1.5 s connect rule ends this wait,
    // well within 5 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    ASSERT_FALSE(r.ok());
    // Accepts "timed out" as well as "timeout".
    EXPECT_TRUE(std::regex_match(r.error().text(), std::regex(".*timed? ?out.* \\(curl error 28\\)")))
        << r.error().text();
    ::close(s);
    // Nothing listens on the port any more, so the connection is refused at once: code 7 instead
    // of 28.
    auto closed = qm::fetch_update_file({"127.0.0.1", port, ca_text()}, "update.json", 16384, quick());
    ASSERT_FALSE(closed.ok());
    EXPECT_TRUE(std::regex_match(closed.error().text(), std::regex(".* \\(curl error 7\\)"))) << closed.error().text();
}

TEST_F(Fetch, TheRequestCarriesNoCookieCredentialOrEncoding)
{
    UpdateHost host(pki->good, dir->path() / "host");
    host.serve("update.json", "{}",
               route({{"headers", Value::array({Value::array({"Set-Cookie", "session=1; Path=/"})})}}));
    // A .netrc entry for the host must not turn into credentials.
    qm::fs::Path home = dir->path() / "home";
    qm::fs::create_directories(home).value();
    qmtest::write_text(home / ".netrc", "machine 127.0.0.1 login teacher password secret\n");
    ::chmod((home / ".netrc").c_str(), 0600);
    ::setenv("HOME", home.c_str(), 1);
    // Two fetches, because a cookie set by the first answer could only show up in the second
    // request.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(outcome(qm::fetch_update_file(server_for(host), "update.json", 16384, quick())), "ok 2 bytes");
    auto requests = host.requests();
    ASSERT_EQ(requests.size(), 2u);
    for (const Value& r : requests) {
        EXPECT_EQ(r.find("method")->as_string(), "GET");
        EXPECT_EQ(r.find("path")->as_string(), "/quiremark/update.json");
        // The whole list of values is compared, so a header sent twice would fail as well.
        EXPECT_EQ(UpdateHost::header(r, "User-Agent"), std::vector<std::string>{"Quiremark"});
        EXPECT_TRUE(UpdateHost::header(r, "Cookie").empty());
        EXPECT_TRUE(UpdateHost::header(r, "Authorization").empty());
        EXPECT_TRUE(UpdateHost::header(r, "Accept-Encoding").empty());
        EXPECT_EQ(UpdateHost::header(r, "Host"), std::vector<std::string>{"127.0.0.1:" + std::to_string(host.port())});
    }
}

}  // namespace
