// The CUPS back end of the print layer: the teacher's queues through libcups,
// each document one job of A4 pages sent as PWG raster of the whole sheet
// at the queue's resolution, the printable area taken from the queue's A4
// entry.
#include "platform/print/print_device.h"

#include <cups/cups.h>
#include <cups/raster.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "core/i18n.h"
#include "core/numbers.h"
#include "platform/files.h"
#include "platform/print/page_area.h"

namespace qm {

namespace {

constexpr const char* a4_media = "iso_a4_210x297mm";

// The last error of libcups as a chain: the key's text over CUPS's own words.
Error cups_failure(std::string_view key)
{
    return Error(cupsLastErrorString() ? cupsLastErrorString() : "unknown error")
        .context(translate_with(key, {format_i64(int64_t(cupsLastError()))}));
}

int resolution_dpi(ipp_attribute_t* attr, int index)
{
    ipp_res_t units = IPP_RES_PER_INCH;
    int yres = 0;
    const int xres = ippGetResolution(attr, index, &yres, &units);
    return units == IPP_RES_PER_CM ? int(std::lround(xres * 2.54)) : xres;
}

ssize_t write_request(void* ctx, unsigned char* buffer, size_t length)
{
    const http_status_t s = cupsWriteRequestData(static_cast<http_t*>(ctx), reinterpret_cast<char*>(buffer), length);
    return s == HTTP_STATUS_CONTINUE ? ssize_t(length) : -1;
}

// A connection of the device's own to the scheduler the destinations came
// from. Not the one cupsConnectDest makes from the queue's URI: libcups
// takes a connection whose host is named otherwise than the scheduler (a
// server reached as 127.0.0.1 reports its queues as "localhost") for one to
// the device behind the queue and asks that for the printer's attributes.
http_t* connect_scheduler()
{
    return httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
}

// The "successful-ok" class of IPP status codes (0x0000 to 0x00ff): a job
// the server accepted with an attribute ignored or substituted is accepted.
bool successful(ipp_status_t s) { return int(s) >= 0 && int(s) <= 0xff; }

// Hundredths of a millimetre to device pixels.
int to_pixels(int hundredths_mm, int dpi) { return int(std::lround(hundredths_mm * double(dpi) / 2540.0)); }

class CupsDevice final : public PrintDevice {
public:
    // `ask_dpi`: the queue named the resolution, so the job asks for it too.
    CupsDevice(cups_dest_t* dest, http_t* http, cups_dinfo_t* info, cups_size_t a4, int dpi, bool ask_dpi)
        : dest_(dest), http_(http), info_(info), dpi_(dpi), ask_dpi_(ask_dpi)
    {
        cupsRasterInitPWGHeader(&header_, pwgMediaForPWG(a4_media), "srgb_8", dpi, dpi, "one-sided", nullptr);
        width_ = int(header_.cupsWidth);
        height_ = int(header_.cupsHeight);
        left_ = to_pixels(a4.left, dpi);
        top_ = to_pixels(a4.top, dpi);
        printable_w_ = std::max(0, width_ - left_ - to_pixels(a4.right, dpi));
        printable_h_ = std::max(0, height_ - top_ - to_pixels(a4.bottom, dpi));
    }
    ~CupsDevice() override
    {
        (void)abort_doc();
        cupsFreeDestInfo(info_);
        if (http_)
            httpClose(http_);
        cupsFreeDests(1, dest_);
    }

    int device_caps(DeviceCap cap) const override
    {
        switch (cap) {
        case DeviceCap::LogPixelsX:
        case DeviceCap::LogPixelsY:
            return dpi_;
        case DeviceCap::PhysicalWidth:
            return width_;
        case DeviceCap::PhysicalHeight:
            return height_;
        case DeviceCap::HorzRes:
            return printable_w_;
        case DeviceCap::VertRes:
            return printable_h_;
        case DeviceCap::PhysicalOffsetX:
            return left_;
        case DeviceCap::PhysicalOffsetY:
            return top_;
        }
        return 0;
    }

