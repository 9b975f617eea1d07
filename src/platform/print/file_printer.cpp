// The file back end of the print layer: a printer that writes each document
// into a folder as PNG pages of the whole physical sheet, for tests and for
// checking a printout without paper. Set up by an optional printer.json in
// the folder (resolution, sheet, printable area, the dialog's answer, a page
// that fails, a page that waits).
#include "platform/print/print_device.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#pragma GCC diagnostic pop

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "core/i18n.h"
#include "core/json.h"
#include "core/numbers.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/image_codec.h"
#include "platform/print/page_area.h"

namespace qm {

namespace {

// Runs a print job against a folder instead of a printer. Choosing the device checks the folder
// and reads printer.json into a setup, which either ends the choice (cancelled, or a dialog error)
// or is copied into a device. The device collects a document in a hidden ".part" folder, one PNG
// for each finished page, and renames that folder when the document ends. Calls must nest:
// start_doc, then start_page, painting and end_page for each page, then end_doc or abort_doc.
struct FileSetup {
    int dpi = 150;
    // Index 0 runs across the sheet, index 1 down, also in the two pairs below. At 150 dpi the
    // default is A4 (1240 / 150 is about 8.27 inches) with 25 pixels of margin on each side: 25 +
    // 1190 + 25 = 1240.
    int physical[2] = {1240, 1754};
    int offset[2] = {25, 25};
    int printable[2] = {1190, 1704};
    // "print", "cancel", or a dialog error code.
    std::string answer = "print";
    // Read only when `answer` is "code", the internal value that read_setup stores for a numeric
    // answer.
    int64_t dialog_code = 0;
    uint64_t fail_page = 0;  // the k-th end_page of the device fails; 0 = none
    // The k-th end_page of the device waits, with a file "held" in the
    // folder, until a file "release" is there: a job caught in the middle
    // of a document, for as long as a test needs. 0 = none.
    uint64_t hold_page = 0;
};

Error setup_error(std::string why) { return Error(std::move(why)).context(std::string(translate("doc_no_printer_context"))); }

Result<int> int_member(const json::Value& v, std::string_view name, int64_t low)
{
    // An unsigned value above INT32_MAX is refused before the conversion to int64_t below could
    // wrap.
    if (!v.is_integer() || (v.kind() == json::Kind::UInt && v.as_uint() > uint64_t(INT32_MAX)))
        return setup_error("printer.json: \"" + std::string(name) + "\" must be a whole number");
    const int64_t n = v.kind() == json::Kind::Int ? v.as_int() : int64_t(v.as_uint());
    // `low` itself is allowed: 0 for an offset, 1 elsewhere. A fail_page or hold_page of 0 in the
    // file is therefore refused; "none" is said by leaving the member out.
    if (n < low)
        return setup_error("printer.json: \"" + std::string(name) + "\" is too small");
    return int(n);
}

// Writes `out` one element at a time, so a bad second number leaves the first already replaced.
// read_setup then drops the whole setup.
Status pair_member(const json::Value& v, std::string_view name, int64_t low, int out[2])
{
    if (!v.is_array() || v.items().size() != 2)
        return setup_error("printer.json: \"" + std::string(name) + "\" must be a pair of whole numbers");
    for (int i = 0; i < 2; ++i) {
        QM_TRY_ASSIGN(out[i], int_member(v.items()[size_t(i)], name, low));
    }
    return ok();
}

Result<FileSetup> read_setup(const fs::Path& folder)
{
    FileSetup s;
    const fs::Path file = folder / "printer.json";
    QM_TRY_ASSIGN(bool present, fs::exists(file));
    // No file means a plain printer with the defaults that accepts every job.
    if (!present)
        return s;
    auto text = fs::read_file(file);
    if (!text)
        return std::move(text).error().context(std::string(translate("doc_no_printer_context")));
    auto parsed = json::parse(*text);
    if (!parsed)
        return std::move(parsed).error().context(std::string(translate("doc_no_printer_context")));
    const json::Value& v = *parsed;
    if (!v.is_object())
        return setup_error("printer.json must hold an object");
    for (const auto& m : v.members()) {
        if (m.first == "dpi") {
            QM_TRY_ASSIGN(s.dpi, int_member(m.second, m.first, 1));
        } else if (m.first == "physical") {
            QM_TRY(pair_member(m.second, m.first, 1, s.physical));
        } else if (m.first == "offset") {
            QM_TRY(pair_member(m.second, m.first, 0, s.offset));
        } else if (m.first == "printable") {
            QM_TRY(pair_member(m.second, m.first, 1, s.printable));
        } else if (m.first == "answer") {
            // Any other string is an error, "code" included, so a file cannot select the numeric
            // case without giving a number.
            if (m.second.is_string() && (m.second.as_string() == "print" || m.second.as_string() == "cancel")) {
                s.answer = m.second.as_string();
            } else if (m.second.is_integer()) {
                s.answer = "code";
                s.dialog_code = m.second.kind() == json::Kind::Int ? m.second.as_int() : int64_t(m.second.as_uint());
            } else {
                return setup_error("printer.json: \"answer\" must be \"print\", \"cancel\" or a number");
            }
        } else if (m.first == "fail_page") {
            QM_TRY_ASSIGN(int k, int_member(m.second, m.first, 1));
            s.fail_page = uint64_t(k);
        } else if (m.first == "hold_page") {
            QM_TRY_ASSIGN(int k, int_member(m.second, m.first, 1));
            s.hold_page = uint64_t(k);
        } else {
            // Refused so that a misspelled member does not silently leave its default in force.
            return setup_error("printer.json: unknown member \"" + m.first + "\"");
        }
    }
    // Checked after the loop because members come in any order and omitted ones keep their
    // defaults: a file that only sets "physical" to 1200 by 1754 fails here, as 25 + 1190 = 1215.
    // The sum is taken in 64 bits since two large ints could overflow.
    if (int64_t(s.offset[0]) + s.printable[0] > s.physical[0] || int64_t(s.offset[1]) + s.printable[1] > s.physical[1])
        return setup_error("printer.json: the printable area does not lie on the sheet");
    return s;
}

// The number of a document folder ("0001") or of one being written
// (".0001.part"); 0 for any other name.
uint64_t document_number(const std::string& name)
{
    std::string_view digits = name;
    if (starts_with(digits, ".") && ends_with(digits, ".part")) {
        // ".0012.part" loses one character in front and five behind, leaving "0012", which gives
        // 12.
        digits.remove_prefix(1);
        digits.remove_suffix(5);
    }
    if (digits.size() < 4 || digits.front() == '+')
        return 0;
    auto n = parse_unsigned(digits);
    return n ? *n : 0;
}

std::string four_digits(uint64_t n)
{
    // Pads 7 to "0007" and leaves 12345 as it is; the size test also keeps the unsigned
    // subtraction from wrapping.
    std::string s = format_u64(n);
    return s.size() < 4 ? std::string(4 - s.size(), '0') + s : s;
}

// Two members carry the state: a non-empty `part_` means a document is open, an open `page_` means
// a page is.
class FileDevice final : public PrintDevice {
public:
    FileDevice(fs::Path folder, FileSetup setup) : folder_(std::move(folder)), setup_(setup) {}
    // Removes a document left unfinished. After a successful end_doc `part_` is empty, so nothing
    // is deleted.
    ~FileDevice() override { (void)abort_doc(); }

