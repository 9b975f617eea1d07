/* The PDF rendering library's C interface as the program calls it: the
 * thirteen entry points that the rendering binding looks up at run time, with
 * their calling shapes. libpdfium.so in the runtime folder implements them on
 * Poppler (fpdf_poppler.cpp). Only the binding and the print layer include
 * this; nothing links against the library. */
#ifndef QM_PLATFORM_PDFIUM_FPDF_H
#define QM_PLATFORM_PDFIUM_FPDF_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(QM_FPDF_BUILDING)
#define QM_FPDF_EXPORT __attribute__((visibility("default")))
#else
#define QM_FPDF_EXPORT
#endif

/* Opaque handles. */
typedef struct qm_fpdf_document* FPDF_DOCUMENT;
typedef struct qm_fpdf_page* FPDF_PAGE;
typedef struct qm_fpdf_bitmap* FPDF_BITMAP;
typedef const char* FPDF_BYTESTRING;

/* The printer "device context" of this platform: a raster the print layer
 * owns (one sheet at device resolution), which FPDF_RenderPage paints like a
 * bitmap of the same format. Pixels outside the page's rectangle are left
 * as they are. */
typedef struct qm_print_surface {
    int format;   /* one of the FPDFBitmap_ formats below */
    void* buffer; /* stride * height bytes, rows from the top */
    int width;
    int height;
    int stride;   /* bytes from one row to the next */
} qm_print_surface;
typedef qm_print_surface* HDC;

/* Bitmap formats of FPDFBitmap_CreateEx. */
enum {
    FPDFBitmap_Unknown = 0,
    FPDFBitmap_Gray = 1, /* 1 byte per pixel */
    FPDFBitmap_BGR = 2,  /* 3 bytes: blue, green, red */
    FPDFBitmap_BGRx = 3, /* 4 bytes: blue, green, red, unused (written 255) */
    FPDFBitmap_BGRA = 4  /* 4 bytes: blue, green, red, alpha */
};

/* Render flags. */
enum {
    FPDF_ANNOT = 0x01,              /* draw annotations (always drawn here) */
    FPDF_GRAYSCALE = 0x08,          /* grey output in every channel */
    FPDF_REVERSE_BYTE_ORDER = 0x10, /* red, green, blue instead of blue, green, red */
    FPDF_PRINTING = 0x800,          /* accepted; renders as for the screen */
    FPDF_RENDER_NO_SMOOTHTEXT = 0x1000,
    FPDF_RENDER_NO_SMOOTHPATH = 0x4000
};

/* Process-wide set-up and shut-down; not counted. */
QM_FPDF_EXPORT void FPDF_InitLibrary(void);
QM_FPDF_EXPORT void FPDF_DestroyLibrary(void);

/* Opens a PDF held in memory. The bytes are read lazily: they must stay
 * alive and unchanged until FPDF_CloseDocument. password may be NULL.
 * Returns NULL for damaged data and for a document that needs a user
 * password other than the one given. */
QM_FPDF_EXPORT FPDF_DOCUMENT FPDF_LoadMemDocument64(const void* data_buf, size_t size, FPDF_BYTESTRING password);
QM_FPDF_EXPORT void FPDF_CloseDocument(FPDF_DOCUMENT document);
QM_FPDF_EXPORT int FPDF_GetPageCount(FPDF_DOCUMENT document);

/* NULL for an index outside 0 .. count - 1 or a page that cannot be read. */
QM_FPDF_EXPORT FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index);
QM_FPDF_EXPORT void FPDF_ClosePage(FPDF_PAGE page);
/* Size in points of the page as displayed (crop box, turned by /Rotate). */
QM_FPDF_EXPORT float FPDF_GetPageWidthF(FPDF_PAGE page);
QM_FPDF_EXPORT float FPDF_GetPageHeightF(FPDF_PAGE page);

/* Wraps the caller's buffer (first_scan, rows stride bytes apart) or, when
 * first_scan is NULL, allocates one. NULL when the sizes are invalid. */
QM_FPDF_EXPORT FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void* first_scan, int stride);
QM_FPDF_EXPORT void FPDFBitmap_Destroy(FPDF_BITMAP bitmap);

/* Draws the page scaled to fill the rectangle (start_x, start_y, size_x,
 * size_y) of the target, turned by rotate quarter turns clockwise, clipped to
 * the target. */
QM_FPDF_EXPORT void FPDF_RenderPage(HDC dc, FPDF_PAGE page, int start_x, int start_y, int size_x, int size_y,
                                    int rotate, int flags);
QM_FPDF_EXPORT void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x,
                                          int size_y, int rotate, int flags);

#ifdef __cplusplus
}
#endif

#endif
