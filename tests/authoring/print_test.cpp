// Printing through the file back end of the print layer: the page checks at
// 0.1 mm per pixel, the dialog's answers, booklets printed one document per
// student and read back (corner marks, QR codes), no half documents, and the
// print job's frame: first poll, stopping, a faulting worker.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#pragma GCC diagnostic pop

#include "authoring/print.h"
#include "authoring/print_fixture.h"
#include "platform/x11_geometry.h"
#include "core/i18n.h"
#include "platform/files.h"
#include "support/filled_sheets.h"
#include "support/temp.h"

namespace {

namespace fs = std::filesystem;
using qmtest::Booklets;
using qmtest::booklets;
using qmtest::pages_of;

// The language is looked up at the time of the call, so a test sets it before it builds expected
// texts with either form.
std::string tr(std::string_view key) { return std::string(qm::translate(key)); }
std::string tr(std::string_view key, std::vector<std::string> args) { return qm::translate_with(key, args); }
// A success reads "ok" instead of an empty string, so a comparison with an expected error text
// fails with a readable message when the call unexpectedly succeeds.
template <class T>
std::string err(const qm::Result<T>& r)
{
    return r.ok() ? "ok" : r.error().text();
}

// A device that reports capabilities, prints nothing and may count how
// often it is released.
class StubDevice final : public qm::PrintDevice {
public:
    // The counter is not owned and has to outlive the device, because the destructor writes to it.
    // It is atomic since a worker thread may drop the last reference.
    explicit StubDevice(std::array<int, 8> caps, std::atomic<int>* released = nullptr)
        : caps_(caps), released_(released)
    {
    }
    ~StubDevice() override
    {
        if (released_)
            ++*released_;
    }
    // The enumerator's value is the index, so the order of the numbers in the test table has to
    // follow the order of DeviceCap.
    int device_caps(qm::DeviceCap c) const override { return caps_[size_t(c)]; }
    // Zero here, where the file device answers 1 for a started document or page. The tests only
    // ask this stub for its capabilities or hold it until release.
    int start_doc(std::string_view) override { return 0; }
    int start_page() override { return 0; }
    HDC surface() override { return nullptr; }
    int end_page() override { return 0; }
    int end_doc() override { return 0; }
    int abort_doc() override { return 1; }
    std::string last_error() const override { return "unused"; }

private:
    std::array<int, 8> caps_;
    std::atomic<int>* released_;
};

TEST(PrinterPage, A4AndMarginsAtATenthOfAMillimetre)
{
    // Must come before the table, whose expected errors are translated while it is being built.
    qm::set_language("en");
    // dpi x, dpi y, physical w, h, printable w, h, offset x, y; at 254 dpi a pixel is 0.1 mm.
    struct Case {
        const char* what;
        // The right and bottom margins are not given but follow from the rest: physical size minus
        // offset minus printable size. With 2100 - 40 - 1989 = 71 the right margin is 7.1 mm and
        // is refused; with 2970 - 40 - 2860 = 70 the bottom one is 7.0 mm and passes.
        std::array<int, 8> caps;
        // Empty when the page is to be accepted.
        std::string error;
    } cases[] = {
        {"A4 with 4 mm margins", {254, 254, 2100, 2970, 2020, 2890, 40, 40}, ""},
        {"211.9 x 296.1 mm", {254, 254, 2119, 2961, 2019, 2861, 50, 50}, ""},
        {"212 mm wide", {254, 254, 2120, 2970, 2040, 2890, 40, 40}, tr("doc_choose_a4")},
        {"295 mm high", {254, 254, 2100, 2950, 2020, 2870, 40, 40}, tr("doc_choose_a4")},
        {"landscape", {254, 254, 2970, 2100, 2890, 2020, 40, 40}, tr("doc_choose_a4")},
        {"left margin 7.0 mm", {254, 254, 2100, 2970, 2000, 2890, 70, 40}, ""},
        {"left margin 7.1 mm", {254, 254, 2100, 2970, 2000, 2890, 71, 40}, tr("doc_printer_margin")},
        {"right margin 7.1 mm", {254, 254, 2100, 2970, 1989, 2890, 40, 40}, tr("doc_printer_margin")},
        {"top margin 7.1 mm", {254, 254, 2100, 2970, 2020, 2800, 40, 71}, tr("doc_printer_margin")},
        {"bottom margin 7.0 mm", {254, 254, 2100, 2970, 2020, 2860, 40, 40}, ""},
        {"bottom margin 7.1 mm", {254, 254, 2100, 2970, 2020, 2859, 40, 40}, tr("doc_printer_margin")},
        {"no resolution", {0, 254, 2100, 2970, 2020, 2890, 40, 40}, tr("doc_invalid_resolution")},
        {"600 by 300 dpi", {600, 300, 4961, 3508, 4861, 3408, 50, 50}, ""},
    };
    // The sizes bracket the tolerance around 210 x 297 mm: 1.9 mm too wide passes, 2.0 mm too wide
    // or too short does not. The last case has unequal resolutions: 4961 px at 600 dpi and 3508 px
    // at 300 dpi are again A4, which holds only if each axis is converted with its own dpi.
    for (const auto& c : cases) {
        StubDevice d(c.caps);
        auto r = qm::check_printer_page(d);
        EXPECT_EQ(r.ok() ? "" : r.error().text(), c.error) << c.what;
        if (r.ok()) {
            // Drawing starts at the corner of the printable area, so the whole sheet is placed at
            // minus the offset, here -40 for a 4 mm margin. Without the shift everything would
            // print that much too far right and down.
            EXPECT_EQ(r->x, -c.caps[6]) << c.what;
            EXPECT_EQ(r->y, -c.caps[7]) << c.what;
            EXPECT_EQ(r->width, c.caps[2]) << c.what;
        }
    }
}

TEST(PrinterPage, WindowIds)
{
    EXPECT_EQ(qm::parse_window_id("0x1A2B").value(), 0x1A2Bu);
    // A doubled prefix is tolerated, and so is a plus sign after it.
    EXPECT_EQ(qm::parse_window_id("0x0x1A2B").value(), 0x1A2Bu);
    EXPECT_EQ(qm::parse_window_id("0x+ff").value(), 0xFFu);
    // The largest 64-bit value still fits; the 17-digit number below is one more than that and has
    // to be reported as too large, not wrapped to 0.
    EXPECT_EQ(qm::parse_window_id("0xffffffffffffffff").value(), UINT64_MAX);
    EXPECT_EQ(err(qm::parse_window_id("0x")), "cannot parse integer from empty string");
    EXPECT_EQ(err(qm::parse_window_id("0xg1")), "invalid digit found in string");
    EXPECT_EQ(err(qm::parse_window_id("0x10000000000000000")), "number too large to fit in target type");
}

// A file printer folder with this printer.json ("" for none).
struct PrinterFolder {
    explicit PrinterFolder(const std::string& setup = "")
    {
        // With no file the printer takes its defaults, which give a usable A4 device.
        if (!setup.empty())
            qmtest::write_text(dir.path() / "printer.json", setup);
    }
    qm::Result<qm::DeviceChoice> choose() const { return qm::choose_file_device(dir.path().string()); }
    std::vector<std::string> entries() const
    {
        // Everything but the setup counts, including hidden names, so an unfinished ".0001.part"
        // folder shows up too.
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir.path()))
            if (e.path().filename() != "printer.json")
                out.push_back(e.path().filename().string());
        // Directory iteration has no defined order; the tests compare whole lists and take back()
        // as the highest number.
        std::sort(out.begin(), out.end());
        return out;
    }
    qmtest::Scratch dir;
};

