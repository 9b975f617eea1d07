// The update service's four environment settings (settings.h).
#include "updates/settings.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <optional>

#include "core/text.h"
#include "platform/files.h"

#ifndef QM_UPDATE_HOST
#define QM_UPDATE_HOST "updates.quiremark.invalid"
#endif

namespace qm {

namespace {

std::optional<std::string> setting(const char* name)
{
    const char* v = std::getenv(name);
    if (!v || !*v)
        return std::nullopt;
    return std::string(v);
}

Error bad(const char* name, const std::string& why) { return Error(std::string(name) + ": " + why); }

// Letters, digits and inner hyphens in dot-separated labels of 1 to 63
// characters: a host name or a dotted IPv4 address, and nothing a URL could
// read as a user, a port or a path.
bool plain_host(std::string_view h)
{
    if (h.empty() || h.size() > 253)
        return false;
    size_t from = 0;
    for (;;) {
        size_t dot = h.find('.', from);
        std::string_view label = h.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (char c : label) {
            bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
            if (!alnum && c != '-')
                return false;
        }
        if (dot == std::string_view::npos)
            return true;
        from = dot + 1;
    }
}

// A CA bundle must hold at least one certificate: a file without one would
// leave the TLS check trusting nobody, and every job would fail later with
// a less clear reason.
Status check_certificates(std::string_view pem)
{
    struct ClearErrors {
        ~ClearErrors() { ERR_clear_error(); }
    } clear;
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (!bio)
        return Error("out of memory");
    int count = 0;
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
        X509_free(cert);
        ++count;
    }
    BIO_free(bio);
    if (count == 0)
        return Error("no PEM certificate in the file");
    return ok();
}

// The file a setting names, read whole (a bundle is small).
Result<std::string> setting_file(const char* name, const std::string& path)
{
    constexpr size_t limit = 4 << 20;
    auto bytes = fs::read_file_up_to(path, limit);
    if (!bytes.ok()) {
        // Refusals of what is not a regular file name the path already.
        std::string why = bytes.error().text();
        return bad(name, starts_with(why, path + ": ") ? why : path + ": " + why);
    }
    if (!*bytes)
        return bad(name, path + ": larger than 4 MiB");
    return std::move(**bytes);
}

}  // namespace

std::string_view default_update_host() { return QM_UPDATE_HOST; }

Result<UpdateServer> read_update_server()
{
    UpdateServer server;
    server.host = setting("QUIREMARK_UPDATE_HOST").value_or(std::string(default_update_host()));
    if (!plain_host(server.host))
        return bad("QUIREMARK_UPDATE_HOST", "expected a host name or an IPv4 address, not \"" + server.host + "\"");
    if (auto port = setting("QUIREMARK_UPDATE_PORT")) {
        bool digits = port->find_first_not_of("0123456789") == std::string::npos;
        auto n = parse_unsigned(*port, 65535);
        if (!digits || !n.ok() || *n == 0)
            return bad("QUIREMARK_UPDATE_PORT", "expected a port number from 1 to 65535, not \"" + *port + "\"");
        server.port = static_cast<uint16_t>(*n);
    }
    if (auto ca = setting("QUIREMARK_UPDATE_CA")) {
        QM_TRY_ASSIGN(server.ca_pem, setting_file("QUIREMARK_UPDATE_CA", *ca));
        Status certs = check_certificates(server.ca_pem);
        if (!certs.ok())
            return bad("QUIREMARK_UPDATE_CA", *ca + ": " + certs.error().text());
    }
    return server;
}

Result<PublisherKey> read_update_key()
{
    auto path = setting("QUIREMARK_UPDATE_KEY");
    if (!path)
        return builtin_publisher_key();
    QM_TRY_ASSIGN(std::string pem, setting_file("QUIREMARK_UPDATE_KEY", *path));
    auto key = publisher_key_from_pem(pem);
    if (!key.ok())
        return bad("QUIREMARK_UPDATE_KEY", *path + ": " + key.error().text());
    return std::move(key).value();
}

}  // namespace qm
