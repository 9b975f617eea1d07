// A print server of the test's own: cupsd on 127.0.0.1 at a port of its
// own, with its configuration, spool, cache and logs in a scratch folder, so
// that nothing of the machine's printing is read or touched. Its queues are
// described by the test (a PPD each, printing into /dev/null); job files are
// kept, so that what a job sent can be read back. Runs as whoever runs the
// test, root or not.
#pragma once

#include <sys/types.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"

namespace qmtest {

// A PPD for a queue that takes PWG raster as it comes (CUPS's "-" filter).
struct TestPpd {
    struct Paper {
        std::string name;  // the PPD's size name: "A4", "Letter"
        double width = 0, height = 0;  // points
    };
    std::vector<Paper> papers = {{"A4", 595, 842}};
    double margin = 12;  // points on every side (12 pt = 4.23 mm)
    std::vector<int> resolutions = {300, 600};
    int default_resolution = 600;  // 0: no resolution choice at all
    std::string text() const;
};

struct TestQueue {
    std::string name;
    TestPpd ppd;
};

class PrivateCupsd {
public:
    // Starts cupsd with these queues, the first one the server's default,
    // and waits until it answers. When it does not come up, up() is false
    // and why_not() says why, in the server's own words.
    explicit PrivateCupsd(const std::vector<TestQueue>& queues);
    ~PrivateCupsd();
    PrivateCupsd(const PrivateCupsd&) = delete;
    PrivateCupsd& operator=(const PrivateCupsd&) = delete;

    bool up() const { return why_not_.empty(); }
    const std::string& why_not() const { return why_not_; }

    // Ends the server; server() then names a port nobody answers on.
    void stop();
    // "127.0.0.1:port".
    const std::string& server() const { return server_; }
    // Points this process's libcups at the server (CUPS_SERVER, a
    // configuration folder without client.conf or lpoptions, no LPDEST or
    // PRINTER) and forgets a server it knew; the destructor puts back what
    // was there.
    void use();

    struct Job {
        int id = 0;
        std::string title;  // job-name
        int state = 0;      // ipp_jstate_t
    };
    // Every job of the queue, finished ones too, in order of their ids.
    std::vector<Job> jobs(const std::string& queue) const;
    // A job's attribute as IPP text ("600dpi"); nothing when it has none.
    std::optional<std::string> job_attribute(int job_id, const std::string& name) const;
    // The document a job received, as the server keeps it; nothing when it
    // has none.
    std::optional<std::string> job_document(int job_id) const;
    // The server's error log (for failure messages).
    std::string log() const;

private:
    void start(const std::vector<TestQueue>& queues);

    qm::fs::TempDir dir_;
    std::string server_;
    pid_t pid_ = -1;
    std::string why_not_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_env_;
};

// Skips the test, with the reason, when the server is not up: a machine
// without cupsd, or one that does not let it run.
#define QM_SKIP_WITHOUT(cupsd)                                                          \
    do {                                                                                \
        if (!(cupsd).up())                                                              \
            GTEST_SKIP() << "no print server of the test's own: " << (cupsd).why_not(); \
    } while (0)

// A PWG raster stream read back: each page's header fields and pixels.
struct PwgPage {
    std::string media_color, media_type, page_size_name;
    unsigned resolution[2] = {0, 0};
    unsigned page_size[2] = {0, 0};  // points
    unsigned width = 0, height = 0, bits_per_color = 0, bits_per_pixel = 0, bytes_per_line = 0;
    unsigned color_order = 0, color_space = 0, num_colors = 0, total_page_count = 0;
    std::vector<unsigned char> pixels;  // height rows of bytes_per_line bytes
    // The colour of a pixel of an 8-bit sRGB page.
    std::array<unsigned char, 3> rgb(unsigned x, unsigned y) const;
};
// Reads a whole stream: the "RaS2" mark, then per page the 1796-byte header
// (big-endian) and the rows, each row one repeat byte and runs (a count byte
// below 128: one pixel repeated count + 1 times; above 128: 257 - count
// pixels as they are; 128: white to the end of the row). Fails on anything
// else, with where.
std::vector<PwgPage> read_pwg_raster(const std::string& bytes, std::string* error);

}  // namespace qmtest