TEST(FilePrinter, DialogAnswersAndSetups)
{
    qm::set_language("en");
    EXPECT_TRUE(PrinterFolder().choose()->device);
    // Cancelling is a successful result with a flag, not an error.
    EXPECT_TRUE(PrinterFolder(R"({"answer":"cancel"})").choose()->cancelled);
    EXPECT_EQ(err(PrinterFolder(R"({"answer":1234})").choose()), tr("doc_printer_dialog", {"1234"}));
    // Broken JSON, a wrong top-level type, wrong value types, a pair with one number, a printable
    // width of 2000 px on a 1240 px sheet and an unknown answer.
    for (const char* bad : {"{", "[]", R"({"dpi":"150"})", R"({"physical":[1240]})", R"({"printable":[2000,1704]})",
                            R"({"answer":"yes"})", R"({"colour":true})"}) {
        auto r = PrinterFolder(bad).choose();
        ASSERT_FALSE(r.ok()) << bad;
        // Only the outermost message is common to these setups, so the causes behind it are not
        // compared.
        EXPECT_EQ(r.error().chain().front(), tr("doc_no_printer_context")) << bad;
    }
    auto missing = qm::choose_file_device("/nonexistent/printer");
    EXPECT_EQ(err(missing), tr("doc_no_printer_context") + ": No such file or directory (os error 2)");
    const PrinterFolder folder;
    auto file = qm::choose_file_device((folder.dir.path() / "printer.json").string());
    qmtest::write_text(folder.dir.path() / "file", "x");
    EXPECT_EQ(err(qm::choose_file_device((folder.dir.path() / "file").string())),
              tr("doc_no_printer_context") + ": Not a directory (os error 20)");

    // The variable chooses the file back end; the checked page decides.
    const PrinterFolder margins(R"({"offset":[42,25],"printable":[1173,1704]})");
    // An offset of 42 px at 150 dpi is 42 * 25.4 / 150 = 7.11 mm, just over the 7.0 mm limit.
    setenv("QUIREMARK_PRINT_TO", margins.dir.path().c_str(), 1);
    EXPECT_EQ(err(qm::choose_printer("0x1", {})), tr("doc_printer_margin"));
    const PrinterFolder good;
    setenv("QUIREMARK_PRINT_TO", good.dir.path().c_str(), 1);
    EXPECT_TRUE(qm::choose_printer("0x0x1", {})->device);
    // The window id is parsed even when the file back end is chosen.
    EXPECT_EQ(err(qm::choose_printer("0x", {})), "cannot parse integer from empty string");
    // The environment belongs to the whole process, so the variable would otherwise redirect later
    // calls of choose_printer.
    unsetenv("QUIREMARK_PRINT_TO");
}

