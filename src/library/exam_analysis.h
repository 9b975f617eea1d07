// The item analysis of one test from the work library: every
// administration of the test with saved results, pooled when their
// question models agree, with the question texts and topics of the test
// package; and the exports of a kept analysis document. Reads only, in one
// deferred transaction; the statistics are results/analysis.h's.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/sqlite.h"
#include "platform/files.h"
#include "results/analysis.h"

namespace qm {

// The largest "test.json" the package texts are read from.
constexpr size_t package_texts_budget = 4'000'000;

// The analysis document of the test: the body of analyze_items with the
// envelope (analysis id, scope, administrations, counts, test, title,
// version, time of the run), keys sorted. Failures: the database layer's
// texts, "analysis_err_model" above the reader's message, "analysis_err_
// models_differ", "_no_results", "_duplicate_student", "_unknown_student",
// "_unknown_item", "_duplicate_result", or analyze_items' own.
Result<json::Value> run_exam_analysis(sql::Connection& c, std::string_view exam_id, const AnalysisSettings& s);

// The stored package bytes of the test, or nullopt when it has none.
Result<std::optional<std::string>> read_package_content(sql::Connection& c, std::string_view exam_id);

// Writes the export of the document (type "csv", "json" or "html") to the
// path, whose extension must be the type; an existing file is replaced only
// once the whole content is built.
Status export_analysis(const json::Value& doc, std::string_view type, const fs::Path& path,
                       std::span<const std::string> visible_ids);

}  // namespace qm
