// SHA-256 through OpenSSL's EVP interface.
#include "core/digest.h"

#include <openssl/evp.h>

#include "core/error.h"
#include "core/text.h"

namespace qm {

// Computes SHA-256 in one go or piece by piece. The constructor creates and starts an OpenSSL
// context, update feeds it, and finish returns the 32 raw bytes and starts it afresh, so one
// object can hash several messages in turn. Library failures and use after a move end in a fault.
struct Sha256::State {
    EVP_MD_CTX* ctx = nullptr;
    ~State() { EVP_MD_CTX_free(ctx); }
};

namespace {

void init(EVP_MD_CTX* ctx)
{
    if (EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1)
        fault("SHA-256 is not available from the crypto library");
}

}  // namespace

Sha256::Sha256() : state_(std::make_unique<State>())
{
    state_->ctx = EVP_MD_CTX_new();
    if (!state_->ctx)
        fault("cannot allocate a digest context");
    init(state_->ctx);
}

// Defaulted here because destroying the unique_ptr needs the complete State.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;

void Sha256::update(std::string_view bytes)
{
    if (!state_)
        fault("digest used after being moved from");
    if (!bytes.empty() && EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()) != 1)
        fault("SHA-256 update failed");
}

std::string Sha256::finish()
{
    if (!state_)
        fault("digest used after being moved from");
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_DigestFinal_ex(state_->ctx, out, &n) != 1 || n != 32)
        fault("SHA-256 final step failed");
    // A finalised context takes no more data until it is initialised again.
    init(state_->ctx);
    return std::string(reinterpret_cast<const char*>(out), n);
}

std::string Sha256::finish_hex() { return hex_lower(finish()); }

std::string sha256(std::string_view bytes)
{
    Sha256 h;
    h.update(bytes);
    return h.finish();
}

std::string sha256_hex(std::string_view bytes) { return hex_lower(sha256(bytes)); }

}  // namespace qm
