// SHA-256 for the whole program: a streaming digest for data that arrives in
// pieces (analysis ids, scan fingerprints, release checks) and one-shot
// helpers. Digests are shown as 64 lower-case hexadecimal characters.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace qm {

// A running SHA-256 computation. Bytes go straight into the hash state;
// nothing else is kept, so feeding it gigabytes costs no memory. A failure
// inside the crypto library (it cannot happen short of a broken OpenSSL
// installation) is an internal fault.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::string_view bytes);
    // The 32 digest bytes of everything fed so far; the object then starts
    // over as a fresh computation.
    std::string finish();
    // finish() as 64 lower-case hexadecimal characters.
    std::string finish_hex();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// One-shot forms.
std::string sha256(std::string_view bytes);
std::string sha256_hex(std::string_view bytes);

}  // namespace qm
