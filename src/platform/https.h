// One HTTPS GET on libcurl, for the update service: a plain request to a
// host and port with the peer and its name always verified, and the
// response handed on piece by piece to a sink of the caller's, which decides
// what a status or a body may be. Nothing is kept between calls.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"

namespace qm::https {

// Initialises libcurl for the process. Call it on the main thread before any
// other thread may fetch; later calls do nothing. A fetch before it is an
// internal fault, so that no worker ever initialises libcurl on its own.
void global_init();

struct Request {
    std::string host;  // a host name or IPv4 address, as the URL's host
    uint16_t port = 443;
    std::string path;  // from "/"; passed as it is
    // PEM certificates that replace the system's store of trusted
    // authorities; empty: the system's store.
    std::string ca_pem;
};

struct Timeouts {
    // Name resolution, TCP and TLS together.
    std::chrono::milliseconds connect{12000};
    // Less than one byte per second over this span ends the transfer. It
    // also bounds the wait for the response's headers, since no byte of the
    // body arrives before them.
    std::chrono::seconds low_speed{15};
};

// What the caller makes of the response. Either call may refuse; the
// transfer then ends at once and get() answers with that refusal.
class Sink {
public:
    virtual ~Sink() = default;
    // The response's status code, once, before any byte of its body (also
    // for an empty body, and for a response whose body then fails).
    virtual Status status(long code) = 0;
    // The next piece of the body, never empty.
    virtual Status chunk(std::string_view bytes) = 0;
};

// GET https://host:port/path. Success: the whole body went to the sink.
// Failures: the sink's refusal as it gave it (a refused status wins over a
// transfer that fails after the headers), or libcurl's error text followed by
// " (curl error N)". No redirect is followed, no cookie, .netrc entry or
// credential is sent, no compressed body is asked for; TLS 1.2 or later;
// proxies come from libcurl's environment variables.
Status get(const Request& request, const Timeouts& timeouts, Sink& sink);

}  // namespace qm::https
