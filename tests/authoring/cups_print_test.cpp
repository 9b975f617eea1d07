// Printing through the CUPS back end of the print layer, against a print
// server of the test's own: the queues offered and the one chosen, each
// queue's A4 page and resolution as the checks see them, booklets spooled
// one job per student as A4 PWG raster of the whole sheet and read back from
// the server's spool, and no half job left after an abort.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <cups/raster.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "authoring/print.h"
#include "authoring/print_fixture.h"
#include "core/i18n.h"
#include "support/cupsd.h"
#include "support/mini_pdf.h"

namespace {

using qmtest::PrivateCupsd;
using qmtest::TestPpd;
using qmtest::TestQueue;

std::string tr(std::string_view key) { return std::string(qm::translate(key)); }
template <class T>
std::string err(const qm::Result<T>& r)
{
    return r.ok() ? "ok" : r.error().text();
}

// The queues of every test: the default one as the test printer of the
// sheets asks for (A4, 4.23 mm margins, 300 and 600 dpi), and the set-ups
// that the page checks and the resolution rule must tell apart.
std::vector<TestQueue> test_queues()
{
    TestPpd a4;
    TestPpd margin8;
    margin8.margin = 8 * 72 / 25.4;
    TestPpd letter;
    letter.papers = {{"Letter", 612, 792}};
    TestPpd fine;  // a default above 600 dpi with 600 among the choices
    fine.resolutions = {300, 600, 1200};
    fine.default_resolution = 1200;
    TestPpd coarse;  // a default above 600 dpi, 360 the best below
    coarse.resolutions = {150, 360, 1200};
    coarse.default_resolution = 1200;
    TestPpd plain;  // no resolution choice at all
    plain.default_resolution = 0;
    return {{"a4", a4},         {"margin8", margin8}, {"letter", letter},
            {"fine", fine},     {"coarse", coarse},   {"plain", plain}};
}

// A server of the test's own, used by this process's libcups; the print
// layer chooses CUPS.
struct Server {
    Server() : cupsd(test_queues())
    {
        unsetenv("QUIREMARK_PRINT_TO");
        if (cupsd.up())
            cupsd.use();
    }
    PrivateCupsd cupsd;
};

// A picker that answers this queue and remembers what it was offered.
struct Picker {
    explicit Picker(std::optional<std::string> a) : answer(std::move(a)) {}
    std::optional<std::string> answer;
    std::optional<qm::PrinterPick> offered;
    qm::PrinterPicker fn()
    {
        return [this](const qm::PrinterPick& pick) -> qm::Result<std::optional<std::string>> {
            offered = pick;
            return answer;
        };
    }
};

std::array<int, 8> caps_of(const qm::PrintDevice& d)
{
    std::array<int, 8> c{};
    for (int i = 0; i < 8; ++i)
        c[size_t(i)] = d.device_caps(qm::DeviceCap(i));
    return c;
}

TEST(CupsPrinter, TheResolutionRule)
{
    struct Case {
        std::optional<int> default_dpi;
        std::vector<int> supported;
        int dpi;
    };
    const Case cases[] = {
        {600, {300, 600}, 600},        {300, {300, 600}, 300},     {1200, {300, 600, 1200}, 600},
        {1200, {150, 360, 1200}, 360}, {1200, {1200, 2400}, 300},  {std::nullopt, {300, 600, 1200}, 600},
        {std::nullopt, {}, 300},       {0, {360}, 360},            {-600, {}, 300},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qm::choose_print_resolution(c.default_dpi, c.supported), c.dpi)
            << (c.default_dpi ? *c.default_dpi : -1) << " " << c.supported.size();
}

TEST(CupsPrinter, EachQueueAsThePageChecksSeeIt)
{
    qm::set_language("en");
    Server server;
    QM_SKIP_WITHOUT(server.cupsd);
    // dpi, sheet, printable area and its corner: 600 dpi, the whole A4 sheet
    // as the raster holds it, 12 pt (100 px) margins.
    const std::array<int, 8> a4_600 = {600, 600, 4960, 7015, 4760, 6815, 100, 100};
    struct Case {
        const char* queue;
        std::string outcome;  // "ok" or the message
        std::array<int, 8> caps{};
    };
    const Case cases[] = {
        {"a4", "ok", a4_600},
        {"margin8", tr("doc_printer_margin"), {}},
        {"letter", tr("doc_choose_a4"), {}},
        {"fine", "ok", a4_600},
        {"coarse", "ok", {360, 360, 2976, 4209, 2856, 4089, 60, 60}},
    };
    for (const auto& c : cases) {
        Picker picker{c.queue};
        auto chosen = qm::choose_printer("0x0x1", picker.fn());
        ASSERT_EQ(err(chosen), c.outcome) << c.queue;
        if (!chosen.ok())
            continue;
        ASSERT_FALSE(chosen->cancelled);
        ASSERT_TRUE(chosen->device) << c.queue;
        EXPECT_EQ(caps_of(*chosen->device), c.caps) << c.queue;
    }
    // A queue without a resolution choice prints at 300 dpi.
    Picker plain{"plain"};
    auto chosen = qm::choose_printer("0x1", plain.fn());
    ASSERT_TRUE(chosen.ok()) << err(chosen);
    EXPECT_EQ(caps_of(*chosen->device), (std::array<int, 8>{300, 300, 2480, 3507, 2380, 3407, 50, 50}));
}

TEST(CupsPrinter, TheQueuesOfferedAndTheOneTaken)
{
    qm::set_language("en");
    Server server;
    QM_SKIP_WITHOUT(server.cupsd);
    Picker picker{"fine"};
    auto chosen = qm::choose_printer("0x2a", picker.fn());
    ASSERT_TRUE(chosen.ok()) << err(chosen);
    ASSERT_TRUE(picker.offered);
    std::vector<std::string> names = picker.offered->names;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a4", "coarse", "fine", "letter", "margin8", "plain"}));
    EXPECT_EQ(picker.offered->preselected, "a4");
    EXPECT_EQ(picker.offered->owner, 0x2au);

    // Cancelled: no device. Without a picker, the default queue.
    Picker cancel{std::nullopt};
    auto cancelled = qm::choose_printer("0x1", cancel.fn());
    ASSERT_TRUE(cancelled.ok()) << err(cancelled);
    EXPECT_TRUE(cancelled->cancelled);
    EXPECT_FALSE(cancelled->device);
    auto plain = qm::choose_printer("0x1", {});
    ASSERT_TRUE(plain.ok()) << err(plain);
    EXPECT_EQ(plain->device->device_caps(qm::DeviceCap::HorzRes), 4760);

    // A name the server does not know, and a picker that fails.
    Picker unknown{"gone"};
    EXPECT_EQ(err(qm::choose_printer("0x1", unknown.fn())), tr("doc_no_printer_context"));
    qm::PrinterPicker failing = [](const qm::PrinterPick&) -> qm::Result<std::optional<std::string>> {
        return qm::Error("the dialog broke");
    };
    EXPECT_EQ(err(qm::choose_printer("0x1", failing)), "the dialog broke");
}

TEST(CupsPrinter, NoServerOrNoQueueSaysWhyWithTheSystemsCode)
{
    qm::set_language("en");
    struct Case {
        const char* what;
        bool running;
        ipp_status_t code;
        const char* words;  // beneath the message; null: libcups's own of the failed connection
    };
    const Case cases[] = {
        {"a server without queues", true, IPP_STATUS_ERROR_NOT_FOUND, "No destinations added."},
        {"no server: the port of one that has stopped", false, IPP_STATUS_ERROR_SERVICE_UNAVAILABLE, nullptr},
    };
    for (const auto& c : cases) {
        PrivateCupsd server({});
        QM_SKIP_WITHOUT(server);
        unsetenv("QUIREMARK_PRINT_TO");
        server.use();
        if (!c.running)
            server.stop();
        Picker picker{"a4"};
        auto r = qm::choose_printer("0x1", picker.fn());
        ASSERT_FALSE(r.ok()) << c.what;
        const auto& chain = r.error().chain();
        ASSERT_EQ(chain.size(), 2u) << c.what << ": " << r.error().text();
        EXPECT_EQ(chain[0], qm::translate_with("doc_printer_dialog", {std::to_string(c.code)})) << c.what;
        EXPECT_EQ(chain[1], c.words ? c.words : cupsLastErrorString()) << c.what;
        EXPECT_NE(chain[1], "") << c.what;
        EXPECT_FALSE(picker.offered) << c.what << ": no dialog without a queue";
    }
}

// ---- Jobs ------------------------------------------------------------------------

std::unique_ptr<qm::PrintDevice> cups_device(const char* queue)
{
    Picker picker{queue};
    auto chosen = qm::choose_printer("0x1", picker.fn());
    EXPECT_TRUE(chosen.ok() && chosen->device) << err(chosen);
    return chosen.ok() ? std::move(chosen->device) : nullptr;
}

// The server's jobs of a queue once none is still on its way (pending,
// held or processing); what a job ended as is the test's to judge.
std::vector<PrivateCupsd::Job> settled_jobs(const PrivateCupsd& cupsd, const std::string& queue)
{
    std::vector<PrivateCupsd::Job> jobs;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);;) {
        jobs = cupsd.jobs(queue);
        const bool moving = std::any_of(jobs.begin(), jobs.end(), [](const auto& j) { return j.state < IPP_JSTATE_STOPPED; });
        if (!moving || std::chrono::steady_clock::now() > until)
            return jobs;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The grey of an 8-bit sRGB raster page, as a scanner would see it.
qmtest::Grey grey_of(const qmtest::PwgPage& page)
{
    qmtest::Grey g;
    g.width = int(page.width);
    g.height = int(page.height);
    g.px.resize(size_t(g.width) * g.height);
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x) {
            const auto c = page.rgb(unsigned(x), unsigned(y));
            g.px[size_t(y) * g.width + x] = uint8_t((c[0] * 299 + c[1] * 587 + c[2] * 114) / 1000);
        }
    return g;
}