    int start_doc(std::string_view name) override
    {
        if (job_ != 0)
            return fail("a document is already open");
        if (!http_ && !(http_ = connect_scheduler()))
            return fail_cups();
        const std::string title(name);
        cups_option_t* options = nullptr;
        int count = cupsAddOption("media", a4_media, 0, &options);
        count = cupsAddOption("print-color-mode", "color", count, &options);
        // A queue that converts the raster for its printer then works at
        // the raster's own resolution instead of resampling it.
        if (ask_dpi_)
            count = cupsAddOption("printer-resolution", (format_i64(dpi_) + "dpi").c_str(), count, &options);
        int job = 0;
        const ipp_status_t created = cupsCreateDestJob(http_, dest_, info_, &job, title.c_str(), count, options);
        cupsFreeOptions(count, options);
        if (!successful(created) || job <= 0)
            return fail_cups();
        job_ = job;
        if (cupsStartDestDocument(http_, dest_, info_, job_, title.c_str(), "image/pwg-raster", 0, nullptr, 1) !=
            HTTP_STATUS_CONTINUE) {
            std::string why = cupsLastErrorString() ? cupsLastErrorString() : "";
            (void)abort_doc();
            return fail(why);
        }
        sending_ = true;
        raster_ = cupsRasterOpenIO(write_request, http_, CUPS_RASTER_WRITE_PWG);
        if (!raster_) {
            (void)abort_doc();
            return fail("cannot start the raster stream");
        }
        return job_;
    }

    int start_page() override
    {
        if (!raster_ || page_.is_open())
            return fail("no document is open");
        Status opened = page_.open(printable_w_, printable_h_);
        return opened ? 1 : fail(opened.error().text());
    }

    HDC surface() override { return page_.surface(); }

    // Sends the whole sheet: the printable area at its place, white around
    // it, in sRGB.
    int end_page() override
    {
        if (!page_.is_open())
            return fail("no page is open");
        std::vector<unsigned char> row(size_t(width_) * 3);
        bool sent = cupsRasterWriteHeader2(raster_, &header_) != 0;
        for (int y = 0; sent && y < height_; ++y) {
            page_.sheet_row(y, width_, left_, top_, true, row.data());
            sent = cupsRasterWritePixels(raster_, row.data(), unsigned(row.size())) == row.size();
        }
        page_.close();
        return sent ? 1 : fail_connection();
    }

    int end_doc() override
    {
        if (!raster_ || page_.is_open())
            return fail("no document is open");
        cupsRasterClose(raster_);
        raster_ = nullptr;
        sending_ = false;
        // On a refusal the job stays ours, so that abort_doc cancels it.
        if (!successful(cupsFinishDestDocument(http_, dest_, info_)))
            return fail_cups();
        job_ = 0;
        return 1;
    }

    int abort_doc() override
    {
        page_.close();
        if (raster_) {
            cupsRasterClose(raster_);
            raster_ = nullptr;
        }
        if (sending_) {
            // Finishing the request would hand the scheduler a complete
            // document of the pages sent so far, which it could start to
            // print before the cancel arrives. A connection dropped in the
            // middle of the document leaves the job without it.
            sending_ = false;
            httpClose(http_);
            http_ = connect_scheduler();
            if (!http_) {
                job_ = 0;
                return fail_cups();
            }
        }
        if (job_ != 0) {
            const ipp_status_t s = cupsCancelDestJob(http_, dest_, job_);
            job_ = 0;
            if (!successful(s))
                return fail_cups();
        }
        return 1;
    }

    std::string last_error() const override { return error_; }

private:
    int fail(std::string why)
    {
        error_ = std::move(why);
        return 0;
    }
    int fail_cups() { return fail(cupsLastErrorString() ? cupsLastErrorString() : "unknown error"); }
    // A write to the scheduler that failed leaves libcups's last status as
    // it was (often "successful-ok"); the connection holds the reason.
    int fail_connection()
    {
        const int e = http_ ? httpError(http_) : 0;
        return e != 0 ? fail(fs::system_error_message(e)) : fail_cups();
    }

