// `--verify-release` as a teacher or a script runs it on a downloaded
// release: silent with exit code 0, or the reason on standard error with
// exit code 1. The publisher here is a key made by the test.
#include <gtest/gtest.h>

#include "core/digest.h"
#include "core/i18n.h"
#include "support/process.h"
#include "support/temp.h"
#include "support/update_server.h"

namespace {

using qm::fs::Path;
using qmtest::envelope;
using qmtest::release_payload;
using qmtest::run_program;
using qmtest::sign_hex;

// LC_ALL, LC_MESSAGES and LANGUAGE outrank LANG, so they are emptied to get British English
// messages on a machine with another locale. with_key appends a second QUIREMARK_UPDATE_KEY entry
// after the one here, and the genuine case passes only if the later entry takes effect.
const std::vector<std::string> english = {"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=en_GB.UTF-8",
                                          "QUIREMARK_UPDATE_KEY="};

std::vector<std::string> with_key(const Path& key)
{
    // A copy, so the key given to one run does not reach the runs that use the plain list.
    auto env = english;
    env.push_back("QUIREMARK_UPDATE_KEY=" + key.string());
    return env;
}

TEST(VerifyRelease, AGenuineReleaseAndEveryWayOneIsNot)
{
    qmtest::Scratch dir;
    auto publisher = qmtest::make_signing_key(dir / "keys", "publisher");
    auto stranger = qmtest::make_signing_key(dir / "keys", "stranger");
    auto small = qmtest::make_signing_key(dir / "keys", "small", 2048);
    // The space after \x90 matters: a hex escape takes in the hex digits that follow it, and the
    // space ends it.
    const std::string installer = "MZ\x90 the installer of 0.3.21, as the publisher built it";
    const std::string digest = qm::sha256_hex(installer);
    const std::string payload = release_payload("0.3.21", digest, installer.size());
    const std::string sig = sign_hex(publisher, payload);

    const Path exe = dir / "Quiremark-Setup-0.3.21.exe";
    qmtest::write_text(exe, installer);
    const Path short_exe_dir = dir / "short";
    qm::fs::create_directories(short_exe_dir).value();
    // The shortened copy keeps the right file name in a folder of its own. The name check
    // therefore passes and the content is what gets refused.
    qmtest::write_text(short_exe_dir / "Quiremark-Setup-0.3.21.exe", installer.substr(0, installer.size() - 1));
    // The counter n lives in the lambda, hence mutable. Successive calls write update-1.json,
    // update-2.json and so on, so the manifests of all cases exist side by side when the loop
    // runs.
    auto manifest = [&, n = 0](const std::string& content) mutable {
        Path p = dir / ("update-" + std::to_string(++n) + ".json");
        qmtest::write_text(p, content);
        return p.string();
    };
    // Signs the given payload correctly with the publisher's key. Where such a case is refused,
    // the reason lies in the payload's content and not in the signature.
    auto signed_payload = [&](const std::string& p) { return manifest(envelope(p, sign_hex(publisher, p))); };
    std::string upper = digest;
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF.
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    const std::string unsigned_text = "The update is not signed by the Quiremark publisher\n";
    const std::string mismatch = "The installer does not match the signed file; nothing was saved\n";
    struct Case {
        std::string name;
        std::string manifest;
        std::string installer;
        std::string err;  // empty: exit 0
    };
    const std::string genuine = manifest(envelope(payload, sig));
    std::string escaped = envelope(payload, sig);
    escaped.replace(escaped.find("Quiremark"), 9, "\\u0051uiremark");
    std::string changed = payload;
    changed.replace(changed.find("0.3.21"), 6, "0.3.29");
    // A signature by a 3072-bit key has 384 bytes, or 768 hex digits, so substr(1) leaves 767. The
    // 16385-byte manifest is a genuine one padded with trailing spaces to one byte over the limit,
    // so only its size can be wrong.
    const Case cases[] = {
        {"genuine", genuine, exe.string(), ""},
        {"re-escaped to the same text", manifest(escaped), exe.string(), ""},
        {"payload changed after signing", manifest(envelope(changed, sig)), exe.string(), unsigned_text},
        {"767-character signature", manifest(envelope(payload, sig.substr(1))), exe.string(), "Invalid signature\n"},
        {"another key", manifest(envelope(payload, sign_hex(stranger, payload))), exe.string(), unsigned_text},
        {"an extra member", manifest("{\"x\":1," + envelope(payload, sig).substr(1)), exe.string(),
         "Invalid update.json file: unknown field `x`, expected `payload` or `signature` at line 1 column 4\n"},
        {"size 0", signed_payload(release_payload("0.3.21", digest, 0)), exe.string(), "Unusable update file\n"},
        {"an installer one byte short", genuine, (short_exe_dir / "Quiremark-Setup-0.3.21.exe").string(), mismatch},
        {"an upper-case digest", signed_payload(release_payload("0.3.21", upper, installer.size())), exe.string(),
         mismatch},
        {"a lower-case name that does not exist", genuine, (dir / "quiremark-setup-0.3.21.exe").string(),
         "Incorrect filename\n"},
        {"another version's name", genuine, (dir / "Quiremark-Setup-0.3.2.exe").string(), "Incorrect filename\n"},
        {"a folder path", genuine, dir.path().string() + "/", "Incorrect filename\n"},
        {"/dev/zero as manifest", "/dev/zero", exe.string(), "/dev/zero: Is a device, not a file\n"},
        {"a manifest of 16385 bytes", manifest(envelope(payload, sig) + std::string(16385 - envelope(payload, sig).size(), ' ')),
         exe.string(), "Invalid update.json file: larger than 16384 bytes\n"},
        {"no manifest", (dir / "missing.json").string(), exe.string(), "No such file or directory (os error 2)\n"},
        {"no installer", genuine, (dir / "gone" / "Quiremark-Setup-0.3.21.exe").string(),
         "No such file or directory (os error 2)\n"},
    };
    // Taken after the last test file is written; a file that a run adds to or removes from the
    // folder then shows in the comparison at the end.
    const auto before = dir.entries();
    for (const Case& c : cases) {
        // Both spellings must give the same English text: the language follows the environment and
        // not the spelling of the option.
        for (const char* option : {"--verify-release", "--controleer-release"}) {
            auto o = run_program({option, c.manifest, c.installer}, with_key(publisher.public_pem));
            EXPECT_EQ(o.exit_code, c.err.empty() ? 0 : 1) << c.name;
            EXPECT_EQ(o.out, "") << c.name;
            EXPECT_EQ(o.err, c.err) << c.name << " " << option;
        }
    }

    // Without the setting only the publisher's own key counts.
    auto o = run_program({"--verify-release", genuine, exe.string()}, english);
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_EQ(o.err, unsigned_text);
    // In the teacher's language.
    auto nl = run_program({"--controleer-release", genuine, exe.string()},
                          {"LANGUAGE=", "LC_ALL=", "LC_MESSAGES=", "LANG=nl_NL.UTF-8", "QUIREMARK_UPDATE_KEY="});
    EXPECT_EQ(nl.err, std::string(qm::translate_in("updates.publisher_unverified", qm::Language::Dutch)) + "\n");
    // A key that is not of the publisher's kind is refused by name.
    auto bad = run_program({"--verify-release", genuine, exe.string()}, with_key(small.public_pem));
    EXPECT_EQ(bad.exit_code, 1);
    EXPECT_EQ(bad.err, "QUIREMARK_UPDATE_KEY: " + small.public_pem.string() + ": the RSA key has 2048 bits, not 3072\n");
    // The checks changed nothing.
    EXPECT_EQ(dir.entries(), before);
    EXPECT_EQ(dir.entries("short"), std::vector<std::string>{"Quiremark-Setup-0.3.21.exe"});
}

}  // namespace
