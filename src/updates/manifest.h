// The signed release manifest "update.json": its envelope and the release it
// describes, the checks that prove it the publisher's, the version rule, the
// check of an installer against it, and the offline check of a downloaded
// release that the command line offers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/files.h"
#include "updates/publisher_key.h"

namespace qm {

// The signed description of one release, as read from the payload.
struct Release {
    uint32_t schema = 0;
    std::string product;
    std::string version;
    std::string sha256;  // 64 hexadecimal digits, as signed (either case)
    uint64_t size = 0;
    std::string notes;

    friend bool operator==(const Release&, const Release&) = default;
};

// The manifest's whole content: the payload text (a Release in JSON) and
// 768 hexadecimal digits of the RSA signature over the payload's bytes.
struct Envelope {
    std::string payload;
    std::string signature;
};

// The most a manifest may hold, here and at the download.
constexpr uint64_t manifest_limit = 16384;
// The largest installer a release may sign.
constexpr uint64_t installer_limit = 134217728;

// "Quiremark-Setup-" + version + ".exe": the installer's name on the server
// and in the folder it is saved to.
std::string installer_name(std::string_view version);

// The bytes of an "update.json" -> the Release they sign, or the first
// failure: "updates.manifest_invalid" above the reader's text for the
// envelope; "updates.signature_invalid" or the hexadecimal reader's text for
// the signature's form; "updates.publisher_unverified" when it does not
// verify with `key`; then, and only then, the payload's reader text, the
// version's failure or "updates.file_invalid".
Result<Release> check_manifest(std::string_view bytes, const PublisherKey& key);

// "major.minor.patch", each part the canonical decimal text of a u32. Parts
// are settled one by one, left to right.
Result<std::array<uint32_t, 3>> parse_version(std::string_view text);

// The installer's bytes must have the signed size and SHA-256; otherwise
// "updates.installer_mismatch". A digest signed in upper case never matches.
Status check_installer(const Release& release, std::string_view bytes);

// The offline check: the manifest file (at most manifest_limit bytes), the
// installer's file name, then the installer's bytes. Writes nothing.
Status verify_release(const fs::Path& manifest, const fs::Path& installer, const PublisherKey& key);

}  // namespace qm
