// cupsd in a scratch folder, and a reader of the PWG raster it keeps.
#include "support/cupsd.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cups/cups.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/temp.h"

namespace qmtest {

namespace {

// Runs a private cupsd out of a scratch folder and decodes PWG raster streams such as its kept job
// files can hold. The constructor writes PPDs and configuration and starts the server, keeping a
// failure of start() as text instead of throwing it. use() redirects libcups through environment
// variables, and the destructor restores them before it ends the server. The job queries connect
// afresh on each call to the address start() recorded, while job_document and log read the
// server's files directly. read_pwg_raster needs no server and works on a plain byte string.
std::string points(double v)
{
    std::ostringstream s;
    // A PPD needs a point as decimal mark and no digit grouping, whatever the global locale is.
    s.imbue(std::locale::classic());
    s << v;
    return s.str();
}

// A port nobody listens on now. The server may still lose it to another
// process before it binds; the caller tries again then.
int free_port()
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
    // The zeroed address leaves the port at 0, which asks the kernel to pick a free one;
    // getsockname then tells which. Closing the socket frees it for cupsd to bind.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) || getsockname(s, reinterpret_cast<sockaddr*>(&a), &len)) {
        close(s);
        throw std::runtime_error(std::string("bind: ") + std::strerror(errno));
    }
    close(s);
    return ntohs(a.sin_port);
}

// Tests only whether a TCP connection is accepted; it sends no request, so it cannot tell whose
// server is listening.
bool answers(int port)
{
    int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0)
        return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

