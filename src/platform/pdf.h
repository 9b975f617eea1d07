// The PDF rendering binding: opens a PDF held in memory through the PDF
// library loaded at run time from the runtime folder ("pdfium.dll", on this
// platform our libpdfium.so), counts its pages and renders a page to 8-bit
// RGB pixels on white. The print layer reaches the same library through the
// entry points of an open document.
//
// The library's initialisation is process-wide and not counted, so at most
// one PdfDocument exists in the process at a time and one thread uses it;
// the job exclusions of the callers guarantee this (a second open document is
// an internal fault).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/error.h"
#include "platform/dynlib.h"
#include "platform/files.h"
#include "platform/pdfium/fpdf.h"
#include "platform/image.h"

namespace qm {

// The library's entry points, in the order in which they are looked up.
struct PdfEntryPoints {
    decltype(&::FPDF_InitLibrary) init_library = nullptr;
    decltype(&::FPDF_DestroyLibrary) destroy_library = nullptr;
    decltype(&::FPDF_LoadMemDocument64) load_mem_document64 = nullptr;
    decltype(&::FPDF_CloseDocument) close_document = nullptr;
    decltype(&::FPDF_GetPageCount) get_page_count = nullptr;
    decltype(&::FPDF_LoadPage) load_page = nullptr;
    decltype(&::FPDF_ClosePage) close_page = nullptr;
    decltype(&::FPDF_GetPageWidthF) get_page_width_f = nullptr;
    decltype(&::FPDF_GetPageHeightF) get_page_height_f = nullptr;
    decltype(&::FPDFBitmap_CreateEx) bitmap_create_ex = nullptr;
    decltype(&::FPDFBitmap_Destroy) bitmap_destroy = nullptr;
    decltype(&::FPDF_RenderPage) render_page = nullptr;
    decltype(&::FPDF_RenderPageBitmap) render_page_bitmap = nullptr;
};

// Largest document the library can open: it takes the length as an int.
constexpr size_t max_pdf_bytes = 2147483647;  // 2 GiB

// Largest page image: 32,000,000 pixels (96,000,000 bytes).
constexpr uint64_t max_page_pixels = 32'000'000;

class PdfDocument {
public:
    PdfDocument(const PdfDocument&) = delete;
    PdfDocument& operator=(const PdfDocument&) = delete;
    // Closes the document, shuts the library down and unloads it.
    ~PdfDocument();

    const PdfEntryPoints& api() const { return api_; }
    // The library's document handle (never null while the object lives).
    FPDF_DOCUMENT handle() const { return document_; }
    // The borrowed PDF bytes.
    std::string_view bytes() const { return bytes_; }

private:
    friend Result<std::unique_ptr<PdfDocument>> open_pdf_document_in(const fs::Path&, std::string_view);
    PdfDocument();

    PdfEntryPoints api_;
    std::unique_ptr<dynlib::Library> library_;
    std::string_view bytes_;
    FPDF_DOCUMENT document_ = nullptr;
    bool initialised_ = false;
};

// Opens a PDF through the library in the runtime folder (dist_dir). The
// bytes are borrowed: the caller keeps them alive and unchanged until the
// document is closed. Errors: dist_dir's, "pdf.dll_invalid" above the
// loader's text, the loader's text alone for a missing entry point,
// "pdf.document_size" for more than max_pdf_bytes, "pdf.open_failed" for
// damaged or password-protected PDFs. A failed open leaves nothing loaded.
Result<std::unique_ptr<PdfDocument>> open_pdf_document(std::string_view bytes);
// The same with the runtime folder given (tests, tools).
Result<std::unique_ptr<PdfDocument>> open_pdf_document_in(const fs::Path& runtime_dir, std::string_view bytes);

// A scanned PDF named by the teacher, read whole: a regular file of at most
// max_pdf_bytes ("pdf.document_size" beyond), or the file system's error.
Result<std::string> read_pdf_file(const fs::Path& path);

// The library's page count (signed, as the library reports it).
int32_t pdf_page_count(const PdfDocument& doc);

// Renders page `page_index` (from 0) at `scale` pixels per point into a
// ceil(width * scale) x ceil(height * scale) RGB image on white, /Rotate
// applied. Errors: "pdf.render_unreadable" (no such page, broken page),
// "pdf.page_size" (below 1 pixel on a side or above 32,000,000 pixels),
// "pdf.bitmap_failed" (the library refused the buffer, or no memory for it).
Result<PageImage> render_pdf_page(const PdfDocument& doc, uint32_t page_index, double scale);

// Gives the document up (the same as destroying it). Never fails.
void close_pdf_document(std::unique_ptr<PdfDocument> doc);

}  // namespace qm