// A4 PWG raster of the whole sheet at 600 dpi, 8 bits of sRGB.
void expect_a4_at_600(const qmtest::PwgPage& page, const std::string& what)
{
    EXPECT_EQ(page.page_size_name, "iso_a4_210x297mm") << what;
    // Whole points, as libcups writes them (841.89 pt down).
    EXPECT_EQ(page.page_size[0], 595u) << what;
    EXPECT_EQ(page.page_size[1], 841u) << what;
    EXPECT_EQ(page.resolution[0], 600u) << what;
    EXPECT_EQ(page.resolution[1], 600u) << what;
    EXPECT_EQ(page.width, 4960u) << what;
    EXPECT_EQ(page.height, 7015u) << what;
    EXPECT_EQ(page.bits_per_color, 8u) << what;
    EXPECT_EQ(page.bits_per_pixel, 24u) << what;
    EXPECT_EQ(page.color_space, unsigned(CUPS_CSPACE_SRGB)) << what;
}

TEST(CupsPrinter, OneJobPerStudentSpooledAsA4RasterAt600Dpi)
{
    ASSERT_TRUE(qmtest::booklets().ready);
    const qmtest::Booklets& b = qmtest::booklets();
    Server server;
    QM_SKIP_WITHOUT(server.cupsd);
    auto device = cups_device("a4");
    ASSERT_TRUE(device);
    std::atomic<bool> stop{false};
    std::vector<std::string> progress;
    auto printed = qm::print_sheets_job(b.batch, *device, stop,
                                        [&](uint64_t, const std::string& label) { progress.push_back(label); });
    ASSERT_TRUE(printed.ok()) << err(printed) << "\n" << server.cupsd.log();
    EXPECT_EQ(*printed, 3u);
    EXPECT_EQ(progress, b.batch.labels);
    device.reset();

    const auto jobs = settled_jobs(server.cupsd, "a4");
    ASSERT_EQ(jobs.size(), 3u);
    for (size_t s = 0; s < 3; ++s) {
        const std::string what = "job of " + b.batch.labels[s];
        EXPECT_EQ(jobs[s].title, "Quiremark \u2013 " + b.cls.draft.title + " \u2013 " + b.batch.labels[s]);
        EXPECT_EQ(jobs[s].state, IPP_JSTATE_COMPLETED) << what << "\n" << server.cupsd.log();
        auto document = server.cupsd.job_document(jobs[s].id);
        ASSERT_TRUE(document) << what;
        std::string why;
        const auto pages = qmtest::read_pwg_raster(*document, &why);
        ASSERT_EQ(pages.size(), 2u) << what << ": " << why;
        for (int page = 1; page <= 2; ++page) {
            const qmtest::PwgPage& p = pages[size_t(page - 1)];
            const std::string at = what + ", page " + std::to_string(page);
            expect_a4_at_600(p, at);
            // White outside the printable area, which starts 100 px in.
            EXPECT_EQ(p.rgb(99, 99), (std::array<unsigned char, 3>{255, 255, 255})) << at;
            EXPECT_EQ(p.rgb(4860, 6915), (std::array<unsigned char, 3>{255, 255, 255})) << at;
            qmtest::expect_printed_sheet(grey_of(p), 600, b.payload(s, page), at);
        }
    }
}