// Hands over ownership of the chosen device. On an error or a cancelled dialog it records a
// failure and returns null, which the caller has to expect.
std::unique_ptr<qm::PrintDevice> device_in(const PrinterFolder& f)
{
    auto c = f.choose();
    EXPECT_TRUE(c.ok() && c->device) << err(c);
    return c.ok() ? std::move(c->device) : nullptr;
}

// Runs the job on the calling thread with a stop flag that stays false and progress thrown away.
// The value is the number of students printed.
qm::Result<uint64_t> print_batch(const qm::SheetBatch& batch, qm::PrintDevice& device)
{
    std::atomic<bool> stop{false};
    return qm::print_sheets_job(batch, device, stop, [](uint64_t, const std::string&) {});
}

// Forces three 8-bit channels whatever the PNG stores, as the Vec3b reads and the BGR conversion
// need. An unreadable file gives an empty image, which the size check catches.
cv::Mat read_png(const fs::path& p) { return cv::imread(p.string(), cv::IMREAD_COLOR); }

TEST(FilePrinter, OneDocumentPerStudentAtTrueSize)
{
    ASSERT_TRUE(booklets().ready);
    const Booklets& b = booklets();
    ASSERT_EQ(b.set.pages_per_student, 2u) << "the fixture should be a two-page booklet";
    PrinterFolder folder;
    auto device = device_in(folder);
    ASSERT_TRUE(device);
    auto printed = print_batch(b.batch, *device);
    ASSERT_TRUE(printed.ok()) << err(printed);
    EXPECT_EQ(*printed, 3u);
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"0001", "0002", "0003"}));
    for (size_t s = 0; s < 3; ++s) {
        const fs::path doc = folder.dir.path() / ("000" + std::to_string(s + 1));
        EXPECT_EQ(qm::fs::read_file(doc / "name.txt").value(),
                  "Quiremark \u2013 " + b.cls.draft.title + " \u2013 " + b.batch.labels[s]);
        for (int page = 1; page <= 2; ++page) {
            const fs::path png = doc / ("page-00" + std::to_string(page) + ".png");
            cv::Mat img = read_png(png);
            // A4 at 150 dpi: 210 / 25.4 * 150 = 1240 and 297 / 25.4 * 150 = 1754, rounded.
            ASSERT_EQ(img.cols, 1240);
            ASSERT_EQ(img.rows, 1754);
            // The resolution travels with the picture: 5906 pixels a metre.
            const std::string bytes = qm::fs::read_file(png).value();
            // The length is explicit because the literal contains zero bytes. 0x1712 is 5906, from
            // 150 / 0.0254, once for each axis, and the final 1 is the unit metre.
            EXPECT_NE(bytes.find(std::string("pHYs\0\0\x17\x12\0\0\x17\x12\x01", 13)), std::string::npos);
            // White outside the printable area.
            EXPECT_EQ(img.at<cv::Vec3b>(10, 10), cv::Vec3b(255, 255, 255));
            // at() takes the row first, so this is the bottom right corner.
            EXPECT_EQ(img.at<cv::Vec3b>(1740, 1230), cv::Vec3b(255, 255, 255));
            // Each corner mark's centre 10 mm from both edges (59.06 px at 150 dpi).
            cv::Mat grey;
            cv::cvtColor(img, grey, cv::COLOR_BGR2GRAY);
            qmtest::Grey g;
            g.width = grey.cols;
            g.height = grey.rows;
            // One flat copy is enough because cvtColor has just allocated the image without gaps
            // between rows.
            g.px.assign(grey.data, grey.data + grey.total());
            qmtest::expect_printed_sheet(g, 150, b.payload(s, page), png.string());
        }
    }
    // The next job continues the numbering.
    qm::SheetBatch one = b.batch;
    ASSERT_TRUE(print_batch(one, *device).ok());
    // Three more documents follow 0003 on the same device.
    EXPECT_EQ(folder.entries().back(), "0006");
}