    cups_dest_t* dest_;
    http_t* http_;
    cups_dinfo_t* info_;
    int dpi_;
    bool ask_dpi_;
    cups_page_header2_t header_{};
    int width_ = 0, height_ = 0, left_ = 0, top_ = 0, printable_w_ = 0, printable_h_ = 0;
    int job_ = 0;
    bool sending_ = false;
    cups_raster_t* raster_ = nullptr;
    PageArea page_;
    std::string error_;
};

struct Dests {
    cups_dest_t* list = nullptr;
    int count = 0;
    ~Dests() { cupsFreeDests(count, list); }
};

}  // namespace

Result<DeviceChoice> choose_cups_device(uint64_t owner, const PrinterPicker& picker)
{
    Dests dests;
    dests.count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests.list);
    if (dests.count <= 0)
        return cups_failure("doc_printer_dialog");
    PrinterPick pick;
    pick.owner = owner;
    for (int i = 0; i < dests.count; ++i) {
        pick.names.emplace_back(dests.list[i].name);
        if (dests.list[i].is_default)
            pick.preselected = dests.list[i].name;
    }
    if (pick.preselected.empty())
        pick.preselected = pick.names.front();
    std::string chosen = pick.preselected;
    if (picker) {
        QM_TRY_ASSIGN(std::optional<std::string> answer, picker(pick));
        if (!answer)
            return DeviceChoice{true, nullptr};
        chosen = *answer;
    }
    cups_dest_t* found = cupsGetDest(chosen.c_str(), nullptr, dests.count, dests.list);
    if (!found)
        return message_error("doc_no_printer_context");

    cups_dest_t* dest = nullptr;
    cupsCopyDest(found, 0, &dest);
    if (!cupsGetOption("printer-uri-supported", dest->num_options, dest->options)) {
        // A printer found on the network but not set up as a queue:
        // connecting to it makes the scheduler set up a temporary queue
        // and names it in the destination.
        if (http_t* device = cupsConnectDest(dest, CUPS_DEST_FLAGS_NONE, 30000, nullptr, nullptr, 0, nullptr, nullptr))
            httpClose(device);
    }
    http_t* http = connect_scheduler();
    if (!http) {
        Error e = Error(cupsLastErrorString() ? cupsLastErrorString() : "cannot connect")
                      .context(std::string(translate("doc_no_printer_context")));
        cupsFreeDests(1, dest);
        return e;
    }
    cups_dinfo_t* info = cupsCopyDestInfo(http, dest);
    auto release = [&] {
        if (info)
            cupsFreeDestInfo(info);
        httpClose(http);
        cupsFreeDests(1, dest);
    };
    if (!info) {
        Error e = Error(cupsLastErrorString() ? cupsLastErrorString() : "no printer information")
                      .context(std::string(translate("doc_no_printer_context")));
        release();
        return e;
    }
    cups_size_t a4{};
    if (!cupsGetDestMediaByName(http, dest, info, a4_media, CUPS_MEDIA_FLAGS_DEFAULT, &a4)) {
        release();
        return message_error("doc_choose_a4");
    }
    std::optional<int> default_dpi;
    if (ipp_attribute_t* d = cupsFindDestDefault(http, dest, info, "printer-resolution"))
        default_dpi = resolution_dpi(d, 0);
    std::vector<int> supported;
    for (const char* name : {"printer-resolution", "pwg-raster-document-resolution"})
        if (ipp_attribute_t* s = cupsFindDestSupported(http, dest, info, name))
            for (int i = 0; i < ippGetCount(s); ++i)
                supported.push_back(resolution_dpi(s, i));
    const int dpi = choose_print_resolution(default_dpi, supported);
    const bool named = (default_dpi && *default_dpi == dpi) || std::count(supported.begin(), supported.end(), dpi) > 0;
    return DeviceChoice{false, std::make_unique<CupsDevice>(dest, http, info, a4, dpi, named)};
}

}  // namespace qm
