// Test authoring: the rules every Draft must pass, the editor's option text,
// question images, the JSON test import and the test package file.
//
// Every failure is one translated message (maker.* and desk_* keys), the
// text of the failing system call, or the JSON or ZIP library's own text.
// None of these functions keeps state; all run on the UI thread.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "records/draft.h"
#include "platform/files.h"

namespace qm {

// Largest question image accepted (bytes); exactly this size is accepted.
constexpr size_t image_size_limit = 32'000'000;
// Longest exam id (bytes of UTF-8). The id travels in every page's QR code;
// a longer one makes a denser code than a scan reads back reliably (ids the
// program makes have 16 characters).
constexpr size_t max_exam_id_bytes = 64;
// Uncompressed bytes a package reader may take from one package, all
// entries read together (manifest, test.json, images).
constexpr size_t package_read_budget = 128'000'000;

// ---- Draft rules ----------------------------------------------------------------

// Accepts the draft or fails with the first broken rule, checked in this
// order: title not blank and at least one question ("maker.title_questions");
// exam id not empty, without "|" and at most max_exam_id_bytes long
// ("maker.exam_id_invalid"); then per
// question in list order: number 1..511 and not used before
// ("maker.question_number"), text not blank, points finite and >= 0, source
// style "text"/"code", image an asset of the draft, and the kind's own rule
// (answer lines 1..30; drawing 20..170 x 20..220 mm with grid "none", "5mm"
// or "10mm"; options A..Z with text and valid correct letters). Never
// changes the draft.
Status validate_draft(const Draft& d);

// "assets/" followed by one plain file name (not ".", "..", nor holding
// "/", "\" or ":").
bool is_asset_path(std::string_view path);

// ---- The editor's option text ------------------------------------------------------

struct OptionText {
    std::map<std::string, std::string> options;  // capital letter -> text, letter order
    std::vector<std::string> correct;            // in line order
};

// One option per line: [*...]LETTER|text; a line starting with "|" continues
// the option above (joined with a line feed); blank lines are skipped. Only
// line feeds split lines. Fails with "desk_option_syntax", "desk_invalid_letter"
// or "maker.option_duplicate".
Result<OptionText> parse_option_text(std::string_view text);

// ---- Question images -----------------------------------------------------------------

// The file extension for image bytes, judged by their signature alone ("png",
// "jpg", "webp", "bmp"). Another recognised format fails with
// "maker.image_format"; bytes matching no known signature fail with
// "The image format could not be determined". Nothing is decoded.
Result<std::string> image_extension(std::string_view bytes);

// Reads the file (never more than image_size_limit + 1 bytes, never waiting on
// a pipe or device), checks size and format, stores the bytes under
// "assets/<sha256 hex>.<ext>" and points question `index` at it. The draft
// is changed only when every check passed. `index` must name a question.
Status attach_question_image(Draft& d, size_t index, const fs::Path& file);

// ---- JSON test import --------------------------------------------------------------------

struct ImportedTest {
    Draft draft;
    std::string warnings;  // one line per warning, "" when there are none
};

// Reads a conversion file (schema_version "1.0") and the images it names,
// which must lie inside the file's folder; the draft gets `test_id` as its
// exam id and is checked with validate_draft. Writes nothing.
Result<ImportedTest> import_test_json(const fs::Path& path, std::string_view test_id);

// Pieces of the import, exposed for the conversion instruction and tests.
// The first element of `assets` whose "id" equals `id` as JSON values (same
// type and value), or nullptr.
const json::Value* find_json_asset(const json::Value& id, const json::Value& assets);
// The element's "filename" when it is a string, or nullptr.
const std::string* asset_filename(const json::Value& asset);
// One text per element: its "message" string, else the element when it is a
// string, else the translated "maker.import_check".
std::vector<std::string> warning_messages(const json::Value& warnings);
// Those texts joined by line feeds (none at the end).
std::string import_warning_text(const json::Value& warnings);

// ---- Test package file ------------------------------------------------------------------

// The package ZIP: "test.json", the referenced images under "assets/" in byte
// order, then "manifest.json" (sorted keys; "files" maps each earlier entry to
// its lower-case SHA-256 hex; "version_label" is the argument). Deflate level
// 6, every entry dated 1980-01-01 00:00:00: the same draft always gives the
// same bytes. A draft with questions is checked with validate_draft first.
Result<std::string> write_test_package(const Draft& d, std::string_view version_label);

// The Draft a package holds, with subject, level and version label ("1" when
// the manifest has none) from the manifest and the referenced images as
// assets. Checks the manifest version, the read budget (by declared and by
// actual size: a hostile package cannot make it hold more), every checksum,
// the exam id, the image paths and finally validate_draft.
Result<Draft> read_test_package(std::string_view bytes);
// The same with another budget (tests and tools).
Result<Draft> read_test_package(std::string_view bytes, size_t budget);

// One entry of a package read as it stands, without the manifest's
// checksums or the draft checks: refused ("maker.package_size") when its
// declared or its actual size is over `budget`, before more than budget + 1
// bytes are held; the ZIP library's text when the bytes are no archive or
// lack the entry.
Result<std::string> read_package_entry(std::string_view package, const std::string& name, size_t budget);

}  // namespace qm
