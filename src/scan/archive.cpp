// The scan archive and the overlap check (see archive.h).
#include "scan/archive.h"

#include "core/digest.h"
#include "core/faults.h"
#include "core/text.h"
#include "core/i18n.h"

namespace qm {

namespace {


// Compares an imported PDF with what is already stored, then records its pages and keeps the PDF
// itself. find_scan_overlaps only reads; its result and the chosen student ids go to
// archive_scan_pages, which lets the new page replace the old one or stores it inactive. The
// fingerprint connects the parts: it tells scans apart in both tables, names the archived file and
// is checked against its bytes. The file copy comes last, after the database rows, and its failure
// is returned to the caller, whose transaction covers those rows.
Result<bool> scan_pages_table_exists(sql::Connection& c)
{
    QM_TRY_ASSIGN(sql::Statement st,
                  c.prepare("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name='qm_scan_pages')"));
    QM_TRY_ASSIGN(bool row, st.step());
    if (!row)
        return Error("Query returned no rows");
    QM_TRY_ASSIGN(int64_t v, st.integer(0));
    return v != 0;
}

Result<bool> read_flag(const sql::Statement& st, int col)
{
    QM_TRY_ASSIGN(int64_t v, st.integer(col));
    return v != 0;
}

// Keeps a missing text apart from one that is stored but empty.
json::Value opt_text_value(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(); }

// The stored result of one question as the overlap records it, or nothing
// when the question has no stored result. `st` is the prepared read of
// question_results.
Result<std::optional<json::Value>> stored_result(sql::Statement& st, std::string_view administration_id,
                                                 const ScanRow& row)
{
    // One statement serves the rows of the whole import. SQLite refuses new bindings on a
    // statement that has been stepped until it is reset.
    QM_TRY(st.reset());
    QM_TRY(st.bind_all({std::string(administration_id), row.student, static_cast<int64_t>(row.number)}));
    QM_TRY_ASSIGN(bool found, st.step());
    if (!found)
        return std::optional<json::Value>();
    // The column numbers follow the SELECT in find_scan_overlaps: answer, points, note, reviewed,
    // pending, teacher edit, fingerprint. A change to that list has to be made here as well.
    QM_TRY_ASSIGN(auto answer, st.opt_text(0));
    QM_TRY_ASSIGN(auto points, st.opt_real(1));
    QM_TRY_ASSIGN(auto note, st.opt_text(2));
    QM_TRY_ASSIGN(bool reviewed, read_flag(st, 3));
    QM_TRY_ASSIGN(bool pending, read_flag(st, 4));
    QM_TRY_ASSIGN(bool manual, read_flag(st, 5));
    QM_TRY_ASSIGN(std::string hash, st.text(6));
    json::Value o = json::Value::object();
    // Set in the sorted key order that ScanOverlap documents. "max" and "question" come from the
    // import's row, the other members from the stored result.
    o.set("answer", opt_text_value(answer));
    o.set("hash", std::move(hash));
    o.set("manual", manual);
    o.set("max", row.max_points);
    o.set("note", opt_text_value(note));
    o.set("pending", pending);
    o.set("points", points ? json::Value(*points) : json::Value());
    o.set("question", row.number);
    o.set("reviewed", reviewed);
    return std::optional<json::Value>(std::move(o));
}

// The "question" member of a stored result: a non-negative whole number.
Result<int64_t> stored_question(const json::Value& result)
{
    // A value that is not an object, or has no such member, passes both tests below and ends in
    // the error.
    const json::Value* q = result.is_object() ? result.find("question") : nullptr;
    // SQLite integers are signed 64-bit, so a larger unsigned number could not be bound unchanged
    // in the DELETE of archive_scan_pages.
    if (q && q->kind() == json::Kind::UInt && q->as_uint() <= static_cast<uint64_t>(INT64_MAX))
        return static_cast<int64_t>(q->as_uint());
    if (q && q->kind() == json::Kind::Float) {
        double d = q->as_double();
        // The range is tested first, because casting a double outside it is undefined; 2 to the
        // power 63 is itself just too large. Then 3.0 gives 3, while 3.5 changes in the cast and
        // is refused, as is a not-a-number value.
        if (d >= 0 && d < 9223372036854775808.0 && d == static_cast<double>(static_cast<int64_t>(d)))
            return static_cast<int64_t>(d);
    }
    return message_error("archive.question_invalid");
}

// Steps of the archive copy; the caller wraps every failure in
// "archive.store_failed".
Status store_archive_copy(const fs::Path& dir, const ScanImport& import)
{
    // The fingerprint names the file, so it must be the PDF's own digest
    // (which also makes it 64 hexadecimal characters and nothing else).
    if (sha256_hex(import.pdf) != import.fingerprint)
        return message_error("archive.scan_changed");
    QM_TRY(fs::create_directories(dir));
    const fs::Path target = dir / fill_braces("{}.pdf", {import.fingerprint});
    // An earlier import of the same PDF has left its copy under this name. It is checked against
    // the fingerprint and kept, so a damaged copy stops the import instead of being overwritten.
    QM_TRY_ASSIGN(bool present, fs::exists(target));
    if (present)
        return verify_archive_copy(target, import.fingerprint);
    QM_TRY(faults::checkpoint());
    // The bytes are written and synced under a temporary name first, so the final name does not
    // appear on a half-written file.
    QM_TRY_ASSIGN(fs::TempFile tmp, fs::TempFile::create_in(dir, ".pdf.tmp"));
    QM_TRY(tmp.write_and_sync(import.pdf));
    // Not passed to QM_TRY, because a failed move can still end well when the target has appeared
    // in the meantime.
    Status moved = tmp.move_to(target, false);
    if (!moved) {
        // Another writer of the same fingerprint may have won the race.
        QM_TRY_ASSIGN(bool now_present, fs::exists(target));
        if (now_present)
            return verify_archive_copy(target, import.fingerprint);
        // No file has appeared, so the move's own error is the one to report.
        return moved;
    }
    return ok();
}

}  // namespace

Result<fs::Path> scan_archive_dir(const fs::Path& library_path)
{
    // Refuses an empty path, a bare root and a path that ends in a separator, none of which names
    // a library file.
    if (library_path.empty() || !library_path.has_relative_path() || !library_path.has_filename())
        return message_error("archive.library_dir_missing");
    // A bare file name lies in the current folder.
    const fs::Path folder = library_path.parent_path();
    const fs::Path english = folder / "ScanArchive";
    const fs::Path dutch = folder / "Scanarchief";
    QM_TRY_ASSIGN(bool has_dutch, fs::exists(dutch));
    // Without the Dutch folder the English name is the answer, whether or not that folder exists
    // yet, so the second lookup is needed only when the Dutch one is there.
    if (!has_dutch)
        return english;
    QM_TRY_ASSIGN(bool has_english, fs::exists(english));
    if (!has_english)
        return dutch;
    return message_error("archive.dir_conflict");
}

// A sheet overlaps on either of two grounds: another PDF is its active archived page, or one of
// its questions has a stored result with another fingerprint. The pages are handled in PDF order,
// and the statements are prepared once and reset for each use.
Result<ScanOverlaps> find_scan_overlaps(sql::Connection& c, std::string_view administration_id,
                                        const ScanImport& import)
{
    QM_TRY_ASSIGN(bool table, scan_pages_table_exists(c));
    std::optional<sql::Statement> active;
    // The table is first created by archive_scan_pages. Before that a statement on it could not be
    // prepared, so active stays empty and the stored results alone decide.
    if (table) {
        QM_TRY_ASSIGN(sql::Statement st,
                      c.prepare("SELECT fingerprint FROM qm_scan_pages WHERE administration_id=? AND student_id=? AND "
                                "sheet=? AND active=1"));
        active.emplace(std::move(st));
    }
    // A NULL in pending falls back to the opposite of reviewed: an unreviewed result counts as
    // pending, a reviewed one does not.
    QM_TRY_ASSIGN(sql::Statement results,
                  c.prepare("SELECT detected_answer,points,note,reviewed,coalesce(pending,NOT reviewed),teacher_edit,"
                            "coalesce(scan_fingerprint,'') FROM question_results WHERE administration_id=? AND "
                            "student_id=? AND question_number=?"));
    QM_TRY_ASSIGN(sql::Statement names, c.prepare("SELECT name_snapshot FROM administration_students WHERE "
                                                  "administration_id=? AND student_id=?"));
    const std::string admin(administration_id);

    // The rows of each sheet, in row order, so that a large import is not
    // searched once per page.
    std::map<SheetKey, std::vector<const ScanRow*>> rows_of_sheet;
    // The pointers refer into import.rows, which stays unchanged for the whole call.
    for (const ScanRow& row : import.rows)
        rows_of_sheet[SheetKey(row.student, row.page)].push_back(&row);
    const std::vector<const ScanRow*> no_rows;

    ScanOverlaps out;
    for (size_t i = 0; i < import.pages.size(); ++i) {
        const auto& [student, sheet] = import.pages[i];
        std::optional<std::string> previous;
        if (active) {
            QM_TRY(active->reset());
            QM_TRY(active->bind_all({admin, student, static_cast<int64_t>(sheet)}));
            QM_TRY_ASSIGN(bool row, active->step());
            // The index qm_active_sheet allows one active row per student and sheet, so a single
            // step is enough.
            if (row) {
                QM_TRY_ASSIGN(std::string fp, active->text(0));
                // Skips the sheet before its results are read, even if some of them carry another
                // fingerprint.
                if (fp == import.fingerprint)
                    continue;  // this very PDF is already the sheet's scan
                previous = std::move(fp);
            }
        }
        // An earlier active page is enough, also when none of the sheet's questions has a stored
        // result.
        bool overlaps = previous.has_value();
        std::vector<json::Value> stored;
        auto sheet_rows = rows_of_sheet.find(SheetKey(student, sheet));
        for (const ScanRow* row : sheet_rows == rows_of_sheet.end() ? no_rows : sheet_rows->second) {
            QM_TRY_ASSIGN(auto result, stored_result(results, admin, *row));
            if (!result)
                continue;
            // stored_result sets "hash" on each object it returns, so the lookup cannot come back
            // empty.
            if (result->find("hash")->as_string() != import.fingerprint)
                overlaps = true;
            // Results from this same PDF are listed too once the sheet overlaps, because
            // archive_scan_pages deletes exactly the results in this list.
            stored.push_back(std::move(*result));
        }
        if (!overlaps)
            continue;
        // The name is looked up for overlapping sheets alone, so a missing snapshot goes unnoticed
        // for the others.
        QM_TRY(names.reset());
        QM_TRY(names.bind_all({admin, student}));
        QM_TRY_ASSIGN(bool named, names.step());
        if (!named)
            return Error("Query returned no rows");
        QM_TRY_ASSIGN(std::string name, names.text(0));
        ScanOverlap o;
        o.student = student;
        o.name = std::move(name);
        o.stored_results = std::move(stored);
        o.previous_fingerprint = std::move(previous);
        o.sheet = sheet;
        // The same 1-based number that archive_scan_pages stores as source_page.
        o.position = static_cast<uint32_t>(i + 1);
        // If two pages carry the same student and sheet, the later one stays in the result.
        out.insert_or_assign(SheetKey(student, sheet), std::move(o));
    }
    return out;
}

Result<std::set<SheetKey>> archive_scan_pages(sql::Connection& c, const fs::Path& archive_dir,
                                              std::string_view administration_id, const ScanImport& import,
                                              const ScanOverlaps& overlaps, const std::set<std::string>& chosen)
{
    // Has to come before the statements below, which cannot be prepared while the table is
    // missing.
    QM_TRY(c.exec(scan_pages_schema_sql));
    QM_TRY_ASSIGN(sql::Statement deactivate,
                  c.prepare("UPDATE qm_scan_pages SET active=0 WHERE administration_id=? AND student_id=? AND sheet=? "
                            "AND active=1"));
    QM_TRY_ASSIGN(sql::Statement remove, c.prepare("DELETE FROM question_results WHERE administration_id=? AND "
                                                   "student_id=? AND question_number=?"));
    // On a repeated import of the same PDF the existing row is kept and only its active flag
    // follows the new decision.
    QM_TRY_ASSIGN(sql::Statement insert,
                  c.prepare("INSERT INTO qm_scan_pages VALUES (?,?,?,?,?,?) ON "
                            "CONFLICT(administration_id,fingerprint,source_page) DO UPDATE SET active=excluded.active"));
    const std::string admin(administration_id);

    std::set<SheetKey> kept;
    for (size_t i = 0; i < import.pages.size(); ++i) {
        const auto& [student, sheet] = import.pages[i];
        SheetKey key(student, sheet);
        auto overlap = overlaps.find(key);
        bool active = true;
        // Three cases: an overlapping sheet of a chosen student replaces the old one, an
        // overlapping sheet of another student is kept out, and a sheet without overlap becomes
        // active directly.
        if (overlap != overlaps.end() && chosen.count(student)) {
            // The old page must become inactive before the insert below, since a second active row
            // for the sheet would violate qm_active_sheet.
            QM_TRY(deactivate.reset());
            QM_TRY(deactivate.bind_all({admin, student, static_cast<int64_t>(sheet)}));
            QM_TRY(deactivate.step());
            // Deletes the questions listed when the overlap was determined, not whatever is stored
            // for the sheet by now. An entry with an unusable question number ends the call with
            // an error.
            for (const json::Value& result : overlap->second.stored_results) {
                QM_TRY_ASSIGN(int64_t question, stored_question(result));
                QM_TRY(remove.reset());
                QM_TRY(remove.bind_all({admin, student, question}));
                QM_TRY(remove.step());
            }
        } else if (overlap != overlaps.end()) {
            // The page is still recorded, but the earlier page stays the active one and its
            // results are left alone. The caller learns from kept which sheets this concerns.
            active = false;
            kept.insert(std::move(key));
        }
        QM_TRY(insert.reset());
        QM_TRY(insert.bind_all({admin, import.fingerprint, static_cast<int64_t>(i + 1), student,
                                static_cast<int64_t>(sheet), static_cast<int64_t>(active ? 1 : 0)}));
        QM_TRY(insert.step());
        QM_TRY(faults::checkpoint());
    }

    // Done after the rows because a file is not undone by a rollback: an error in the database
    // work above returns before a copy is made.
    Status copied = store_archive_copy(archive_dir, import);
    // Puts the translated "archive.store_failed" text around the cause, so that the reason for the
    // failure is not lost.
    if (!copied)
        return std::move(copied).error().context(std::string(translate("archive.store_failed")));
    return kept;
}

Status verify_archive_copy(const fs::Path& file, std::string_view fingerprint)
{
    // The digest is built up piece by piece, so the whole PDF need not be held in memory. A read
    // error returns before the comparison and is not reported as damage.
    Sha256 digest;
    QM_TRY(fs::read_file_pieces(file, [&](std::string_view piece) { digest.update(piece); }));
    if (digest.finish_hex() != fingerprint)
        return message_error("archive.copy_damaged");
    return ok();
}

}  // namespace qm