// A queue that converts the raster for its printer is told the raster's
// resolution where the queue named it.
TEST(CupsPrinter, TheJobAsksForTheResolutionOfItsRaster)
{
    qm::set_language("en");
    Server server;
    QM_SKIP_WITHOUT(server.cupsd);
    // The queue without a resolution choice still reports 300 dpi for PWG raster.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"a4", "600dpi"}, {"fine", "600dpi"}, {"coarse", "360dpi"}, {"plain", "300dpi"}};
    for (const auto& [queue, asked] : cases) {
        auto device = cups_device(queue);
        ASSERT_TRUE(device);
        ASSERT_GE(device->start_doc(queue), 1) << device->last_error();
        ASSERT_EQ(device->start_page(), 1);
        ASSERT_EQ(device->end_page(), 1) << device->last_error();
        ASSERT_EQ(device->end_doc(), 1) << device->last_error();
        const auto jobs = settled_jobs(server.cupsd, queue);
        ASSERT_EQ(jobs.size(), 1u) << queue;
        EXPECT_EQ(jobs[0].state, IPP_JSTATE_COMPLETED) << queue;
        EXPECT_EQ(server.cupsd.job_attribute(jobs[0].id, "printer-resolution"), asked) << queue;
        EXPECT_EQ(server.cupsd.job_attribute(jobs[0].id, "media"), "iso_a4_210x297mm") << queue;
    }
}