TEST(FilePrinter, NothingHalfPrinted)
{
    ASSERT_TRUE(booklets().ready);
    qm::set_language("en");
    const Booklets& b = booklets();
    {
        // 3 students x 2 pages against a PDF of 5 pages.
        qm::SheetBatch five = b.batch;
        five.pdf = pages_of(b.batch.pdf, {"1-5"});
        PrinterFolder folder;
        auto device = device_in(folder);
        EXPECT_EQ(err(print_batch(five, *device)), tr("doc_wrong_page_count"));
        // The page count is checked before the first document is started, so even the students
        // whose pages exist get nothing.
        EXPECT_TRUE(folder.entries().empty());
    }
    {
        // The third end_page is the second student's first page.
        PrinterFolder folder(R"({"fail_page":3})");
        // Pages are counted across documents: the first student uses 1 and 2, so 3 falls in the
        // second booklet.
        auto device = device_in(folder);
        auto r = print_batch(b.batch, *device);
        ASSERT_FALSE(r.ok());
        const auto& chain = r.error().chain();
        ASSERT_GE(chain.size(), 3u);
        // The chain runs from the outside in: first the student whose document failed, then the
        // step that failed.
        EXPECT_EQ(chain[0], tr("doc_job_unconfirmed", {b.batch.labels[1], "1", "3"}));
        EXPECT_EQ(chain[1], tr("doc_page_not_sent"));
        // The first student's finished document stays, and the begun second one leaves no trace.
        EXPECT_EQ(folder.entries(), std::vector<std::string>{"0001"});
        EXPECT_TRUE(fs::exists(folder.dir.path() / "0001" / "page-002.png"));
    }
    {
        // A device released in the middle of a document takes it back.
        PrinterFolder folder;
        auto device = device_in(folder);
        ASSERT_EQ(device->start_doc("half"), 1);
        ASSERT_EQ(device->start_page(), 1);
        ASSERT_EQ(device->end_page(), 1);
        // A document is built under a hidden name and has its plain number only once it is
        // complete.
        EXPECT_EQ(folder.entries(), std::vector<std::string>{".0001.part"});
        // Neither end_doc nor abort_doc was called, so the cleanup has to come from the
        // destructor.
        device.reset();
        EXPECT_TRUE(folder.entries().empty());
    }
}

// ---- The job frame ------------------------------------------------------------------