    int device_caps(DeviceCap cap) const override
    {
        switch (cap) {
        case DeviceCap::LogPixelsX:
        case DeviceCap::LogPixelsY:
            return setup_.dpi;
        case DeviceCap::PhysicalWidth:
            return setup_.physical[0];
        case DeviceCap::PhysicalHeight:
            return setup_.physical[1];
        case DeviceCap::HorzRes:
            return setup_.printable[0];
        case DeviceCap::VertRes:
            return setup_.printable[1];
        case DeviceCap::PhysicalOffsetX:
            return setup_.offset[0];
        case DeviceCap::PhysicalOffsetY:
            return setup_.offset[1];
        }
        return 0;
    }

    int start_doc(std::string_view name) override
    {
        if (!part_.empty())
            return fail("a document is already open");
        auto listed = fs::list_directory(folder_);
        if (!listed)
            return fail(listed.error().text());
        uint64_t highest = 0;
        // Unfinished documents count too: with "0001" and ".0003.part" in the folder the next one
        // is "0004".
        for (const fs::Path& p : *listed)
            highest = std::max(highest, document_number(p.filename().string()));
        number_ = four_digits(highest + 1);
        part_ = folder_ / ("." + number_ + ".part");
        std::error_code ec;
        // create_directory returns false without an error when the folder exists, so both results
        // are tested. `part_` is cleared on failure, or a later abort_doc would delete a folder
        // this device did not create.
        if (!std::filesystem::create_directory(part_, ec) || ec) {
            part_.clear();
            return fail(ec ? ec.message() : "the document folder exists already");
        }
        auto written = fs::write_file_atomic(part_ / "name.txt", name, false);
        if (!written) {
            (void)abort_doc();
            // Comes after abort_doc, whose own failure would otherwise replace the write's error
            // text.
            return fail(written.error().text());
        }
        // File numbers restart with each document; `end_pages_` is not reset, so fail_page 3 hits
        // the first page of a second document when the first had two.
        pages_ = 0;
        return 1;
    }

    int start_page() override
    {
        if (part_.empty() || page_.is_open())
            return fail("no document is open");
        Status opened = page_.open(setup_.printable[0], setup_.printable[1]);
        return opened ? 1 : fail(opened.error().text());
    }

    HDC surface() override { return page_.surface(); }