// The server's program: on the PATH, else where Debian puts it, which an
// ordinary user's PATH leaves out.
std::string find_cupsd()
{
    std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
    dirs += ":/usr/sbin:/sbin";
    // The last piece has no colon after it, so `end` becomes the length and `at` the length plus
    // one, which ends the loop. With a 20-character list the final step sets `at` to 21.
    for (size_t at = 0; at <= dirs.size();) {
        size_t end = dirs.find(':', at);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string dir = dirs.substr(at, end - at);
        at = end + 1;
        // An empty entry would otherwise turn into the path "/cupsd".
        if (dir.empty())
            continue;
        const std::string path = dir + "/cupsd";
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return "";
}

// A missing or unreadable file reads as an empty string, so the log can be asked for even when the
// server never wrote one.
std::string read_all(const qm::fs::Path& p)
{
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

std::string TestPpd::text() const
{
    std::string t =
        "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
        "*LanguageEncoding: ISOLatin1\n*PCFileName: \"QMTEST.PPD\"\n*Manufacturer: \"Test\"\n*Product: \"(Test)\"\n"
        "*ModelName: \"Test printer\"\n*ShortNickName: \"Test printer\"\n*NickName: \"Test printer\"\n"
        "*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n*ColorDevice: True\n*DefaultColorSpace: RGB\n"
        "*FileSystem: False\n*Throughput: \"1\"\n*LandscapeOrientation: Plus90\n*TTRasterizer: Type42\n"
        "*cupsVersion: 2.4\n"
        // The raster goes to the device as it comes.
        "*cupsFilter2: \"image/pwg-raster image/pwg-raster 0 -\"\n";
    // The first paper is the default in each section below, so `papers` must not be empty.
    const std::string first = papers.front().name;
    // The two options offer the same sizes and differ only in their keyword.
    for (const char* option : {"PageSize", "PageRegion"}) {
        t += "*OpenUI *" + std::string(option) + "/Media Size: PickOne\n*OrderDependency: 10 AnySetup *" + option +
             "\n*Default" + option + ": " + first + "\n";
        for (const auto& p : papers)
            t += "*" + std::string(option) + " " + p.name + "/" + p.name + ": \"<</PageSize[" + points(p.width) + " " +
                 points(p.height) + "]>>setpagedevice\"\n";
        t += "*CloseUI: *" + std::string(option) + "\n";
    }
    t += "*DefaultImageableArea: " + first + "\n";
    // The four numbers are left, bottom, right and top, measured from the lower left corner: A4 of
    // 595 by 842 with a margin of 12 gives "12 12 583 830".
    for (const auto& p : papers)
        t += "*ImageableArea " + p.name + "/" + p.name + ": \"" + points(margin) + " " + points(margin) + " " +
             points(p.width - margin) + " " + points(p.height - margin) + "\"\n";
    t += "*DefaultPaperDimension: " + first + "\n";
    for (const auto& p : papers)
        t += "*PaperDimension " + p.name + "/" + p.name + ": \"" + points(p.width) + " " + points(p.height) + "\"\n";
    // With 0 the whole option is left out, even when `resolutions` has entries. The default is
    // written like the choices, 600 as "600dpi", so that it can name one of them.
    if (default_resolution) {
        t += "*OpenUI *Resolution/Resolution: PickOne\n*OrderDependency: 10 AnySetup *Resolution\n"
             "*DefaultResolution: " + std::to_string(default_resolution) + "dpi\n";
        for (int r : resolutions)
            t += "*Resolution " + std::to_string(r) + "dpi/" + std::to_string(r) + " dpi: \"<</HWResolution[" +
                 std::to_string(r) + " " + std::to_string(r) + "]>>setpagedevice\"\n";
        t += "*CloseUI: *Resolution\n";
    }
    return t;
}

// In /tmp whatever TMPDIR says: where Debian's AppArmor profile for cupsd,
// when it is enforced, lets the server use files of its own user.
PrivateCupsd::PrivateCupsd(const std::vector<TestQueue>& queues)
    : dir_(std::move(qm::fs::TempDir::create_in("/tmp", "qm-cupsd-")).value())
{
    // The scratch folder is made before this block, so a failure to create it still throws. A
    // failure caught here must have a non-empty text, because up() only tests why_not_ for
    // emptiness.
    try {
        start(queues);
    } catch (const std::exception& e) {
        why_not_ = e.what();
    }
}

void PrivateCupsd::start(const std::vector<TestQueue>& queues)
{
    const std::string cupsd = find_cupsd();
    if (cupsd.empty())
        throw std::runtime_error("cupsd is not installed (the cups-daemon package)");
    const qm::fs::Path root = dir_.path();
    // These must exist before the files below are written. The two folders under bin stay empty,
    // so the server finds none of the machine's filters or backends there.
    for (const char* sub : {"etc/ppd", "spool/tmp", "cache", "state", "log", "bin/filter", "bin/backend"})
        std::filesystem::create_directories(root / sub);
    std::string printers;
    for (size_t i = 0; i < queues.size(); ++i) {
        // The tag, not the position in the file, makes the first queue the server's default.
        const std::string tag = i == 0 ? "DefaultPrinter" : "Printer";
        printers += "<" + tag + " " + queues[i].name + ">\nInfo " + queues[i].name +
                    "\nDeviceURI file:///dev/null\nState Idle\nAccepting Yes\nShared No\n</" + tag + ">\n";
        // cupsd finds a queue's PPD by the queue's name, so the file name has to match it exactly.
        write_text(root / "etc/ppd" / (queues[i].name + ".ppd"), queues[i].ppd.text());
    }
    write_text(root / "etc/printers.conf", printers);
    const std::string r = root.string();
    // Configuration, spool, cache, state and logs all lie under the scratch root. Only DataDir
    // names the installed CUPS data, where its MIME type definitions are.
    write_text(root / "etc/cups-files.conf",
               "ServerRoot " + r + "/etc\nRequestRoot " + r + "/spool\nTempDir " + r + "/spool/tmp\nCacheDir " + r +
                   "/cache\nStateDir " + r + "/state\nServerBin " + r + "/bin\nDataDir /usr/share/cups\nAccessLog " + r +
                   "/log/access_log\nErrorLog " + r + "/log/error_log\nPageLog " + r + "/log/page_log\nPrintcap " + r +
                   "/printcap\nFileDevice Yes\n");
    // Later reads depend on these lines: PreserveJobFiles keeps the documents for job_document,
    // PreserveJobHistory keeps finished jobs for jobs(), and JobPrivateValues none leaves titles
    // readable. The open limits let requests through without a password.
    const char* policy =
        "LogLevel info\nPreserveJobFiles Yes\nPreserveJobHistory Yes\nBrowsing No\nWebInterface No\n"
        "DefaultAuthType None\n<Location />\nOrder allow,deny\nAllow all\n</Location>\n"
        "<Policy default>\nJobPrivateAccess all\nJobPrivateValues none\nSubscriptionPrivateAccess all\n"
        "SubscriptionPrivateValues none\n<Limit All>\nOrder allow,deny\nAllow all\n</Limit>\n</Policy>\n";

    std::string why;
    // Each of the five attempts takes a new port and rewrites cupsd.conf to match; the other files
    // stay as they are.
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int port = free_port();
        write_text(root / "etc/cupsd.conf", "Listen 127.0.0.1:" + std::to_string(port) + "\n" + policy);
        // Built before the fork, so the child does not have to allocate memory before it runs
        // cupsd; in a process with threads, only a few calls are allowed there.
        const std::string conf = r + "/etc/cupsd.conf", files = r + "/etc/cups-files.conf", out = r + "/log/stderr";
        pid_t pid = fork();
        if (pid < 0)
            throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
        if (pid == 0) {
            // The server dies with the test process, however that ends.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0) {
                dup2(fd, 1);
                dup2(fd, 2);
            }
            // With -f the server stays in the foreground, so `pid` remains the server itself and
            // can be waited for and killed.
            execl(cupsd.c_str(), "cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit skips the test process's exit handlers and
            // buffered output, which the child holds copies of; the parent then sees the server as
            // ended.
            _exit(127);
        }
        // Up when the port answers; gone when the server ended (a port
        // taken in between, a configuration it refused).
        bool up = false, ended = false;
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             !up && !ended && std::chrono::steady_clock::now() < until;) {
            int status = 0;
            // The end of the process is checked before the port. If another program took the port
            // and cupsd gave up, that program would answer, and asking it first could pass it off
            // as our server.
            if (waitpid(pid, &status, WNOHANG) == pid)
                ended = true;
            else if (answers(port))
                up = true;
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // pid_ and server_ are set only here, so after a failed start pid_ stays -1 and stop()
        // does nothing.
        if (up) {
            pid_ = pid;
            server_ = "127.0.0.1:" + std::to_string(port);
            return;
        }
        // Still running but silent after 60 seconds. A server that ended by itself was already
        // reaped by waitpid, and its number may belong to another process by now, so it must not
        // be signalled.
        if (!ended) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        // Replaced on each attempt; the exception carries the text gathered after the last one.
        why = read_all(out) + log();
    }
    throw std::runtime_error("cupsd did not come up: " + why);
}

PrivateCupsd::~PrivateCupsd()
{
    // A variable that was not set before is removed again, not set to an empty string. Without a
    // call to use() the list is empty and the environment is left alone.
    for (const auto& [name, value] : saved_env_) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    // Makes libcups forget the private server in this thread, so that it looks at the restored
    // variables next time.
    if (!saved_env_.empty())
        cupsSetServer(nullptr);
    stop();
}

void PrivateCupsd::stop()
{
    // The guard lets a test stop the server and the destructor call this again: after the first
    // call pid_ is -1, so no signal goes to a reused process number.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

void PrivateCupsd::use()
{
    const std::pair<const char*, std::optional<std::string>> settings[] = {
        {"CUPS_SERVER", server_},
        // A folder without client.conf or lpoptions: neither the machine's
        // nor the user's choices reach the test.
        {"CUPS_SERVERROOT", (dir_.path() / "client").string()},
        {"HOME", (dir_.path() / "client").string()},
        {"LPDEST", std::nullopt},
        {"PRINTER", std::nullopt},
    };
    std::filesystem::create_directories(dir_.path() / "client");
    for (const auto& [name, value] : settings) {
        // Old values are saved on the first call only. That call grows the list from 0 to 5
        // entries; a second one finds 5 and skips this, so the private server's own settings are
        // never saved as the originals.
        if (saved_env_.size() < std::size(settings)) {
            const char* old = std::getenv(name);
            saved_env_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        }
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    // libcups keeps the server it found first, per thread; this thread's
    // is forgotten here, threads started later read the variables.
    cupsSetServer(nullptr);
}

namespace {

http_t* connect_to(const std::string& server)
{
    const int port = std::stoi(server.substr(server.find(':') + 1));
    http_t* http = httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
    if (!http)
        throw std::runtime_error("cannot reach the private cupsd");
    return http;
}

}  // namespace

std::optional<std::string> PrivateCupsd::job_attribute(int job_id, const std::string& name) const
{
    http_t* http = connect_to(server_);
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string uri = "ipp://localhost/jobs/" + std::to_string(job_id);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, name.c_str());
    // cupsDoRequest frees the request, so only the response is deleted below.
    ipp_t* response = cupsDoRequest(http, request, "/");
    std::optional<std::string> out;
    // IPP_TAG_ZERO accepts a value of any type. A failed request finds no attribute either and
    // also returns nothing.
    if (ipp_attribute_t* a = ippFindAttribute(response, name.c_str(), IPP_TAG_ZERO)) {
        char text[1024];
        ippAttributeString(a, text, sizeof text);
        out = text;
    }
    ippDelete(response);
    httpClose(http);
    return out;
}

std::vector<PrivateCupsd::Job> PrivateCupsd::jobs(const std::string& queue) const
{
    http_t* http = connect_to(server_);
    cups_job_t* list = nullptr;
    // The 0 asks for the jobs of all users. On failure the count is -1, the loop does not run and
    // the result is an empty list.
    const int n = cupsGetJobs2(http, &list, queue.c_str(), 0, CUPS_WHICHJOBS_ALL);
    std::vector<Job> out;
    for (int i = 0; i < n; ++i)
        out.push_back({list[i].id, list[i].title ? list[i].title : "", int(list[i].state)});
    cupsFreeJobs(n, list);
    httpClose(http);
    std::sort(out.begin(), out.end(), [](const Job& a, const Job& b) { return a.id < b.id; });
    return out;
}

std::optional<std::string> PrivateCupsd::job_document(int job_id) const
{
    char name[32];
    // The spool names a document by the job's id, padded to five digits, and its number within the
    // job: job 7 gives "d00007-001". Only the first document of a job is read.
    std::snprintf(name, sizeof name, "d%05d-001", job_id);
    const qm::fs::Path p = dir_.path() / "spool" / name;
    if (!std::filesystem::exists(p))
        return std::nullopt;
    return read_all(p);
}

std::string PrivateCupsd::log() const { return read_all(dir_.path() / "log/error_log"); }

// ---- PWG raster ---------------------------------------------------------------------

namespace {

// Each high byte is made unsigned before the shift, since a value of 128 or more shifted by 24
// would not fit an int. The bytes 0, 0, 2, 88 give 2 * 256 + 88 = 600.
unsigned be32(const unsigned char* p) { return unsigned(p[0]) << 24 | unsigned(p[1]) << 16 | unsigned(p[2]) << 8 | p[3]; }

// Stops at the first zero byte or after n bytes, so a field filled to its end without a terminator
// is not read past.
std::string c_string(const unsigned char* p, size_t n)
{
    size_t len = 0;
    while (len < n && p[len])
        ++len;
    return std::string(reinterpret_cast<const char*>(p), len);
}

}  // namespace

// Takes three bytes per pixel and checks no bounds: x must be below width and y below height.
std::array<unsigned char, 3> PwgPage::rgb(unsigned x, unsigned y) const
{
    const unsigned char* p = pixels.data() + size_t(y) * bytes_per_line + size_t(x) * 3;
    return {p[0], p[1], p[2]};
}

std::vector<PwgPage> read_pwg_raster(const std::string& bytes, std::string* error)
{
    std::vector<PwgPage> pages;
    // A failure drops the pages already read and returns an empty list; the page it names counts
    // from 1. `error` may be null and is not cleared on success, so the caller should pass an
    // empty string to tell a failure from a stream without pages.
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why + " (page " + std::to_string(pages.size() + 1) + ")";
        return std::vector<PwgPage>();
    };
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t size = bytes.size();
    if (size < 4 || bytes.compare(0, 4, "RaS2") != 0)
        return fail("no PWG raster mark");
    size_t at = 4;
    while (at < size) {
        if (size - at < 1796)
            return fail("cut-off header");
        const unsigned char* h = data + at;
        PwgPage page;
        if (c_string(h, 64) != "PwgRaster")
            return fail("header without PwgRaster");
        page.media_color = c_string(h + 64, 64);
        page.media_type = c_string(h + 128, 64);
        page.resolution[0] = be32(h + 276);
        page.resolution[1] = be32(h + 280);
        page.page_size[0] = be32(h + 352);
        page.page_size[1] = be32(h + 356);
        page.width = be32(h + 372);
        page.height = be32(h + 376);
        page.bits_per_color = be32(h + 384);
        page.bits_per_pixel = be32(h + 388);
        page.bytes_per_line = be32(h + 392);
        page.color_order = be32(h + 396);
        page.color_space = be32(h + 400);
        page.num_colors = be32(h + 420);
        page.total_page_count = be32(h + 452);
        page.page_size_name = c_string(h + 1732, 64);
        at += 1796;
        // The decoder works in whole bytes and sizes its rows by bytes_per_line, so that must
        // agree with the width: 2480 pixels of 24 bits make 7440 bytes. The height limit keeps a
        // damaged header from asking for an enormous number of rows.
        if (page.bits_per_pixel % 8 || page.bits_per_pixel == 0 || page.width == 0 ||
            page.bytes_per_line != page.width * page.bits_per_pixel / 8 || page.height > 100000)
            return fail("unexpected pixel layout");
        const size_t bpp = page.bits_per_pixel / 8, line = page.bytes_per_line;
        page.pixels.resize(line * page.height);
        std::vector<unsigned char> row(line);
        for (unsigned y = 0; y < page.height;) {
            if (at >= size)
                return fail("cut-off rows");
            // The byte counts the extra copies: 0 means the row occurs once, 255 that it occurs
            // 256 times.
            const unsigned repeat = data[at++] + 1u;
            size_t x = 0;
            while (x < line) {
                if (at >= size)
                    return fail("cut-off row");
                const unsigned c = data[at++];
                if (c == 128) {
                    // Ends the row at once, without reading any pixel data.
                    std::fill(row.begin() + long(x), row.end(), 255);
                    x = line;
                } else if (c < 128) {
                    // With 3 bytes per pixel, a count byte of 4 reads 3 bytes and writes 5 pixels,
                    // 15 bytes.
                    const size_t n = size_t(c + 1) * bpp;
                    // Both the input left and the room left in the row are checked before copying.
                    // Comparing differences is fine because `at` never passes `size` and x never
                    // passes `line`.
                    if (size - at < bpp || line - x < n)
                        return fail("run past the row");
                    for (size_t k = 0; k < n; k += bpp)
                        std::memcpy(row.data() + x + k, data + at, bpp);
                    at += bpp;
                    x += n;
                } else {
                    // A count byte of 254 means 3 differing pixels, so 9 bytes at 3 bytes each;
                    // 129 gives the longest such run, 128 pixels.
                    const size_t n = size_t(257 - c) * bpp;
                    if (size - at < n || line - x < n)
                        return fail("literal pixels past the row");
                    std::memcpy(row.data() + x, data + at, n);
                    at += n;
                    x += n;
                }
            }
            // Without this check a repeat count larger than the rows left would write past the end
            // of `pixels`.
            if (page.height - y < repeat)
                return fail("rows past the page");
            // y advances here, once per copy; the outer loop has no step of its own.
            for (unsigned k = 0; k < repeat; ++k, ++y)
                std::memcpy(page.pixels.data() + size_t(y) * line, row.data(), line);
        }
        pages.push_back(std::move(page));
    }
    return pages;
}

}  // namespace qmtest
