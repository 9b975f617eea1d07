// The PDF rendering binding on the run-time loaded PDF library.
#include "platform/pdf.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "core/numbers.h"
#include "platform/program_dir.h"
#include "platform/quiet_libraries.h"
#include "core/i18n.h"

namespace qm {

namespace {

// Documents alive in the process; the library tolerates one.
std::atomic<int> g_open_documents{0};


// The function type comes from the slot itself, so each name is looked up with the signature that
// fpdf.h declares for it.
template <class Fn>
Status look_up(const dynlib::Library& lib, const char* name, Fn& slot)
{
    QM_TRY_ASSIGN(slot, lib.function<Fn>(name));
    return ok();
}

// Stops at the first name that cannot be found and leaves the later slots null. That is harmless
// because open_pdf_document_in then drops the document before any entry point has been called.
Status look_up_all(const dynlib::Library& lib, PdfEntryPoints& api)
{
    QM_TRY(look_up(lib, "FPDF_InitLibrary", api.init_library));
    QM_TRY(look_up(lib, "FPDF_DestroyLibrary", api.destroy_library));
    QM_TRY(look_up(lib, "FPDF_LoadMemDocument64", api.load_mem_document64));
    QM_TRY(look_up(lib, "FPDF_CloseDocument", api.close_document));
    QM_TRY(look_up(lib, "FPDF_GetPageCount", api.get_page_count));
    QM_TRY(look_up(lib, "FPDF_LoadPage", api.load_page));
    QM_TRY(look_up(lib, "FPDF_ClosePage", api.close_page));
    QM_TRY(look_up(lib, "FPDF_GetPageWidthF", api.get_page_width_f));
    QM_TRY(look_up(lib, "FPDF_GetPageHeightF", api.get_page_height_f));
    QM_TRY(look_up(lib, "FPDFBitmap_CreateEx", api.bitmap_create_ex));
    QM_TRY(look_up(lib, "FPDFBitmap_Destroy", api.bitmap_destroy));
    QM_TRY(look_up(lib, "FPDF_RenderPage", api.render_page));
    QM_TRY(look_up(lib, "FPDF_RenderPageBitmap", api.render_page_bitmap));
    return ok();
}

// Closes a loaded page on every path out of render_pdf_page.
class PageGuard {
public:
    // Keeps a reference to the table inside the document, so a guard must end before its document
    // does. The page has been checked for null by then.
    PageGuard(const PdfEntryPoints& api, FPDF_PAGE page) : api_(api), page_(page) {}
    ~PageGuard() { api_.close_page(page_); }
    PageGuard(const PageGuard&) = delete;
    PageGuard& operator=(const PageGuard&) = delete;

private:
    const PdfEntryPoints& api_;
    FPDF_PAGE page_;
};

// ceil(points * scale) as a signed 32-bit count, saturated, NaN as 0.
int32_t scaled_side(float points, double scale) { return trunc_saturate_i32(std::ceil(double(points) * scale)); }

}  // namespace

PdfDocument::PdfDocument()
{
    // fetch_add returns the count before the addition: 0 lets this document in, 1 means another is
    // alive. The destructor does not run for an object whose constructor never completed, so the
    // refused attempt takes its own count back before the fault.
    if (g_open_documents.fetch_add(1) != 0) {
        g_open_documents.fetch_sub(1);
        fault("a second PDF document was opened while one is open");
    }
}

PdfDocument::~PdfDocument()
{
    // The order matters: the document is closed while the library is still initialised, and both
    // calls go through pointers into the library, so it is unloaded only after them. The count
    // drops last, so no new document can start during the teardown. Each step is skipped if the
    // opening never got that far.
    if (document_)
        api_.close_document(std::exchange(document_, nullptr));
    if (initialised_)
        api_.destroy_library();
    library_.reset();
    g_open_documents.fetch_sub(1);
}

Result<std::unique_ptr<PdfDocument>> open_pdf_document(std::string_view bytes)
{
    QM_TRY_ASSIGN(fs::Path dir, dist_dir());
    return open_pdf_document_in(dir, bytes);
}

Result<std::unique_ptr<PdfDocument>> open_pdf_document_in(const fs::Path& runtime_dir, std::string_view bytes)
{
    if (bytes.size() > max_pdf_bytes)
        return message_error("pdf.document_size");
    silence_library_output();
    // From here the destructor undoes whatever was reached.
    std::unique_ptr<PdfDocument> doc(new PdfDocument());

    auto lib = dynlib::Library::open(runtime_dir, "pdfium.dll");
    if (!lib.ok())
        return std::move(lib).error().context(std::string(translate("pdf.dll_invalid")));
    // The document owns the library before the lookups start, so an early return from them also
    // unloads it.
    doc->library_ = std::move(lib).value();
    // A missing entry point: the loader's text alone.
    QM_TRY(look_up_all(*doc->library_, doc->api_));

    doc->api_.init_library();
    // Set only once the library has been initialised, so the destructor never shuts down one that
    // was not started.
    doc->initialised_ = true;
    doc->bytes_ = bytes;
    doc->document_ = doc->api_.load_mem_document64(bytes.data(), bytes.size(), nullptr);
    // With the handle null, the destructor skips the close but still shuts the library down and
    // unloads it.
    if (!doc->document_)
        return message_error("pdf.open_failed");
    return doc;
}

Result<std::string> read_pdf_file(const fs::Path& path)
{
    QM_TRY_ASSIGN(std::optional<std::string> bytes, fs::read_file_up_to(path, max_pdf_bytes));
    // An empty optional means the file is over the limit; a read error has already been returned
    // by the line above.
    if (!bytes)
        return message_error("pdf.document_size");
    return std::move(*bytes);
}

int32_t pdf_page_count(const PdfDocument& doc) { return doc.api().get_page_count(doc.handle()); }

Result<PageImage> render_pdf_page(const PdfDocument& doc, uint32_t page_index, double scale)
{
    const PdfEntryPoints& api = doc.api();
    // The library counts pages with an int; a larger index is past any page.
    if (page_index > uint32_t(INT32_MAX))
        return message_error("pdf.render_unreadable");
    FPDF_PAGE page = api.load_page(doc.handle(), int(page_index));
    if (!page)
        return message_error("pdf.render_unreadable");
    PageGuard close_page(api, page);

    // Rounded up so that a fraction of a pixel at the edge keeps its place: 595.2756 points at a
    // scale of 150/72 are 1240.16 pixels, which gives 1241.
    const int32_t width = scaled_side(api.get_page_width_f(page), scale);
    const int32_t height = scaled_side(api.get_page_height_f(page), scale);
    // Saturated sides can reach 2^31 - 1, so the product is taken in 64 bits, where it cannot
    // overflow. A NaN side has become 0 and is refused here too.
    if (width < 1 || height < 1 || int64_t(width) * int64_t(height) > int64_t(max_page_pixels))
        return message_error("pdf.page_size");

    // Rows as the library writes them: 3 bytes a pixel, padded to 4 bytes.
    const size_t row_bytes = size_t(width) * 3;
    // A width of 1241 has rows of 3723 bytes and a stride of 3724, one byte of padding.
    const size_t stride = (row_bytes + 3) / 4 * 4;
    std::vector<uint8_t> pixels;
    try {
        // Starts out white, which is what stays wherever the library draws nothing; the render
        // call returns no status.
        pixels.assign(stride * size_t(height), 255);
    } catch (const std::bad_alloc&) {
        return message_error("pdf.bitmap_failed");
    }

    // The bitmap wraps the vector's memory instead of copying it, so the vector must not be
    // resized before bitmap_destroy.
    FPDF_BITMAP bitmap = api.bitmap_create_ex(width, height, FPDFBitmap_BGR, pixels.data(), int(stride));
    if (!bitmap)
        return message_error("pdf.bitmap_failed");
    // Annotations drawn; reversed byte order turns blue, green, red into red,
    // green, blue, so no colour conversion is needed here.
    api.render_page_bitmap(bitmap, page, 0, 0, width, height, 0, FPDF_ANNOT | FPDF_REVERSE_BYTE_ORDER);
    api.bitmap_destroy(bitmap);

    if (stride != row_bytes) {
        // Closes the gaps in place. Row 0 already stands right, and going upwards each row moves
        // to a lower address without touching rows still to be moved. Source and target can
        // overlap (row 1 goes from 3724 to 3723 in the example above), hence memmove.
        for (size_t r = 1; r < size_t(height); ++r)
            std::memmove(pixels.data() + r * row_bytes, pixels.data() + r * stride, row_bytes);
        pixels.resize(row_bytes * size_t(height));
    }
    return PageImage::adopt(std::move(pixels), uint32_t(width), uint32_t(height));
}

void close_pdf_document(std::unique_ptr<PdfDocument> doc) { doc.reset(); }

}  // namespace qm
