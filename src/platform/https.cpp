// The HTTPS GET of the update service on libcurl (see https.h).
#include "platform/https.h"

#include <curl/curl.h>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>

namespace qm::https {

namespace {

// Turns true only after curl_global_init has succeeded, and get() faults while it is false. Atomic
// because threads that fetch read it.
std::atomic<bool> initialised{false};

struct EasyFree {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct UrlFree {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// Prefers the detailed text libcurl left in the buffer and falls back to the generic one when the
// buffer is null or empty: code 28 with an empty buffer gives "Timeout was reached (curl error
// 28)".
Error curl_error(CURLcode rc, const char* buffer)
{
    std::string text = buffer && *buffer ? std::string(buffer) : std::string(curl_easy_strerror(rc));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return Error(text + " (curl error " + std::to_string(static_cast<int>(rc)) + ")");
}

// What the write callback needs; the first refusal (or exception) of the
// sink is kept so that the caller sees it, not libcurl's "Failed writing
// received data" that the abort causes.
struct Transfer {
    CURL* handle = nullptr;
    Sink* sink = nullptr;
    bool status_given = false;
    std::optional<Error> refusal;
    std::exception_ptr thrown;

    // Hands the status on once; false when the sink refuses it.
    bool give_status()
    {
        if (status_given)
            return true;
        // Marked before the sink is asked, so a sink that refuses or throws is not asked a second
        // time.
        status_given = true;
        long code = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code);
        Status st = sink->status(code);
        if (!st.ok()) {
            refusal = std::move(st).error();
            return false;
        }
        return true;
    }
};

// libcurl goes on only when the returned count equals the bytes it offered; CURL_WRITEFUNC_ERROR
// ends the transfer, and get() then finds the reason in the Transfer.
size_t on_body(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    // No exception may cross libcurl's C frames.
    try {
        if (!t->give_status())
            return CURL_WRITEFUNC_ERROR;
        // Returning 0 for 0 bytes counts as success, and the sink is spared an empty piece.
        if (n == 0)
            return 0;
        Status st = t->sink->chunk(std::string_view(data, n));
        if (!st.ok()) {
            t->refusal = std::move(st).error();
            return CURL_WRITEFUNC_ERROR;
        }
        return n;
    } catch (...) {
        t->thrown = std::current_exception();
        return CURL_WRITEFUNC_ERROR;
    }
}

}  // namespace

void global_init()
{
    if (initialised.load())
        return;
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        fault("libcurl could not be initialised");
    initialised.store(true);
}

Status get(const Request& request, const Timeouts& timeouts, Sink& sink)
{
    if (!initialised.load())
        fault("an HTTPS request before https::global_init");

    // Declared before the easy handle and so destroyed after it: the handle refers to this URL
    // through CURLOPT_CURLU.
    std::unique_ptr<CURLU, UrlFree> url(curl_url());
    if (!url)
        fault("out of memory for a URL");
    // A named string, because the loop below keeps only a pointer to its characters.
    const std::string port = std::to_string(request.port);
    for (auto [part, value] : {std::pair{CURLUPART_SCHEME, "https"},
                               std::pair{CURLUPART_HOST, request.host.c_str()},
                               std::pair{CURLUPART_PORT, port.c_str()},
                               std::pair{CURLUPART_PATH, request.path.c_str()}}) {
        // With flags 0 libcurl does not percent-encode the value, so the path must arrive already
        // encoded.
        CURLUcode uc = curl_url_set(url.get(), part, value, 0);
        if (uc != CURLUE_OK)
            return Error(std::string(curl_url_strerror(uc)) + " (curl URL error " +
                         std::to_string(static_cast<int>(uc)) + ")");
    }

    std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
    if (!easy)
        fault("libcurl could not create a request");
    CURL* h = easy.get();
    // Zeroed, so that curl_error sees an empty text when libcurl writes nothing here.
    char errors[CURL_ERROR_SIZE] = {};
    Transfer transfer;
    transfer.handle = h;
    transfer.sink = &sink;

    curl_blob ca{const_cast<char*>(request.ca_pem.data()), request.ca_pem.size(), CURL_BLOB_COPY};
    CURLcode rc = CURLE_OK;
    // The first failure sticks and skips the remaining options, so one check after the list is
    // enough. The value goes through C varargs, hence numbers must be exactly long (0L, the casts)
    // and strings plain pointers.
    auto set = [&](CURLoption option, auto value) {
        if (rc == CURLE_OK)
            rc = curl_easy_setopt(h, option, value);
    };
    set(CURLOPT_ERRORBUFFER, errors);
    set(CURLOPT_CURLU, url.get());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_MAXREDIRS, 0L);
    set(CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    set(CURLOPT_USERAGENT, "Quiremark");
    set(CURLOPT_HTTPGET, 1L);
    set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (!request.ca_pem.empty()) {
        set(CURLOPT_CAINFO_BLOB, &ca);
        set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
        // Debian's libcurl also searches /etc/ssl/certs unless told not to.
        set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    }
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_FORBID_REUSE, 1L);
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count()));
    set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeouts.low_speed.count()));
    set(CURLOPT_BUFFERSIZE, 32768L);
    set(CURLOPT_WRITEFUNCTION, on_body);
    set(CURLOPT_WRITEDATA, &transfer);
    // An option libcurl rejects, a TLS one included, ends the call before any connection is made.
    if (rc != CURLE_OK)
        return curl_error(rc, errors);

    // Blocks until the transfer ends; on_body runs on this thread inside the call, so the Transfer
    // needs no lock.
    rc = curl_easy_perform(h);
    // Looked at before rc, since an abort by the sink also makes rc a write error that would hide
    // the real cause.
    if (transfer.thrown)
        std::rethrow_exception(transfer.thrown);
    if (transfer.refusal)
        return std::move(*transfer.refusal);
    // A response whose body never came (empty, cut short, stalled) still has
    // its status, and a refused status is the answer whatever followed.
    long code = 0;
    // The code stays 0 when no response arrived. For a 404 without a body on_body may never have
    // run, so the sink first hears of the 404 here.
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
    if (code != 0 && !transfer.give_status())
        return std::move(*transfer.refusal);
    // The sink may already hold part of the body at this point, so its pieces count as complete
    // only after ok().
    if (rc != CURLE_OK)
        return curl_error(rc, errors);
    return ok();
}

}  // namespace qm::https