// Red and blue squares at known places of an A4 page: the raster shows them
// in their colours, edge for edge, on the whole sheet, and nothing at all
// in the unprintable margins where the page has ink.
TEST(CupsPrinter, ColoursAndPlacesOfThePageOnTheSheet)
{
    qm::set_language("en");
    Server server;
    QM_SKIP_WITHOUT(server.cupsd);
    qmtest::MiniPage page;
    // A square of 72 pt (600 px) whose left edge is 1 inch in and whose top
    // edge is 2 inches down; a blue one of 36 pt in the bottom-right corner
    // ink that lies over the unprintable margin.
    page.content = "1 0 0 rg 72 " + qmtest::mini_number(841.8898 - 144 - 72) + " 72 72 re f " +
                   "0 0 1 rg 559.2756 0 36 36 re f";
    const std::string pdf = qmtest::make_mini_pdf({page});  // borrowed by the document
    auto doc = qm::open_pdf_document(pdf);
    ASSERT_TRUE(doc.ok()) << err(doc);
    auto device = cups_device("a4");
    ASSERT_TRUE(device);
    auto printed = qm::print_pdf_pages(*device, **doc, 0, 1, "squares");
    ASSERT_TRUE(printed.ok()) << err(printed);
    const auto jobs = settled_jobs(server.cupsd, "a4");
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].title, "squares");
    std::string why;
    const auto pages = qmtest::read_pwg_raster(server.cupsd.job_document(jobs[0].id).value_or(""), &why);
    ASSERT_EQ(pages.size(), 1u) << why;
    const qmtest::PwgPage& p = pages[0];
    expect_a4_at_600(p, "squares");
    using Rgb = std::array<unsigned char, 3>;
    const Rgb red{255, 0, 0}, blue{0, 0, 255}, white{255, 255, 255};
    // The red square spans x 600..1199, y 1200..1799 (a pixel of rounding
    // either way at its edges).
    EXPECT_EQ(p.rgb(601, 1201), red);
    EXPECT_EQ(p.rgb(1198, 1798), red);
    EXPECT_EQ(p.rgb(598, 1500), white);
    EXPECT_EQ(p.rgb(1201, 1500), white);
    EXPECT_EQ(p.rgb(900, 1198), white);
    EXPECT_EQ(p.rgb(900, 1801), white);
    // The blue square, 300 px in the sheet's corner, is printed only where
    // the printable area reaches: up to 100 px from the edges.
    EXPECT_EQ(p.rgb(4960 - 150, 7015 - 150), blue);
    EXPECT_EQ(p.rgb(4960 - 101, 7015 - 101), blue);
    EXPECT_EQ(p.rgb(4960 - 99, 7015 - 150), white);
    EXPECT_EQ(p.rgb(4960 - 150, 7015 - 99), white);
}