qm::Result<qm::PrintStatus> poll_until_finished(qm::PrintJob& job)
{
    // Waits at most about 30 seconds (3000 times 10 ms), so a stuck worker fails the test instead
    // of hanging it here.
    for (int i = 0; i < 3000; ++i) {
        auto s = qm::print_job_status(job);
        // An error ends the polling as well, since it is also a final outcome.
        if (!s.ok() || s->finished)
            return s;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return qm::Error("the job did not finish");
}

TEST(PrintJobs, FirstPollIsBusyBeforeAnyMessage)
{
    std::mutex m;
    std::condition_variable cv;
    bool go = false;
    qm::PrintJob job = qm::start_print_worker("a1", 4, false, [&](const std::atomic<bool>&, const qm::PrintProgressFn& p) {
        std::unique_lock lock(m);
        // The worker is held here until the first poll has been read, so no progress can arrive
        // earlier. The predicate also covers a notification sent before the wait begins.
        cv.wait(lock, [&] { return go; });
        p(1, "Anna (1)");
        return qm::Result<uint64_t>(uint64_t(4));
    });
    auto first = qm::print_job_status(job);
    ASSERT_TRUE(first.ok());
    EXPECT_FALSE(first->finished);
    EXPECT_EQ(qm::json::write(first->report), R"({"done":0,"label":"","state":"busy","total":4})");
    {
        std::lock_guard lock(m);
        go = true;
    }
    cv.notify_all();
    auto last = poll_until_finished(job);
    ASSERT_TRUE(last.ok()) << err(last);
    EXPECT_EQ(qm::json::write(last->report), R"({"done":4,"state":"done","total":4})");
}

TEST(PrintJobs, AFaultingWorkerReleasesThePrinterAndSendsNoFinish)
{
    qm::set_language("en");
    std::atomic<int> released{0};
    // The capabilities are all zero because this job never asks for them.
    auto device = std::make_shared<StubDevice>(std::array<int, 8>{}, &released);
    qm::PrintJob job = qm::start_print_worker(
        "a1", 2, false, [device](const std::atomic<bool>&, const qm::PrintProgressFn& p) -> qm::Result<uint64_t> {
            p(0, "Anna (1)");
            throw std::runtime_error("worker fault");
        });
    // The worker's function now holds the only reference, so the count shows whether the job frame
    // lets go of it after the exception.
    device.reset();
    auto r = poll_until_finished(job);
    EXPECT_EQ(err(r), tr("doc_print_stopped"));
    EXPECT_EQ(released.load(), 1);
}

TEST(PrintJobs, StoppingAfterTheSecondOfFive)
{
    ASSERT_TRUE(booklets().ready);
    qm::set_language("en");
    // A copy, because the booklets are shared by all tests in the process.
    qm::SheetBatch five = booklets().batch;
    // Five students: the three booklets and the first two again.
    five.labels = {"A (1)", "B (2)", "C (3)", "D (4)", "E (5)"};
    // All six pages, then the first four again: 10 pages, which matches five students of two
    // pages.
    five.pdf = pages_of(five.pdf, {"1-z", "1-4"});

    PrinterFolder folder;
    auto device = std::shared_ptr<qm::PrintDevice>(device_in(folder));
    auto batch = std::make_shared<qm::SheetBatch>(five);
    // printstop's flag, handed to the worker once the job exists.
    auto handover = std::make_shared<std::promise<std::shared_ptr<std::atomic<bool>>>>();
    // The worker may run before start_print_worker has returned the job that carries the flag.
    // get() blocks it until then, and a shared future can be copied into the lambda and read
    // there.
    std::shared_future<std::shared_ptr<std::atomic<bool>>> flag = handover->get_future().share();
    qm::PrintJob job = qm::start_print_worker(
        "a1", 5, true, [batch, device, flag](const std::atomic<bool>& stop, const qm::PrintProgressFn& p) {
            std::shared_ptr<std::atomic<bool>> printstop = flag.get();
            // The teacher presses stop while the second student is printing.
            return qm::print_sheets_job(*batch, *device, stop, [&](uint64_t i, const std::string& label) {
                p(i, label);
                // The index counts from 0, so this is the second student. The flag does not cut
                // that document short: two are finished and the third is not started.
                if (i == 1)
                    printstop->store(true);
            });
        });
    // Has to precede the polling, since the worker prints nothing until it has the flag.
    handover->set_value(job.stop);
    device.reset();
    auto r = poll_until_finished(job);
    ASSERT_TRUE(r.ok()) << err(r);
    EXPECT_EQ(qm::json::write(r->report), R"({"done":2,"state":"stopped","total":5})");
    EXPECT_EQ(folder.entries(), (std::vector<std::string>{"0001", "0002"}));
}

}  // namespace
