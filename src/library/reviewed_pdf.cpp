// The reviewed-work PDF's reads from the work library and the scan archive
// (see reviewed_pdf.h).
#include "library/reviewed_pdf.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/digest.h"
#include "core/i18n.h"
#include "core/text.h"
#include "library/grade_scales.h"
#include "platform/image_codec.h"
#include "platform/pdf.h"
#include "records/sheet_code.h"
#include "scan/archive.h"
#include "scan/recognition.h"

namespace qm {

namespace {

// Pixels per PDF point, 72 points making an inch: 150/72 is about 2.08, so a page 595 points wide
// becomes about 1240 pixels wide. Sheets are kept at this scale; the 300 one only serves a second
// try at reading the page's code.
constexpr double scale_150 = 150.0 / 72.0;
constexpr double scale_300 = 300.0 / 72.0;
constexpr int sheet_jpeg_quality = 93;

// One active row of qm_scan_pages: which page of which archived PDF holds a sheet. source_page
// counts from 1. read_sheet_links checks only that the numbers fit their types;
// collect_review_sheets checks that they make sense.
struct SheetLink {
    uint32_t sheet = 0;
    std::string fingerprint;
    int32_t source_page = 0;
};

Error out_of_range(int64_t v, int col)
{
    return Error("Integer " + std::to_string(v) + " out of range at index " + std::to_string(col));
}

Result<std::vector<SheetLink>> read_sheet_links(sql::Connection& c, std::string_view administration_id,
                                                std::string_view student_id)
{
    QM_TRY_ASSIGN(sql::Statement st, c.prepare("SELECT sheet,fingerprint,source_page FROM qm_scan_pages WHERE "
                                               "administration_id=? AND student_id=? AND active=1 ORDER BY sheet"));
    QM_TRY(st.bind(1, std::string(administration_id)));
    QM_TRY(st.bind(2, std::string(student_id)));
    std::vector<SheetLink> links;
    for (;;) {
        QM_TRY_ASSIGN(bool row, st.step());
        if (!row)
            break;
        SheetLink link;
        QM_TRY_ASSIGN(int64_t sheet, st.integer(0));
        // The value is read as 64 bits, and the cast alone would wrap: 4294967297 would become
        // sheet 1. A 0 passes here and is refused by collect_review_sheets.
        if (sheet < 0 || sheet > int64_t(UINT32_MAX))
            return out_of_range(sheet, 0);
        link.sheet = uint32_t(sheet);
        QM_TRY_ASSIGN(link.fingerprint, st.text(1));
        QM_TRY_ASSIGN(int64_t page, st.integer(2));
        if (page < INT32_MIN || page > INT32_MAX)
            return out_of_range(page, 2);
        link.source_page = int32_t(page);
        links.push_back(std::move(link));
    }
    return links;
}

// The form of a SHA-256 digest in hex, 32 bytes as 64 digits. The text later becomes a file name
// in the archive, and this test keeps separators and dots out of it. Capitals pass.
bool hex_fingerprint(std::string_view f)
{
    return f.size() == 64 && std::all_of(f.begin(), f.end(), [](char ch) {
               return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
           });
}

bool code_names(const SheetCode& code, std::string_view key, std::string_view want)
{
    auto it = code.find(std::string(key));
    return it != code.end() && it->second == want;
}

// Turns one linked page into a ReviewSheet: render, read the QR code, compare it with the link,
// straighten, encode. The link alone is not enough; the code on the page must name the same
// administration, student, test and sheet. The caller must have checked that source_page is at
// least 1, or the subtraction for the index would wrap.
Result<ReviewSheet> prepare_sheet(const PdfDocument& doc, const SheetLink& link, std::string_view administration_id,
                                  std::string_view student_id, std::string_view exam_id)
{
    if (pdf_page_count(doc) < link.source_page)
        return message_error("doc_invalid_source_page");
    const uint32_t index = uint32_t(link.source_page - 1);
    QM_TRY_ASSIGN(PageImage page, render_pdf_page(doc, index, scale_150));
    std::optional<std::string> payload = read_page_qr(page);
    // The finer image has about four times the pixels, so it is rendered only when the first try
    // finds no code, and is dropped after reading. The sheet itself goes on with the 150 image,
    // whichever of the two gave the payload.
    if (!payload) {
        QM_TRY_ASSIGN(PageImage fine, render_pdf_page(doc, index, scale_300));
        payload = read_page_qr(fine);
        if (!payload)
            return message_error("doc_unreadable_pupil_code");
    }
    QM_TRY_ASSIGN(SheetCode code, parse_sheet_code(*payload));
    // "PAGE" reads as an unsigned decimal: "02" and "+2" name sheet 2.
    auto page_it = code.find("PAGE");
    Result<uint32_t> page_number = page_it == code.end() ? Result<uint32_t>(Error("no page")) : parse_u32(page_it->second);
    if (!code_names(code, "ADMIN", administration_id) || !code_names(code, "STUDENT", student_id) ||
        !code_names(code, "EXAM", exam_id) || !page_number || *page_number != link.sheet)
        return message_error("doc_wrong_sheet");

    PageImage straight = straighten_page(std::move(page), scale_150);
    ReviewSheet sheet;
    QM_TRY_ASSIGN(sheet.jpeg, encode_jpeg(straight, sheet_jpeg_quality));
    sheet.width = straight.width();
    sheet.height = straight.height();
    // Read from the straightened image, the same one that was encoded, so the boxes and the JPEG
    // share one pixel grid. Boxes taken from the page before straightening could be off by the
    // correction.
    for (const auto& [number, box] : read_page_markers(straight))
        sheet.markers.emplace(number, box);
    return sheet;
}

// The one row of the administration and student, read as text.
struct AdministrationRow {
    std::string title, exam_id, name, number, model_json;
};

// The inner join makes an unknown administration and a student without a snapshot in it fail
// alike. Only the administration's own model_json is read; unlike load_administration_results,
// there is no fallback to the test's model.
Result<AdministrationRow> read_administration_row(sql::Connection& c, std::string_view administration_id,
                                                  std::string_view student_id)
{
    QM_TRY_ASSIGN(sql::Statement st,
                  c.prepare("SELECT a.title,a.exam_id,s.name_snapshot,s.number_snapshot,a.model_json FROM "
                            "administrations a JOIN administration_students s USING(administration_id) WHERE "
                            "a.administration_id=? AND s.student_id=?"));
    QM_TRY(st.bind(1, std::string(administration_id)));
    QM_TRY(st.bind(2, std::string(student_id)));
    QM_TRY_ASSIGN(bool row, st.step());
    if (!row)
        return Error("Query returned no rows");
    AdministrationRow r;
    QM_TRY_ASSIGN(r.title, st.text(0));
    QM_TRY_ASSIGN(r.exam_id, st.text(1));
    QM_TRY_ASSIGN(r.name, st.text(2));
    QM_TRY_ASSIGN(r.number, st.text(3));
    QM_TRY_ASSIGN(r.model_json, st.text(4));
    return r;
}

Result<std::optional<StoredResult>> read_stored_result(sql::Statement& st, std::string_view administration_id,
                                                       std::string_view student_id, uint32_t question)
{
    // read_document_parts prepares the statement once and runs it for each question. SQLite
    // refuses new bindings on a statement that has been stepped and not reset, so the reset must
    // come first. A question without a row gives an empty optional, not an error.
    QM_TRY(st.reset());
    QM_TRY(st.bind(1, std::string(administration_id)));
    QM_TRY(st.bind(2, std::string(student_id)));
    QM_TRY(st.bind(3, int64_t(question)));
    QM_TRY_ASSIGN(bool row, st.step());
    if (!row)
        return std::optional<StoredResult>();
    StoredResult r;
    QM_TRY_ASSIGN(r.answer, st.text(0));
    QM_TRY_ASSIGN(r.points, st.opt_real(1));
    QM_TRY_ASSIGN(r.note, st.text(2));
    QM_TRY_ASSIGN(int64_t pending, st.integer(3));
    r.pending = pending != 0;
    return std::optional<StoredResult>(std::move(r));
}

// The extension as written: the text after the last "." of the file name
// (so ".pdf" alone has the extension "pdf", unlike std::filesystem's view).
bool has_pdf_extension(const fs::Path& path)
{
    const std::string name = path.filename().string();
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && name.compare(dot + 1, std::string::npos, "pdf") == 0;
}

struct DocumentParts {
    ReviewSheets sheets;
    ReviewedContent content;
    AdministrationRow row;
};

// Gathers what the document needs in one read transaction, so that sheets, scores and grade scale
// describe one state of the library. The order matters: the model gives the page count that the
// sheets are checked against, the questions are added with the sheets at hand, and the grade line
// goes into the content that the questions have filled.
Result<DocumentParts> read_document_parts(sql::Connection& c, const fs::Path& library_path,
                                          std::string_view administration_id, std::string_view student_id,
                                          const ReviewSections& sections)
{
    QM_TRY_ASSIGN(sql::Transaction tx, sql::Transaction::begin(c));
    DocumentParts parts;
    {
        auto row = read_administration_row(c, administration_id, student_id);
        if (!row)
            return std::move(row).error().context(std::string(translate("doc_choose_pupil")));
        parts.row = std::move(row).value();
    }
    auto parsed = parse_model(parts.row.model_json);
    if (!parsed)
        return std::move(parsed).error().context(std::string(translate("doc_not_issued")));
    Model model = std::move(parsed).value();
    if (model.pages_per_student == 0 || model.questions.empty())
        return message_error("doc_no_model");
    std::stable_sort(model.questions.begin(), model.questions.end(),
                     [](const Question& a, const Question& b) { return a.number < b.number; });

    // Without the scans section parts.sheets stays empty and the archive is not read, so a missing
    // scan cannot fail a document that does not show it.
    if (sections.scans) {
        QM_TRY_ASSIGN(parts.sheets, collect_review_sheets(c, library_path, administration_id, student_id,
                                                          parts.row.exam_id, model.pages_per_student));
    }
    QM_TRY_ASSIGN(sql::Statement results,
                  c.prepare("SELECT coalesce(detected_answer,''),points,coalesce(note,''),coalesce(pending,NOT "
                            "reviewed,1) FROM question_results WHERE administration_id=? AND student_id=? AND "
                            "question_number=?"));
    for (const Question& q : model.questions) {
        QM_TRY_ASSIGN(std::optional<StoredResult> result,
                      read_stored_result(results, administration_id, student_id, q.number));
        QM_TRY(add_reviewed_question(sections, q, result, parts.sheets, parts.content));
    }
    if (sections.grade) {
        QM_TRY_ASSIGN(GradeScale scale, load_administration_grade_scale(c, administration_id));
        add_total_grade_line(scale, parts.content);
    }
    QM_TRY(tx.commit());
    return parts;
}

}  // namespace

Result<ReviewSheets> collect_review_sheets(sql::Connection& c, const fs::Path& library_path,
                                           std::string_view administration_id, std::string_view student_id,
                                           std::string_view exam_id, uint32_t pages_per_student)
{
    QM_TRY_ASSIGN(fs::Path archive, scan_archive_dir(library_path));
    {
        // Asking sqlite_master first gives a library without the qm_scan_pages table the message
        // about missing scans; otherwise read_sheet_links would fail with an SQL error when
        // preparing its query.
        QM_TRY_ASSIGN(sql::Statement st, c.prepare("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE "
                                                   "name='qm_scan_pages' AND type='table')"));
        QM_TRY_ASSIGN(bool row, st.step());
        if (!row)
            return Error("Query returned no rows");
        QM_TRY_ASSIGN(int64_t present, st.integer(0));
        if (!present)
            return message_error("doc_no_scans");
    }
    QM_TRY_ASSIGN(std::vector<SheetLink> links, read_sheet_links(c, administration_id, student_id));

    std::set<uint32_t> seen;
    // The groups hold pointers into links, which must not change while they are in use. Grouping
    // by fingerprint lets one archived PDF be read, hashed and opened once for all the sheets it
    // holds.
    std::map<std::string, std::vector<const SheetLink*>> groups;  // byte order of the fingerprint
    for (const SheetLink& link : links) {
        // The insert stands last, so it runs only for a link that passed the other tests; it fails
        // on a second active row for the same sheet. With pages_per_student at 4, sheets 0 and 5
        // are refused.
        if (!hex_fingerprint(link.fingerprint) || link.sheet < 1 || link.sheet > pages_per_student ||
            link.source_page < 1 || !seen.insert(link.sheet).second)
            return message_error("doc_invalid_sheet_link");
        groups[link.fingerprint].push_back(&link);  // links come in sheet order
    }
    std::vector<std::string> missing = missing_sheet_numbers(seen, pages_per_student);
    if (!missing.empty()) {
        std::string list;
        for (size_t i = 0; i < missing.size(); ++i)
            list += (i ? ", " : "") + missing[i];
        return message_error("doc_missing_sheets", {list});
    }

    ReviewSheets sheets;
    for (const auto& [fingerprint, group] : groups) {
        // The archive names its copies by the lower-case digest; a link kept
        // in capitals finds the file but never matches its digest.
        auto bytes = read_pdf_file(archive / (lower_ascii(fingerprint) + ".pdf"));
        if (!bytes)
            return std::move(bytes).error().context(std::string(translate("doc_scan_missing")));
        // Compared before the PDF is opened, so a file whose bytes have changed is reported as
        // such and not as some PDF error.
        if (sha256_hex(*bytes) != fingerprint)
            return message_error("doc_archive_corrupt");
        QM_TRY_ASSIGN(std::unique_ptr<PdfDocument> doc, open_pdf_document(*bytes));
        for (const SheetLink* link : group) {
            QM_TRY_ASSIGN(ReviewSheet sheet, prepare_sheet(*doc, *link, administration_id, student_id, exam_id));
            sheets.emplace(link->sheet, std::move(sheet));
        }
    }
    return sheets;
}

Status write_reviewed_pdf(WorkLibrary& library, std::string_view administration_id, std::string_view student_id,
                          const fs::Path& path, const std::vector<std::string>& section_words)
{
    QM_TRY_ASSIGN(ReviewSections sections, parse_review_sections(section_words));
    if (!has_pdf_extension(path))
        return message_error("doc_choose_pdf");
    // An early refusal, before the long work. A path that becomes taken after this point is left
    // to move_to at the end.
    QM_TRY_ASSIGN(bool taken, fs::exists(path));
    if (taken)
        return message_error("doc_file_exists");

    DocumentParts parts;
    {
        // conn lives only in this block: the connection is held for the reads, not while the PDF
        // is built and written.
        auto conn = library.borrow();
        QM_TRY_ASSIGN(parts, read_document_parts(**conn, library.path(), administration_id, student_id, sections));
    }
    if (parts.content.appendix.empty() && !sections.scans)
        parts.content.appendix.push_back(std::string(translate("doc_no_section_data")));
    QM_TRY_ASSIGN(std::string pdf,
                  build_reviewed_document(parts.sheets, parts.content.overlays, parts.content.appendix,
                                          parts.row.title, parts.row.name, parts.row.number));

    // A bare name such as "work.pdf" has no parent path and is refused. The temporary file is made
    // in the target's own folder, so the final move stays within one directory, and it is synced
    // before the move, so the target name does not stand for half-written bytes.
    const fs::Path folder = path.parent_path();
    if (folder.empty())
        return message_error("doc_choose_folder");
    QM_TRY_ASSIGN(fs::TempFile tmp, fs::TempFile::create_in(folder));
    QM_TRY(tmp.write_and_sync(pdf));
    return tmp.move_to(path, false);
}

}  // namespace qm