    int end_page() override
    {
        if (!page_.is_open())
            return fail("no page is open");
        // Counted before anything can fail, so a refused page is counted and the next end_page
        // gets past fail_page.
        ++end_pages_;
        if (setup_.fail_page != 0 && end_pages_ == setup_.fail_page) {
            // The page must be closed even when refused, because start_page and end_doc reject an
            // open one.
            page_.close();
            return fail("the test printer refused this page (fail_page " + format_u64(setup_.fail_page) + ")");
        }
        if (setup_.hold_page != 0 && end_pages_ == setup_.hold_page) {
            (void)fs::write_file_atomic(folder_ / "held", "", true);
            // Blocks the calling thread without a time limit, looking every 20 ms. The page is not
            // yet written and the document still has its ".part" name.
            while (!fs::is_regular_file(folder_ / "release"))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Encoded before close() gives the pixels back; the result is tested after it, so a failed
        // encoding ends the page as well.
        auto png = sheet_png();
        page_.close();
        if (!png)
            return fail(png.error().text());
        // Raised only once the PNG exists, so a page refused by fail_page leaves no gap in the
        // file names.
        std::string page = format_u64(++pages_);
        page = std::string(page.size() < 3 ? 3 - page.size() : 0, '0') + page;
        auto written = fs::write_file_atomic(part_ / ("page-" + page + ".png"), *png, false);
        if (!written)
            return fail(written.error().text());
        return 1;
    }

    int end_doc() override
    {
        if (part_.empty() || page_.is_open())
            return fail("no document is open");
        // The final name appears only here, with all pages already inside, so a numbered folder is
        // a finished document.
        auto moved = fs::move_no_replace(part_, folder_ / number_);
        if (!moved) {
            (void)abort_doc();
            return fail(moved.error().text());
        }
        part_.clear();
        return 1;
    }

    int abort_doc() override
    {
        page_.close();
        // Without a document this succeeds, which lets the destructor and repeated calls use it
        // freely.
        if (part_.empty())
            return 1;
        auto removed = fs::remove_all(part_);
        // Forgotten even when the removal failed, so the device can start another document; what
        // remains on disk still counts in the numbering.
        part_.clear();
        return removed ? 1 : fail(removed.error().text());
    }

    std::string last_error() const override { return error_; }

private:
    // Returns the 0 that callers pass on as their failure. Success does not clear the text, so
    // last_error is meaningful only right after a failed call.
    int fail(std::string why)
    {
        error_ = std::move(why);
        return 0;
    }

    // The whole physical sheet, white, with the printable area at its offset.
    Result<std::string> sheet_png() const
    {
        // Exceptions from allocation and encoding become errors here, since end_page reports by
        // its return value.
        try {
            // Blue-green-red, as the PNG encoder takes it.
            cv::Mat sheet(setup_.physical[1], setup_.physical[0], CV_8UC3);
            // With the defaults, rows 0 to 24 are white and rows 25 to 1728 carry the area's rows
            // 0 to 1703 in pixels 25 to 1214.
            for (int y = 0; y < setup_.physical[1]; ++y)
                page_.sheet_row(y, setup_.physical[0], setup_.offset[0], setup_.offset[1], false, sheet.ptr<uint8_t>(y));
            std::vector<uchar> buf;
            // Level 1: a 600 dpi sheet is a hundred megabytes of pixels, mostly white.
            if (!cv::imencode(".png", sheet, buf, {cv::IMWRITE_PNG_COMPRESSION, 1}))
                return Error("the PNG encoder refused the page");
            return with_png_resolution(std::string(buf.begin(), buf.end()), uint32_t(setup_.dpi));
        } catch (const cv::Exception& e) {
            return Error(e.what());
        } catch (const std::bad_alloc&) {
            return Error(fs::os_error_text(ENOMEM));
        }
    }

    fs::Path folder_;
    FileSetup setup_;
    fs::Path part_;        // the document being written, empty when none
    std::string number_;   // its final name
    uint64_t pages_ = 0;   // pages of the current document
    uint64_t end_pages_ = 0;  // every end_page of this device
    PageArea page_;
    std::string error_;
};

}  // namespace

Result<DeviceChoice> choose_file_device(const std::string& folder)
{
    const fs::Path dir(folder);
    std::error_code ec;
    const auto st = std::filesystem::status(dir, ec);
    // The system's own error comes first; otherwise ENOTDIR stands for a path that is something
    // other than a folder, ENOENT for one that is absent.
    if (ec || !std::filesystem::is_directory(st))
        return Error(fs::os_error_text(ec ? ec.value() : (std::filesystem::exists(st) ? ENOTDIR : ENOENT)))
            .context(std::string(translate("doc_no_printer_context")));
    QM_TRY_ASSIGN(FileSetup setup, read_setup(dir));
    // Cancelling is a success without a device, while a dialog code is an error. Both come after
    // read_setup, so a broken printer.json is reported whatever the answer.
    if (setup.answer == "cancel")
        return DeviceChoice{true, nullptr};
    if (setup.answer == "code")
        return message_error("doc_printer_dialog", {format_i64(setup.dialog_code)});
    return DeviceChoice{false, std::make_unique<FileDevice>(dir, setup)};
}

}  // namespace qm
