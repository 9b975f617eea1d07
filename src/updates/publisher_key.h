// The keys the update service trusts: the publisher's RSA public key built
// into the program, or a key of the same kind named by a setting, and the
// check of a signature made with its private half.
#pragma once

#include <array>
#include <string_view>

#include "core/error.h"

namespace qm {

// An RSA public key with a 3072-bit modulus and the exponent 65537: only
// the 384 modulus bytes vary (most significant first).
struct PublisherKey {
    std::array<unsigned char, 384> modulus{};
};

// The publisher's own key, a constant of the build. Its private half never
// enters the repository, the build or a test.
const PublisherKey& builtin_publisher_key();

// A PEM public key ("PUBLIC KEY" or "RSA PUBLIC KEY") that must be RSA with
// a 3072-bit modulus and the exponent 65537. Failures are plain English
// texts for the caller to put under the setting's name.
Result<PublisherKey> publisher_key_from_pem(std::string_view pem);

// True only when `signature` (384 bytes) is an RSA PKCS #1 v1.5 signature
// over the SHA-256 of `message` by this key. Every failure inside the
// cryptography library counts as "does not verify".
bool signature_verifies(const PublisherKey& key, std::string_view message, std::string_view signature);

}  // namespace qm
