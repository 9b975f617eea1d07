// Where the update service looks and whom it trusts: four environment
// variables, read when a job starts (never stored in a library, since
// libraries travel between colleagues). Unset or empty means the default.
//
//   QUIREMARK_UPDATE_HOST  host name or IPv4 address (default: the build's
//                          update host)
//   QUIREMARK_UPDATE_PORT  1 to 65535 (default 443)
//   QUIREMARK_UPDATE_CA    PEM file of the authorities to trust in place of
//                          the system's store
//   QUIREMARK_UPDATE_KEY   PEM RSA public key (3072 bits, exponent 65537)
//                          in place of the publisher's built-in key
//
// A bad value is a plain English text that names the variable. Nothing here
// can switch off a check: the CA file narrows whom the TLS check trusts and
// the key replaces the one the signature is checked with.
#pragma once

#include <cstdint>
#include <string>

#include "core/error.h"
#include "updates/publisher_key.h"

namespace qm {

struct UpdateServer {
    std::string host;
    uint16_t port = 443;
    std::string ca_pem;  // empty: the system's store
};

// HOST, PORT and CA.
Result<UpdateServer> read_update_server();
// KEY alone (the offline check needs nothing else).
Result<PublisherKey> read_update_key();

// The build's update host: a name under the reserved ".invalid" domain
// until the publisher has a server, so that no build reaches a stranger's.
std::string_view default_update_host();

}  // namespace qm
