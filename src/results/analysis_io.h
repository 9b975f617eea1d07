// What the item analysis does around its statistics: which administrations
// may be pooled, the question texts and topics a test package adds, the
// analysis id that digests every input, the document envelope, and the
// bytes of the three exports (CSV of the visible items, the whole document
// as JSON, a printable HTML report). Pure; the library reads and the file
// writes are in library/exam_analysis.h.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "records/model.h"
#include "results/analysis.h"

namespace qm {

class Sha256;

// Whether a later administration's items (sorted by number, each `correct`
// sorted) score like the reference: position by position the same number,
// kind, max points, correct list, options in order and model answer, and
// the same label where both have one. Topics do not count.
bool same_scoring_items(const std::vector<Item>& reference, const std::vector<Item>& other);

// The first element of a package's "questions" whose "number" is a
// non-negative integer equal to `number` and whose "kind" is the string
// `kind`; nullptr when none is.
const json::Value* find_package_question(const json::Value& questions, uint32_t number, std::string_view kind);

// Completes empty labels from the matching package question's "text" and
// empty topics from its "topic", each only when that is a string. A
// "test.json" without a "questions" array changes nothing.
void fill_from_package(std::vector<Item>& items, const json::Value& test_json);

// Everything the analysis id digests, in the order it enters the digest.
struct AnalysisInputs {
    const json::Value* schema_version = nullptr;  // the body's values; nullptr when absent
    const json::Value* engine_version = nullptr;
    std::string_view exam_id;
    std::string_view title;
    std::string_view version;
    std::span<const std::string> administration_ids;
    uint64_t students = 0;
    const AnalysisSettings* settings = nullptr;
    std::span<const Item> items;
    std::span<const ResponseRow> rows;
};

// Writes the inputs into the digest as one compact JSON array, piece by
// piece from the typed values (never from the sorted document).
void hash_analysis_inputs(Sha256& digest, const AnalysisInputs& in);

struct AnalysisEnvelope {
    std::string analysis_id;
    std::vector<std::string> administration_ids;
    uint64_t students = 0;  // distinct student ids over all attempts
    std::string exam_id;
    std::string title;
    std::string version;
    std::string generated_at;
};

// Turns the body into the document: "analysisId", "scope", the ids, test,
// title, version and time; "summary" -> "nAttempts" takes the body's
// "nStudents", which becomes the count of distinct pupils; "calculation" ->
// "unit" in the interface language. Keys sorted afterwards.
void set_analysis_envelope(json::Value& doc, const AnalysisEnvelope& e);

// The bytes of an export of the document: "csv" (the visible items, in the
// given order), "json" or "html". "analysis_err_no_analysis" without an
// "items" array, "analysis_err_export_type" for another type; a visible id
// that is no unsigned number fails with the number reader's text, one that
// names no item with "analysis_err_item_not_found". A document of another
// shape than the analysis gives is an internal fault.
Result<std::string> analysis_export_bytes(const json::Value& doc, std::string_view type,
                                          std::span<const std::string> visible_ids);

// The value-to-text rules of the exports.
std::string json_text(const json::Value& v);     // "" for null, a string's text, else compact JSON
std::string analysis_csv_cell(const json::Value& v);  // json_text, strings through csv_cell
std::string html_escape(std::string_view text);
std::string html_number(const json::Value& v);   // two decimals, the translated mark; else an em dash

}  // namespace qm
