// Publisher keys on OpenSSL's EVP interface: reading a PEM public key and
// verifying an RSA PKCS #1 v1.5 / SHA-256 signature with a key given by its
// modulus. Each call builds and frees its own key and contexts.
#include "updates/publisher_key.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

namespace qm {

namespace {

struct Free {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
    void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
    void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
    void operator()(BIGNUM* p) const { BN_free(p); }
    void operator()(BIO* p) const { BIO_free(p); }
    void operator()(OSSL_PARAM_BLD* p) const { OSSL_PARAM_BLD_free(p); }
    void operator()(OSSL_PARAM* p) const { OSSL_PARAM_free(p); }
    void operator()(unsigned char* p) const { OPENSSL_free(p); }
    void operator()(char* p) const { OPENSSL_free(p); }
};
template <class T>
using Owned = std::unique_ptr<T, Free>;

// OpenSSL queues a record of every failure on the calling thread; each call
// here leaves that queue as empty as it found it.
struct ClearErrors {
    ~ClearErrors() { ERR_clear_error(); }
};

constexpr unsigned long exponent = 65537;

// The key of this modulus and exponent 65537; null on any failure.
Owned<EVP_PKEY> key_from_modulus(const PublisherKey& key)
{
    Owned<BIGNUM> n(BN_bin2bn(key.modulus.data(), static_cast<int>(key.modulus.size()), nullptr));
    Owned<BIGNUM> e(BN_new());
    Owned<OSSL_PARAM_BLD> bld(OSSL_PARAM_BLD_new());
    if (!n || !e || !bld || !BN_set_word(e.get(), exponent))
        return nullptr;
    if (!OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) ||
        !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()))
        return nullptr;
    Owned<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(bld.get()));
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0)
        return nullptr;
    EVP_PKEY* out = nullptr;
    if (EVP_PKEY_fromdata(ctx.get(), &out, EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        return nullptr;
    return Owned<EVP_PKEY>(out);
}

}  // namespace

Result<PublisherKey> publisher_key_from_pem(std::string_view pem)
{
    ClearErrors clear;
    Owned<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio)
        return Error("out of memory");
    char* raw_name = nullptr;
    char* raw_header = nullptr;
    unsigned char* raw_data = nullptr;
    long length = 0;
    if (!PEM_read_bio(bio.get(), &raw_name, &raw_header, &raw_data, &length))
        return Error("not a PEM file");
    Owned<char> name(raw_name), header(raw_header);
    Owned<unsigned char> data(raw_data);
    // Only a public key is taken: a private key here would mean the signing
    // secret has been copied to where it does not belong.
    const unsigned char* p = data.get();
    Owned<EVP_PKEY> key;
    if (std::strcmp(name.get(), "PUBLIC KEY") == 0)
        key.reset(d2i_PUBKEY(nullptr, &p, length));
    else if (std::strcmp(name.get(), "RSA PUBLIC KEY") == 0)
        key.reset(d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, length));
    else
        return Error("expected a PEM \"PUBLIC KEY\", found \"" + std::string(name.get()) + "\"");
    if (!key || p != data.get() + length)
        return Error("the public key cannot be read");
    if (!EVP_PKEY_is_a(key.get(), "RSA"))
        return Error("not an RSA key");
    BIGNUM* raw_n = nullptr;
    BIGNUM* raw_e = nullptr;
    bool read = EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_N, &raw_n) &&
                EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_E, &raw_e);
    Owned<BIGNUM> n(raw_n), e(raw_e);
    if (!read)
        return Error("the RSA key cannot be read");
    if (BN_num_bits(n.get()) != 3072)
        return Error("the RSA key has " + std::to_string(BN_num_bits(n.get())) + " bits, not 3072");
    if (!BN_is_word(e.get(), exponent))
        return Error("the RSA key's exponent is not 65537");
    PublisherKey out;
    if (BN_bn2binpad(n.get(), out.modulus.data(), static_cast<int>(out.modulus.size())) < 0)
        return Error("the RSA key cannot be read");
    return out;
}

bool signature_verifies(const PublisherKey& key, std::string_view message, std::string_view signature)
{
    ClearErrors clear;
    if (signature.size() != key.modulus.size())
        return false;
    Owned<EVP_PKEY> pkey = key_from_modulus(key);
    Owned<EVP_MD_CTX> md(EVP_MD_CTX_new());
    if (!pkey || !md)
        return false;
    EVP_PKEY_CTX* pctx = nullptr;  // owned by md
    if (EVP_DigestVerifyInit(md.get(), &pctx, EVP_sha256(), nullptr, pkey.get()) != 1)
        return false;
    if (EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1)
        return false;
    return EVP_DigestVerify(md.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
}

}  // namespace qm
