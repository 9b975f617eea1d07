// The UI thread's share of a scan and the review picture: what `poll` does
// once the scan thread has finished (the overlap search and
// finish_scan_import: archive rows, the PDF copy, the result rows), for the
// 60-page class scan stored first, the same PDF again, and another scan of
// the same sheets whose earlier results are all kept; how much of that the
// archive copy takes; `image` on a strip of one question and on one of
// almost a whole page; and the bytes the review rows hold.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "class_scan.h"
#include "core/digest.h"
#include "core/i18n.h"
#include "core/numbers.h"
#include "library/scan_job.h"
#include "platform/image_codec.h"
#include "platform/pdf.h"
#include "scan/archive.h"
#include "shell/actions/scan.h"
#include "shell/review_image.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

int fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    return 1;
}

// The heap and inline bytes of the review rows, band pictures and samples
// included.
size_t row_bytes(const std::vector<qm::ScanRow>& rows)
{
    auto texts = [](const std::vector<std::string>& v) {
        size_t n = v.capacity() * sizeof(std::string);
        for (const auto& s : v)
            n += s.capacity();
        return n;
    };
    size_t n = rows.capacity() * sizeof(qm::ScanRow);
    for (const auto& r : rows) {
        n += r.student.capacity() + r.name.capacity() + r.kind.capacity() + r.model.capacity() +
             r.fingerprint.capacity() + r.note.capacity() + r.image.capacity();
        n += texts(r.answer) + texts(r.options) + texts(r.pixel_answer);
        if (r.vision_answer)
            n += texts(*r.vision_answer);
        if (r.stored_answer)
            n += r.stored_answer->capacity();
        for (const auto& [o, y] : r.row_offsets)
            n += sizeof(std::pair<std::string, int32_t>) + o.capacity();
        if (r.sample)
            n += r.sample->grey.capacity() + texts(r.sample->labels) +
                 r.sample->bands.capacity() * sizeof(std::pair<uint32_t, uint32_t>);
    }
    return n;
}

// The archive step alone on the same bytes: the digest, and a new copy
// written and synced beside the library, or an existing one read back and
// checked.
double archive_step_ms(const qm::fs::Path& dir, const std::string& pdf, bool existing)
{
    const auto t0 = Clock::now();
    const std::string fp = qm::sha256_hex(pdf);
    if (existing) {
        const qm::fs::Path copy = dir / (fp + ".pdf");
        if (!qm::verify_archive_copy(copy, fp).ok())
            std::fprintf(stderr, "the archive copy does not verify\n");
    } else {
        auto tmp = qm::fs::TempFile::create_in(dir, ".pdf.tmp");
        if (tmp.ok() && tmp->write_and_sync(pdf).ok())
            (void)tmp->move_to(dir / "bench-copy.pdf", true);
        (void)qm::fs::remove_file(dir / "bench-copy.pdf");
    }
    return ms_since(t0);
}

struct Stored {
    std::string answer;
    double ms = 0;
};

// What `poll` does on the UI thread with a finished import.
Stored finish(qm::WorkLibrary& lib, qm::ScanJob& job, qm::ReviewRows& review, const std::string& admin,
              qm::ScanImport imp, bool keep_all)
{
    Stored out;
    const auto t0 = Clock::now();
    qm::ScanOverlaps overlaps;
    {
        auto conn = lib.borrow();
        auto found = qm::find_scan_overlaps(**conn, admin, imp);
        if (!found.ok()) {
            out.answer = found.error().text();
            return out;
        }
        overlaps = std::move(found).value();
    }
    qm::Result<qm::json::Value> r = qm::Error("");
    if (overlaps.empty() || !keep_all) {
        r = qm::finish_scan_import(lib, review, admin, std::move(imp), overlaps, {});
    } else {
        job.pending = qm::PendingScan{admin, std::move(imp), std::move(overlaps)};
        r = qm::apply_overlap(job, lib, review, {});
    }
    out.ms = ms_since(t0);
    out.answer = r.ok() ? qm::json::write(*r) : r.error().text();
    return out;
}

}  // namespace

