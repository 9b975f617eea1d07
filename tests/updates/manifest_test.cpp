// The signed release manifest: what proves a release the publisher's, with
// the openssl command line as the publisher's signing tool, and the version
// and installer rules that come after it.
#include "updates/manifest.h"

#include <gtest/gtest.h>


#include "core/digest.h"
#include "core/i18n.h"
#include "core/text.h"
#include "support/temp.h"
#include "support/update_server.h"

namespace {

using namespace std::string_literals;
using qm::fs::Path;
using qmtest::envelope;
using qmtest::release_payload;
using qmtest::sign_hex;
using qmtest::SigningKey;

// Reduces a checked manifest to "ok" or its error text, so that a table can compare both kinds of
// outcome as strings.
std::string outcome(const qm::Result<qm::Release>& r) { return r.ok() ? "ok" : r.error().text(); }
// The same for `check_installer`, which returns no value on success.
std::string outcome(const qm::Status& r) { return r.ok() ? "ok" : r.error().text(); }

// Reads the key through the program's own PEM reader, so the signatures are checked with a key
// loaded the way the program loads one.
qm::PublisherKey key_of(const SigningKey& k)
{
    return qm::publisher_key_from_pem(qmtest::read_all(k.public_pem)).value();
}

// The keys are made once for the whole file: a 3072-bit key pair takes
// openssl a moment.
class Manifest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The key files are written into this folder, so it must exist before the keys and is
        // deleted after them.
        dir = new qmtest::Scratch;
        publisher = new SigningKey(qmtest::make_signing_key(dir->path(), "publisher"));
        // Made in the same way as the publisher's key and different only in its numbers, so a
        // refusal can only come from the signature not matching.
        stranger = new SigningKey(qmtest::make_signing_key(dir->path(), "stranger"));
    }
    static void TearDownTestSuite()
    {
        delete publisher;
        delete stranger;
        delete dir;
    }
    // The expected error texts are the English ones.
    void SetUp() override { qm::set_language("en"); }

    static qm::PublisherKey key() { return key_of(*publisher); }
    // Signs whatever payload it is given. A payload with bad content then passes the signature
    // check and reaches the rules for the release itself.
    static std::string signed_envelope(const std::string& payload) { return envelope(payload, sign_hex(*publisher, payload)); }

    static inline qmtest::Scratch* dir = nullptr;
    static inline SigningKey* publisher = nullptr;
    static inline SigningKey* stranger = nullptr;
};

// These constants are built from one another in this order: the digest needs the installer's
// bytes, and the genuine payload needs the digest and the size, which is 36.
const std::string installer = "MZ installer bytes of release 0.3.21";
const std::string digest = qm::sha256_hex(installer);
const std::string genuine = release_payload("0.3.21", digest, installer.size());

// The member as it stands in the genuine payload, `"size":36`, for rows that swap in another size.
const std::string size_member = "\"size\":" + std::to_string(installer.size());