TEST(CupsPrinter, AnAbortLeavesACancelledJobAndNothingToPrint)
{
    qm::set_language("en");
    Server server;
    QM_SKIP_WITHOUT(server.cupsd);
    struct Case {
        const char* what;
        int pages_sent;  // whole pages before the end; -1: one page begun
        bool release;    // the device is dropped, not aborted
    };
    const Case cases[] = {
        {"aborted before a page", 0, false},
        {"aborted after a page", 1, false},
        {"aborted in the middle of a page", -1, false},
        {"released after a page", 1, true},
    };
    int expected_jobs = 0;
    for (const auto& c : cases) {
        auto device = cups_device("a4");
        ASSERT_TRUE(device);
        ASSERT_GE(device->start_doc(c.what), 1) << device->last_error();
        for (int i = 0; i < c.pages_sent; ++i) {
            ASSERT_EQ(device->start_page(), 1) << device->last_error();
            ASSERT_EQ(device->end_page(), 1) << device->last_error();
        }
        if (c.pages_sent < 0) {
            ASSERT_EQ(device->start_page(), 1);
        }
        if (c.release)
            device.reset();
        else
            EXPECT_EQ(device->abort_doc(), 1) << c.what << ": " << device->last_error();
        auto jobs = settled_jobs(server.cupsd, "a4");
        ASSERT_EQ(int(jobs.size()), ++expected_jobs) << c.what;
        EXPECT_EQ(jobs.back().title, c.what);
        EXPECT_EQ(jobs.back().state, IPP_JSTATE_CANCELED) << c.what;
        EXPECT_FALSE(server.cupsd.job_document(jobs.back().id)) << c.what << ": a document reached the server";
        if (c.release)
            continue;
        // The device prints again after an abort.
        ASSERT_GE(device->start_doc("after"), 1) << device->last_error();
        ASSERT_EQ(device->start_page(), 1);
        ASSERT_EQ(device->end_page(), 1);
        ASSERT_EQ(device->end_doc(), 1) << device->last_error();
        jobs = settled_jobs(server.cupsd, "a4");
        ASSERT_EQ(int(jobs.size()), ++expected_jobs) << c.what;
        EXPECT_EQ(jobs.back().state, IPP_JSTATE_COMPLETED) << c.what;
        EXPECT_TRUE(server.cupsd.job_document(jobs.back().id)) << c.what;
    }
}

}  // namespace

namespace {

// A device that hands every call to the CUPS one, and ends the server once
// this many pages were sent.
class ServerGoesAway final : public qm::PrintDevice {
public:
    ServerGoesAway(std::unique_ptr<qm::PrintDevice> d, PrivateCupsd& server, int pages)
        : d_(std::move(d)), server_(server), pages_(pages) {}
    int device_caps(qm::DeviceCap c) const override { return d_->device_caps(c); }
    int start_doc(std::string_view name) override { return d_->start_doc(name); }
    int start_page() override { return d_->start_page(); }
    HDC surface() override { return d_->surface(); }
    int end_page() override
    {
        const int r = d_->end_page();
        if (--pages_ == 0)
            server_.stop();
        return r;
    }
    int end_doc() override { return d_->end_doc(); }
    int abort_doc() override { return d_->abort_doc(); }
    std::string last_error() const override { return d_->last_error(); }

private:
    std::unique_ptr<qm::PrintDevice> d_;
    PrivateCupsd& server_;
    int pages_;
};

// The server going away in the middle of the second student's booklet: that
// student's page was not sent, with the connection's own reason beneath,
// and the program lives on to say so.
TEST(CupsPrinter, TheServerGoneInTheMiddleOfABooklet)
{
    ASSERT_TRUE(qmtest::booklets().ready);
    const qmtest::Booklets& b = qmtest::booklets();
    Server server;
    QM_SKIP_WITHOUT(server.cupsd);
    auto cups = cups_device("a4");
    ASSERT_TRUE(cups);
    ServerGoesAway device(std::move(cups), server.cupsd, 3);
    std::atomic<bool> stop{false};
    auto printed = qm::print_sheets_job(b.batch, device, stop, [](uint64_t, const std::string&) {});
    ASSERT_FALSE(printed.ok());
    const auto& chain = printed.error().chain();
    ASSERT_EQ(chain.size(), 3u) << printed.error().text();
    EXPECT_EQ(chain[0], qm::translate_with("doc_job_unconfirmed", {b.batch.labels[1], "1", "3"}));
    EXPECT_EQ(chain[1], tr("doc_page_not_sent"));
    EXPECT_NE(chain[2], "") << printed.error().text();
    EXPECT_EQ(chain[2].find("successful"), std::string::npos) << printed.error().text();
}

}  // namespace
