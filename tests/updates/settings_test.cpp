// The update service's settings: what each variable accepts, and that a bad
// value is refused by the variable's name rather than weakening a check.
#include "updates/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/text.h"
#include "support/temp.h"
#include "support/update_server.h"

namespace {

using qm::fs::Path;

// Shows the server as "host:port", with " with CA" added when certificates were loaded, or else
// the error text. One comparison then covers host, port and authority.
std::string outcome(const qm::Result<qm::UpdateServer>& r)
{
    return r.ok() ? r->host + ":" + std::to_string(r->port) + (r->ca_pem.empty() ? "" : " with CA") : r.error().text();
}

// The modulus as openssl prints it, in lower case.
std::string openssl_modulus(const Path& public_pem)
{
    // openssl prints `Modulus=` and capital hexadecimal digits. The part up to the equals sign and
    // the line end are cut off, and the rest is put in lower case to compare with `hex_lower`.
    std::string out = qmtest::run_checked({"openssl", "rsa", "-pubin", "-in", public_pem.string(), "-noout", "-modulus"});
    out = out.substr(out.find('=') + 1);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return qm::lower_ascii(out);
}

class UpdateSettings : public ::testing::Test {
protected:
    // The environment belongs to the whole process, so it is cleared before a test, against values
    // from outside, and after it, so that nothing reaches the next one.
    void SetUp() override { qmtest::clear_update_env(); }
    void TearDown() override { qmtest::clear_update_env(); }
    qmtest::Scratch dir;
};

TEST_F(UpdateSettings, HostAndPort)
{
    // A refusal names the variable and quotes the value as it was given, so the rows only have to
    // add the quoted value.
    const std::string host_error = "QUIREMARK_UPDATE_HOST: expected a host name or an IPv4 address, not ";
    const std::string port_error = "QUIREMARK_UPDATE_PORT: expected a port number from 1 to 65535, not ";
    struct Case {
        const char* host;
        const char* port;
        std::string expected;
    };
    // Ports are tried at both ends: 1 and 65535 pass, 0 and 65536 do not. The port of twenty nines
    // does not fit in 64 bits and must give the same message, not a wrapped number. Host names
    // keep their capitals, and a user name, port or path inside the host is refused instead of
    // being split off.
    const Case cases[] = {
        {"", "", std::string(qm::default_update_host()) + ":443"},
        {"127.0.0.1", "8443", "127.0.0.1:8443"},
        {"updates.example.org", "1", "updates.example.org:1"},
        {"Update-1.Example.ORG", "65535", "Update-1.Example.ORG:65535"},
        {"user@updates.example", "", host_error + "\"user@updates.example\""},
        {"updates.example:8443", "", host_error + "\"updates.example:8443\""},
        {"updates.example/evil", "", host_error + "\"updates.example/evil\""},
        {"updates..example", "", host_error + "\"updates..example\""},
        {"-updates.example", "", host_error + "\"-updates.example\""},
        {"updates.example.", "", host_error + "\"updates.example.\""},
        {"[::1]", "", host_error + "\"[::1]\""},
        {"up dates", "", host_error + "\"up dates\""},
        {"127.0.0.1", "0", port_error + "\"0\""},
        {"127.0.0.1", "65536", port_error + "\"65536\""},
        {"127.0.0.1", "+443", port_error + "\"+443\""},
        {"127.0.0.1", " 443", port_error + "\" 443\""},
        {"127.0.0.1", "-1", port_error + "\"-1\""},
        {"127.0.0.1", "https", port_error + "\"https\""},
        {"127.0.0.1", "99999999999999999999", port_error + "\"99999999999999999999\""},
    };
    // Both variables are set again for each row, so no value is left over from the row before.
    for (const Case& c : cases) {
        ::setenv("QUIREMARK_UPDATE_HOST", c.host, 1);
        ::setenv("QUIREMARK_UPDATE_PORT", c.port, 1);
        EXPECT_EQ(outcome(qm::read_update_server()), c.expected) << c.host << " " << c.port;
    }
    // No build reaches a real server until the publisher names one.
    EXPECT_TRUE(qm::ends_with(qm::default_update_host(), ".invalid"));
}

TEST_F(UpdateSettings, TheAuthorityFileMustHoldCertificates)
{
    qmtest::TestPki pki(dir / "pki");
    qmtest::write_text(dir / "empty.pem", "");
    // A valid PEM file, but with a private key in it: being PEM is not enough, it has to hold a
    // certificate.
    qmtest::write_text(dir / "key.pem", qmtest::read_all(pki.good.key));
    // 4194305 bytes, one more than the 4 MiB allowed.
    qmtest::write_text(dir / "huge.pem", std::string((4 << 20) + 1, '-'));
    ::setenv("QUIREMARK_UPDATE_HOST", "127.0.0.1", 1);
    ::setenv("QUIREMARK_UPDATE_CA", pki.ca.c_str(), 1);
    auto good = qm::read_update_server();
    ASSERT_TRUE(good.ok()) << good.error().text();
    // The setting holds the file's text unchanged.
    EXPECT_EQ(good->ca_pem, qmtest::read_all(pki.ca));
    // `/dev/zero` never ends, so it has to be refused for what it is and not read up to the size
    // limit.
    const std::pair<Path, std::string> bad[] = {
        {dir / "missing.pem", "No such file or directory (os error 2)"},
        {dir / "empty.pem", "no PEM certificate in the file"},
        {dir / "key.pem", "no PEM certificate in the file"},
        {dir / "huge.pem", "larger than 4 MiB"},
        {dir.path(), "Is a directory (os error 21)"},
        {"/dev/zero", "Is a device, not a file"},
    };
    for (const auto& [path, why] : bad) {
        ::setenv("QUIREMARK_UPDATE_CA", path.c_str(), 1);
        EXPECT_EQ(outcome(qm::read_update_server()), "QUIREMARK_UPDATE_CA: " + path.string() + ": " + why);
    }
}

TEST_F(UpdateSettings, OnlyAnRsaPublicKeyOfThePublishersKind)
{
    // The first key is of the accepted kind: 3072 bits with exponent 65537. The next two differ
    // from it in size, and the last has the right size but exponent 3, so each can fail for one
    // reason only.
    auto publisher = qmtest::make_signing_key(dir / "keys", "publisher");
    auto small = qmtest::make_signing_key(dir / "keys", "small", 2048);
    auto large = qmtest::make_signing_key(dir / "keys", "large", 4096);
    auto three = qmtest::make_signing_key(dir / "keys", "three", 3072, "3");
    const Path pkcs1 = dir / "pkcs1.pem", ec = dir / "ec.pem", junk = dir / "junk.pem", pss = dir / "pss.pem";
    // The publisher's own key in the older PKCS#1 form. It must be accepted and give the same
    // modulus.
    qmtest::run_checked({"openssl", "rsa", "-pubin", "-in", publisher.public_pem.string(), "-RSAPublicKey_out", "-out",
                         pkcs1.string()});
    qmtest::run_checked({"openssl", "genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-out",
                         (dir / "ec-private.pem").string()});
    qmtest::run_checked({"openssl", "pkey", "-in", (dir / "ec-private.pem").string(), "-pubout", "-out", ec.string()});
    // Also 3072 bits, but marked as a key for PSS signatures only. It is refused for its
    // algorithm, not its size.
    qmtest::run_checked({"openssl", "genpkey", "-algorithm", "RSA-PSS", "-pkeyopt", "rsa_keygen_bits:3072", "-out",
                         (dir / "pss-private.pem").string()});
    qmtest::run_checked(
        {"openssl", "pkey", "-in", (dir / "pss-private.pem").string(), "-pubout", "-out", pss.string()});
    // The right PEM label around content that is no key, so that reading gets past the label and
    // fails on the content.
    qmtest::write_text(junk, "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n");
    qmtest::write_text(dir / "empty.pem", "");

    struct Case {
        Path path;
        std::string expected;  // "ok" or the reason after the path
    };
    const Case cases[] = {
        {publisher.public_pem, "ok"},
        {pkcs1, "ok"},
        {small.public_pem, "the RSA key has 2048 bits, not 3072"},
        {large.public_pem, "the RSA key has 4096 bits, not 3072"},
        {three.public_pem, "the RSA key's exponent is not 65537"},
        {publisher.private_pem, "expected a PEM \"PUBLIC KEY\", found \"PRIVATE KEY\""},
        {ec, "not an RSA key"},
        {pss, "not an RSA key"},
        {junk, "the public key cannot be read"},
        {dir / "missing.pem", "No such file or directory (os error 2)"},
        {"/dev/null", "Is a device, not a file"},
        {dir / "empty.pem", "not a PEM file"},
    };
    for (const Case& c : cases) {
        ::setenv("QUIREMARK_UPDATE_KEY", c.path.c_str(), 1);
        auto k = qm::read_update_key();
        if (c.expected == "ok") {
            ASSERT_TRUE(k.ok()) << c.path << ": " << k.error().text();
            std::string got(k->modulus.begin(), k->modulus.end());
            // Both accepted files hold the publisher's key, so openssl's modulus for that key is
            // the right answer for either.
            EXPECT_EQ(qm::hex_lower(got), openssl_modulus(publisher.public_pem)) << c.path;
        } else {
            // The message is built from the variable, the path and the reason, in that order.
            EXPECT_EQ(k.ok() ? "ok" : k.error().text(), "QUIREMARK_UPDATE_KEY: " + c.path.string() + ": " + c.expected);
        }
    }
    // Unset or empty: the key built into the program, a 3072-bit modulus.
    for (const char* unset : {static_cast<const char*>(""), static_cast<const char*>(nullptr)}) {
        // A null pointer stands for a variable that is not set at all, since `setenv` cannot
        // express that.
        if (unset)
            ::setenv("QUIREMARK_UPDATE_KEY", unset, 1);
        else
            ::unsetenv("QUIREMARK_UPDATE_KEY");
        auto k = qm::read_update_key();
        ASSERT_TRUE(k.ok());
        EXPECT_EQ(k->modulus, qm::builtin_publisher_key().modulus);
    }
    // With the top bit of the first byte set, the number uses its full length and is not a shorter
    // key padded with zeros.
    EXPECT_GE(qm::builtin_publisher_key().modulus[0], 0x80);
    // Byte 383 is the last of 384, which make 3072 bits. An RSA modulus is the product of two odd
    // primes, so its last bit must be 1.
    EXPECT_EQ(qm::builtin_publisher_key().modulus[383] & 1, 1);
}

}  // namespace