std::string upper(std::string s)
{
    // The cast to unsigned char is needed because `toupper` is undefined for negative values,
    // which a plain char may hold.
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Replaces the first `from` in `text` by `to`.
std::string with(std::string text, const std::string& from, const std::string& to)
{
    // A text that is not found fails the test. Otherwise the row would go on with an unchanged
    // manifest and check nothing of what its name says.
    auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The checks run in a fixed order, and the expected text shows which one stopped a manifest: first
// the JSON form of the envelope, then the length and characters of the signature, then its
// hexadecimal digits, and last the signature itself against the publisher's key.
TEST_F(Manifest, OnlyTheSignedPayloadOfAWellFormedEnvelopeIsTrusted)
{
    // A 3072-bit signature is 384 bytes, or 768 hexadecimal digits. The rows of 767 and 769
    // characters lie on either side of that.
    const std::string sig = sign_hex(*publisher, genuine);
    // Errors in the envelope's JSON carry this prefix; errors in the signed payload, in the next
    // test, do not.
    const std::string invalid = "Invalid update.json file: ";
    struct Case {
        std::string name;
        std::string manifest;
        std::string expected;
    };
    const Case cases[] = {
        {"genuine", envelope(genuine, sig), "ok"},
        {"blanks between the members",
         "{ \"payload\" :\t" + qm::json::write(qm::json::Value(genuine)) + " ,\r\n \"signature\" : \"" + sig + "\" }\n",
         "ok"},
        {"members in the other order", "{\"signature\":\"" + sig + "\",\"payload\":" +
                                           qm::json::write(qm::json::Value(genuine)) + "}",
         "ok"},
        {"payload re-escaped to the same text",
         with(envelope(genuine, sig), "Quiremark", "\\u0051uir\\u0065mark"), "ok"},
        {"signature in upper case", envelope(genuine, upper(sig)), "ok"},
        {"payload changed after signing", envelope(with(genuine, "0.3.21", "0.3.22"), sig),
         "The update is not signed by the Quiremark publisher"},
        {"payload re-escaped to another text", with(envelope(genuine, sig), "beter", "bet\\u0065r\\n"),
         "The update is not signed by the Quiremark publisher"},
        {"a blank added inside the payload", envelope(with(genuine, "\"size\":", "\"size\": "), sig),
         "The update is not signed by the Quiremark publisher"},
        {"signed by another key", envelope(genuine, sign_hex(*stranger, genuine)),
         "The update is not signed by the Quiremark publisher"},
        {"PSS padding", envelope(genuine, sign_hex(*publisher, genuine, "pss-sha256")),
         "The update is not signed by the Quiremark publisher"},
        {"SHA-1 digest", envelope(genuine, sign_hex(*publisher, genuine, "pkcs1-sha1")),
         "The update is not signed by the Quiremark publisher"},
        {"zero signature", envelope(genuine, std::string(768, '0')),
         "The update is not signed by the Quiremark publisher"},
        {"767 characters", envelope(genuine, sig.substr(1)), "Invalid signature"},
        {"769 characters", envelope(genuine, sig + "0"), "Invalid signature"},
        {"768 characters, one not ASCII", envelope(genuine, sig.substr(0, 767) + "\xC3\xA9"), "Invalid signature"},
        {"768 bytes, one letter not ASCII", envelope(genuine, sig.substr(0, 766) + "\xC3\xA9"), "Invalid signature"},
        {"768 ASCII, a letter beyond f", envelope(genuine, "g" + sig.substr(1)), "invalid digit found in string"},
        {"768 ASCII, a sign", envelope(genuine, "+" + sig.substr(1)), "invalid digit found in string"},
        {"an extra member first", "{\"x\":1," + envelope(genuine, sig).substr(1),
         invalid + "unknown field `x`, expected `payload` or `signature` at line 1 column 4"},
        {"an extra member, blanks before its colon", "{\n  \"mirror\"\n  : \"\"," + envelope(genuine, sig).substr(1),
         invalid + "unknown field `mirror`, expected `payload` or `signature` at line 3 column 2"},
        {"an extra member last", with(envelope(genuine, sig), "\"signature\":", "\"sig\":1,\"signature\":"),
         invalid + "unknown field `sig`, expected `payload` or `signature` at line 1 column " +
             std::to_string(envelope(genuine, sig).find("\"signature\"") + 5)},
        {"payload twice", "{\"payload\":\"\"," + envelope(genuine, sig).substr(1),
         invalid + "duplicate field `payload` at line 1 column 23"},
        {"no signature", "{\"payload\":\"x\"}", invalid + "missing field `signature` at line 1 column 15"},
        {"no payload", "{\"signature\":\"" + sig + "\"}", invalid + "missing field `payload` at line 1 column 784"},
        {"payload a number", "{\"payload\":5,\"signature\":\"" + sig + "\"}",
         invalid + "invalid type: integer `5`, expected a string at line 1 column 12"},
        {"an array", "[\"x\"]", invalid + "invalid type: sequence, expected struct Envelope at line 1 column 1"},
        {"text after the object", envelope(genuine, sig) + "x",
         invalid + "trailing characters at line 1 column " + std::to_string(envelope(genuine, sig).size() + 1)},
        {"empty", "", invalid + "EOF while parsing a value at line 1 column 0"},
    };
    // The manifests are passed as they stand, since the rows bring their own signatures, good or
    // bad.
    for (const Case& c : cases)
        EXPECT_EQ(outcome(qm::check_manifest(c.manifest, key())), c.expected) << c.name;
}

// Here the signature is always right, so the outcome depends on the payload alone. Its JSON is
// read strictly first, then the version is checked, and then the remaining rules, which share the
// text "Unusable update file".
TEST_F(Manifest, TheSignedReleaseIsReadStrictlyAndChecked)
{
    // The payload up to the version and after it, so that a row only has to write the version
    // member between the two.
    const std::string quiremark = "{\"schema\":1,\"product\":\"Quiremark\",";
    const std::string rest = ",\"sha256\":\"" + digest + "\",\"size\":36,\"notes\":\"\"}";
    struct Case {
        std::string name;
        std::string payload;
        std::string expected;
    };
    // The limits are tried on both sides: a size of 134217728 (128 MiB) passes and one more does
    // not. Notes are measured in bytes: 4095 letters and a two-byte é are 4096 characters but 4097
    // bytes, and are refused. Columns are worked out from the genuine text; leaving out the notes,
    // for example, removes 39 characters.
    const Case cases[] = {
        {"genuine", genuine, "ok"},
        {"members in another order",
         "{\"notes\":\"n\",\"size\":36,\"sha256\":\"" + digest +
             "\",\"version\":\"0.3.21\",\"product\":\"Quiremark\",\"schema\":1}",
         "ok"},
        {"an extra member", with(genuine, "\"notes\"", "\"channel\":\"beta\",\"notes\""),
         "unknown field `channel`, expected one of `schema`, `product`, `version`, `sha256`, `size`, `notes` at "
         "line 1 column " +
             std::to_string(genuine.find("\"notes\"") + 9)},
        {"a member twice", "{\"schema\":1,\"schema\":1}", "duplicate field `schema` at line 1 column 20"},
        {"no notes", with(genuine, ",\"notes\":\"Nieuw in deze versie: beter.\"", ""),
         "missing field `notes` at line 1 column " + std::to_string(genuine.size() - 39)},
        {"a JSON string", "\"x\"", "invalid type: string \"x\", expected struct Release at line 1 column 3"},
        {"schema as text", with(genuine, "\"schema\":1", "\"schema\":\"1\""),
         "invalid type: string \"1\", expected u32 at line 1 column 13"},
        {"negative size", with(genuine, size_member, "\"size\":-1"),
         "invalid value: integer `-1`, expected u64 at line 1 column " +
             std::to_string(genuine.find("\"size\":") + 9)},
        {"schema 2", with(genuine, "\"schema\":1", "\"schema\":2"), "Unusable update file"},
        {"product in lower case", with(genuine, "\"Quiremark\"", "\"quiremark\""), "Unusable update file"},
        {"size 0", with(genuine, size_member, "\"size\":0"), "Unusable update file"},
        {"size 134217729", with(genuine, size_member, "\"size\":134217729"), "Unusable update file"},
        {"size 134217728", with(genuine, size_member, "\"size\":134217728"), "ok"},
        {"digest of 63", with(genuine, digest, digest.substr(1)), "Unusable update file"},
        {"digest of 65", with(genuine, digest, digest + "a"), "Unusable update file"},
        {"digest not hexadecimal", with(genuine, digest, "z" + digest.substr(1)), "Unusable update file"},
        {"digest in upper case", with(genuine, digest, upper(digest)), "ok"},
        {"notes of 4096 bytes", release_payload("0.3.21", digest, 36, std::string(4094, 'n') + "\xC3\xA9"), "ok"},
        {"notes of 4097 bytes", release_payload("0.3.21", digest, 36, std::string(4095, 'n') + "\xC3\xA9"),
         "Unusable update file"},
        {"version 1.2", quiremark + "\"version\":\"1.2\"" + rest, "Incomplete version number"},
        {"version 01.x.3", quiremark + "\"version\":\"01.x.3\"" + rest, "Invalid version number"},
        {"version x", quiremark + "\"version\":\"x\"" + rest, "invalid digit found in string"},
        // The version is checked before the other rules.
        {"version and schema wrong", "{\"schema\":7,\"product\":\"Quiremark\",\"version\":\"1..2\"" + rest,
         "cannot parse integer from empty string"},
    };
    // Each payload is signed anew, or the changed ones would stop at the signature.
    for (const Case& c : cases)
        EXPECT_EQ(outcome(qm::check_manifest(signed_envelope(c.payload), key())), c.expected) << c.name;
    auto r = qm::check_manifest(signed_envelope(genuine), key());
    ASSERT_TRUE(r.ok());
    // Compares the whole release, so that a member read into the wrong field would show. The notes
    // are the ones `release_payload` puts in by itself.
    EXPECT_EQ(*r, (qm::Release{1, "Quiremark", "0.3.21", digest, installer.size(), "Nieuw in deze versie: beter."}));
}

// The parts are judged from left to right and the first bad one decides. `01.x.3` fails on its
// leading zero before the x is seen, and `1.x` fails on the x before the missing third part is
// noticed.
TEST(ReleaseVersion, PartsAreSettledOneByOne)
{
    // These tests have no fixture, so they choose the language of the messages themselves.
    qm::set_language("en");
    struct Case {
        const char* text;
        const char* expected;
    };
    // 4294967295 is the largest 32-bit value, and one more is too large. `+1` can be read as a
    // number but is not how that number is written, so it is an invalid version, while a lone `+`
    // is an invalid digit. In `1.2.3.` the empty fourth part is already one part too many.
    const Case cases[] = {
        {"0.3.21", "0.3.21"},
        {"0.0.0", "0.0.0"},
        {"4294967295.0.1", "4294967295.0.1"},
        {"1.2", "Incomplete version number"},
        {"1", "Incomplete version number"},
        {"1.02.3", "Invalid version number"},
        {"01.x.3", "Invalid version number"},
        {"+1.2.3", "Invalid version number"},
        {"1.2.+3", "Invalid version number"},
        {"1.2.3.4", "Invalid version number"},
        {"1.2.3.", "Invalid version number"},
        {"1..3", "cannot parse integer from empty string"},
        {"", "cannot parse integer from empty string"},
        {".1.2", "cannot parse integer from empty string"},
        {"x", "invalid digit found in string"},
        {"1.2.x", "invalid digit found in string"},
        {"-1.2.3", "invalid digit found in string"},
        {"1.+.3", "invalid digit found in string"},
        {"1.2.3a", "invalid digit found in string"},
        {" 1.2.3", "invalid digit found in string"},
        {"4294967296.0.0", "number too large to fit in target type"},
        {"1.x", "invalid digit found in string"},
    };
    for (const Case& c : cases) {
        auto r = qm::parse_version(c.text);
        // The text is rebuilt from the numbers, so a part that was read wrongly or put in the
        // wrong place would show.
        std::string got = r.ok() ? std::to_string((*r)[0]) + "." + std::to_string((*r)[1]) + "." +
                                       std::to_string((*r)[2])
                                 : r.error().text();
        EXPECT_EQ(got, c.expected) << c.text;
    }
}

TEST(ReleaseInstaller, SizeAndDigestMustBeTheSigned)
{
    qm::set_language("en");
    // The `s` suffix keeps the zero byte and what follows it; as a plain literal the string would
    // end after three bytes.
    const std::string bytes = "MZ\x90\0installer"s;
    qm::Release r{1, "Quiremark", "0.3.21", qm::sha256_hex(bytes), bytes.size(), ""};
    qm::Release capital = r;
    // The right digest in capitals. It does not match even the right bytes here, although
    // `check_manifest` accepts a digest written in capitals.
    capital.sha256 = upper(r.sha256);
    const std::string mismatch = "The installer does not match the signed file; nothing was saved";
    EXPECT_EQ(outcome(qm::check_installer(r, bytes)), "ok");
    // One byte short, then one byte too many: both the size and the digest differ.
    EXPECT_EQ(outcome(qm::check_installer(r, bytes.substr(0, bytes.size() - 1))), mismatch);
    EXPECT_EQ(outcome(qm::check_installer(r, bytes + "x")), mismatch);
    // The same length with one byte changed, so only the digest can tell the difference.
    EXPECT_EQ(outcome(qm::check_installer(r, "MZ\x91\0installer"s)), mismatch);
    EXPECT_EQ(outcome(qm::check_installer(capital, bytes)), mismatch);
    EXPECT_EQ(qm::installer_name("0.3.21"), "Quiremark-Setup-0.3.21.exe");
}

}  // namespace
