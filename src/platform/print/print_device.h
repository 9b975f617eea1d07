// The print layer: a printer as the print jobs use it, with the shapes of a
// Windows printer device context, on this platform's two back ends.
//
// A device reports its eight page capabilities as integers, takes one
// document at a time (start_doc .. end_doc, or abort_doc), and offers each
// page as a raster of its printable area (`surface`, the HDC that the PDF
// library's FPDF_RenderPage paints). Calls return a count above 0 on
// success and 0 or less on failure, after which `last_error` holds the
// system's text. Destroying a device releases the printer; a document still
// open then is aborted, so no half document stays queued.
//
// QUIREMARK_PRINT_TO chooses the back end: unset or empty, CUPS; else the
// file back end, which "prints" into that folder without any window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "platform/pdfium/fpdf.h"

namespace qm {

// The capabilities of GetDeviceCaps that the print jobs read.
enum class DeviceCap {
    LogPixelsX,       // dots per inch across
    LogPixelsY,       // dots per inch down
    PhysicalWidth,    // the whole sheet, device pixels
    PhysicalHeight,
    HorzRes,          // the printable area, device pixels
    VertRes,
    PhysicalOffsetX,  // the printable area's top-left corner on the sheet
    PhysicalOffsetY,
};

class PrintDevice {
public:
    virtual ~PrintDevice() = default;
    virtual int device_caps(DeviceCap cap) const = 0;
    // `name` is the document's name in the queue (UTF-8, no NUL).
    virtual int start_doc(std::string_view name) = 0;
    virtual int start_page() = 0;
    // The printable area of the current page, white at start_page; valid
    // until end_page. Null outside a page.
    virtual HDC surface() = 0;
    virtual int end_page() = 0;
    virtual int end_doc() = 0;
    virtual int abort_doc() = 0;
    virtual std::string last_error() const = 0;
};

// How the teacher picks a printer where there is a choice: the queue names
// and the one to preselect; the chosen name, or nothing when cancelled. The
// shell lends one that shows a modal dialog owned by the window `owner`
// (0 when unknown); without one the default queue is taken.
struct PrinterPick {
    std::vector<std::string> names;
    std::string preselected;
    uint64_t owner = 0;
};
using PrinterPicker = std::function<Result<std::optional<std::string>>(const PrinterPick&)>;

// What choosing gives: cancelled (no device), or a device.
struct DeviceChoice {
    bool cancelled = false;
    std::unique_ptr<PrintDevice> device;
};

// Chooses a printer: "doc_printer_dialog" (with the system's code and its
// text beneath) when no printer can be offered, "doc_no_printer_context"
// when the chosen one cannot be used, "doc_choose_a4" when it has no A4
// paper. `picker` may be empty.
Result<DeviceChoice> choose_print_device(uint64_t owner, const PrinterPicker& picker);

// The two back ends directly (tests, tools).
Result<DeviceChoice> choose_file_device(const std::string& folder);
Result<DeviceChoice> choose_cups_device(uint64_t owner, const PrinterPicker& picker);

// The CUPS back end's rule for the resolution of a queue: its default when
// at most 600 dpi, else the highest supported one below that, 300 when it
// reports none.
int choose_print_resolution(std::optional<int> default_dpi, const std::vector<int>& supported);

}  // namespace qm