int main()
{
    qm::set_language("en");
    qmbench::use_build_fonts();
    auto tmp = qm::fs::TempDir::create();
    if (!tmp.ok())
        return fail(tmp.error().text());
    const qm::fs::Path dir = tmp->path();
    auto cls = qmbench::make_class(dir);
    if (!cls.ok())
        return fail(cls.error().text());
    auto first = qmbench::class_scan(*cls);
    auto other = qmbench::class_scan(*cls, 777);
    if (!first.ok() || !other.ok())
        return fail("cannot make the scans");
    std::printf("scan PDFs: %zu and %zu bytes\n", first->size(), other->size());

    // The scan thread's work, done here beforehand: not the UI thread's.
    std::printf("reading both scans...\n");
    auto imp = qm::analyze_scan(cls->library, cls->administration_id, *first, nullptr);
    auto imp_other = qm::analyze_scan(cls->library, cls->administration_id, *other, nullptr);
    if (!imp.ok())
        return fail(imp.error().text());
    if (!imp_other.ok())
        return fail(imp_other.error().text());
    auto lib = qm::open_library_file(cls->library);
    if (!lib.ok())
        return fail(lib.error().text());
    auto archive = qm::scan_archive_dir(cls->library);
    if (!archive.ok())
        return fail(archive.error().text());

    qm::ScanJob job;
    qm::ReviewRows review;
    const std::string& admin = cls->administration_id;
    struct Run {
        const char* what;
        qm::ScanImport import;
        bool keep_all;
        bool copy_exists;
    } runs[] = {
        {"first store", *imp, false, false},
        {"same PDF again", *imp, false, true},
        {"another PDF, all kept", *imp_other, true, false},
    };
    for (auto& run : runs) {
        const size_t pdf_bytes = run.import.pdf.size();
        const std::string pdf = run.import.pdf;
        Stored s = finish(**lib, job, review, admin, std::move(run.import), run.keep_all);
        // The disk's sync times scatter: the fastest of five.
        double archive_ms = archive_step_ms(*archive, pdf, run.copy_exists);
        for (int i = 0; i < 4; ++i)
            archive_ms = std::min(archive_ms, archive_step_ms(*archive, pdf, run.copy_exists));
        std::printf("finish_scan_import, %s: %s ms on the UI thread (%s), archive copy %s ms = %s%% (PDF %zu "
                    "bytes)\n",
                    run.what, qm::format_fixed(s.ms, 1).c_str(), s.answer.c_str(),
                    qm::format_fixed(archive_ms, 1).c_str(), qm::format_fixed(100 * archive_ms / s.ms, 0).c_str(),
                    pdf_bytes);
    }
    // The review rows of the first store, for the picture and the memory.
    review.rows.clear();
    {
        qm::ReviewRows fresh;
        auto again = qm::finish_scan_import(**lib, fresh, admin, *imp, {}, {});
        if (!again.ok())
            return fail(again.error().text());
        std::printf("review rows: %zu rows hold %s kB (band pictures included)\n", fresh.rows.size(),
                    qm::format_fixed(double(row_bytes(fresh.rows)) / 1024, 1).c_str());
        review = std::move(fresh);
    }

    // `image` on strips cut from a page rendered at the scan resolution.
    auto doc = qm::open_pdf_document_in(QM_DIST_DIR, *first);
    if (!doc.ok())
        return fail(doc.error().text());
    auto page = qm::render_pdf_page(**doc, 0, 150.0 / 72);
    if (!page.ok())
        return fail(page.error().text());
    qm::AppState app(std::move(lib).value());
    for (uint32_t h : {330u, 1700u}) {
        auto png = qm::encode_png(page->view().cropped(0, 0, page->width(), h), 1);
        if (!png.ok())
            return fail(png.error().text());
        qm::ScanRow row = review.rows.at(0);
        row.image = std::move(png).value();
        app.review.rows = {std::move(row)};
        constexpr int calls = 40;
        const auto t0 = Clock::now();
        size_t bytes = 0;
        for (int i = 0; i < calls; ++i) {
            auto r = qm::review_image(app, {"image", "0", "900", "700", i % 2 ? "A" : ""});
            if (!r.ok())
                return fail(r.error().text());
            bytes = r->size();
        }
        std::printf("image of a %ux%u strip on a 900x700 canvas: %s ms per call (PNG of %zu bytes)\n", page->width(),
                    h, qm::format_fixed(ms_since(t0) / calls, 2).c_str(), bytes);
    }
    return 0;
}
