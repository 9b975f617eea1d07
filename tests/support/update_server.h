// The update service's counterparts for tests, all made at test time with
// the openssl command line and python3: a certificate authority with server
// certificates, a local HTTPS server that plays the publisher's update host,
// and the publisher's signing of release manifests. No key or certificate
// is kept in the repository.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "platform/files.h"
#include "updates/update_job.h"

namespace qmtest {

class Child;

// Certificates for 127.0.0.1 and one that names another host.
class TestPki {
public:
    struct Cert {
        qm::fs::Path cert, key;
    };
    explicit TestPki(const qm::fs::Path& dir);

    qm::fs::Path ca;        // the authority the program is told to trust
    qm::fs::Path other_ca;  // an authority nobody trusts
    Cert good;              // by `ca`, subjectAltName IP:127.0.0.1
    Cert unknown_issuer;    // by `other_ca`, for 127.0.0.1
    Cert wrong_name;        // by `ca`, for DNS:updates.example only
};

// A python3 HTTPS server on 127.0.0.1 with a port of its own (see
// https_server.py for what a route may say). Stopped with the object.
class UpdateHost {
public:
    UpdateHost(const TestPki::Cert& cert, const qm::fs::Path& dir);
    ~UpdateHost();
    UpdateHost(const UpdateHost&) = delete;
    UpdateHost& operator=(const UpdateHost&) = delete;

    uint16_t port() const { return port_; }
    // Serves `body` (written to a file of its own) at /quiremark/<name>;
    // `extra` adds route members such as status, length, send or delay.
    void serve(const std::string& name, const std::string& body, qm::json::Value extra = qm::json::Value::object());
    // A route exactly as given (for bodies already in a file).
    void route(const std::string& path, qm::json::Value route);
    // The requests read so far: objects with time, method, path, headers.
    std::vector<qm::json::Value> requests() const;
    // The values of one header in one request (case-insensitive name).
    static std::vector<std::string> header(const qm::json::Value& request, const std::string& name);

private:
    void write_routes();
    qm::fs::Path dir_;
    qm::json::Value routes_ = qm::json::Value::object();
    int serial_ = 0;
    std::unique_ptr<Child> child_;
    uint16_t port_ = 0;
};

// The environment the program's update settings read, pointing at a host.
std::vector<std::string> update_env(const UpdateHost& host, const TestPki& pki, const qm::fs::Path& public_key);
// The same put into this process's own environment (and no_proxy, since
// libcurl sends even 127.0.0.1 to a configured proxy).
void set_update_env(const UpdateHost& host, const TestPki& pki, const qm::fs::Path& public_key);
// Removes every QUIREMARK_UPDATE_* setting from this process.
void clear_update_env();

// A signing key pair of the publisher's kind, made with openssl.
struct SigningKey {
    qm::fs::Path private_pem, public_pem;
};
SigningKey make_signing_key(const qm::fs::Path& dir, const std::string& name, int bits = 3072,
                            const std::string& exponent = "65537");

// The signature's 768 lower-case hexadecimal digits, made by `openssl dgst`
// over the message's bytes. Schemes: "pkcs1-sha256" (the publisher's),
// "pss-sha256", "pkcs1-sha1".
std::string sign_hex(const SigningKey& key, const std::string& message, const std::string& scheme = "pkcs1-sha256");

// A release payload in the declared member order.
std::string release_payload(const std::string& version, const std::string& sha256, uint64_t size,
                            const std::string& notes = "Nieuw in deze versie: beter.");
// {"payload": ..., "signature": ...} with the payload as a JSON string.
std::string envelope(const std::string& payload, const std::string& signature_hex);
// A signed manifest of one installer's bytes.
std::string signed_manifest(const SigningKey& key, const std::string& version, const std::string& installer,
                            const std::string& notes = "Nieuw in deze versie: beter.");

// Polls the job as the interface does, every 150 ms, until it answers
// (at most `limit_ms`).
qm::Result<qm::json::Value> poll_until_done(qm::UpdateJob& job, int limit_ms = 60000);

// A whole command's output, or a failed expectation.
std::string run_checked(const std::vector<std::string>& argv);

// A file's whole bytes (empty when it cannot be read): certificates, keys
// and saved installers as the tests compare them.
std::string read_all(const qm::fs::Path& p);

}  // namespace qmtest
