// The sheet code: the QR payload of every printed page, which names the
// administration, the student, the test and the page, and its parser.
//
// A payload is "QUIREMARK" followed by key and value pieces, all separated by
// "|" without escaping; the writers end it with "|LAYOUT|1", the version of
// the sheet geometry that scanning expects. Values never contain "|": ids are
// 16 hexadecimal characters and exam ids with "|" are refused by the draft rules.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/error.h"

namespace qm {

constexpr std::string_view sheet_code_product = "QUIREMARK";
constexpr std::string_view sheet_layout_version = "1";

// Key -> value after the product word, ordered by key (bytes compared),
// "LAYOUT" included.
using SheetCode = std::map<std::string, std::string>;

// The first part of the three payloads, up to and including the page number.
std::string answer_sheet_payload(std::string_view administration_id, std::string_view student_id,
                                 std::string_view exam_id, uint32_t page);
std::string proof_payload(std::string_view exam_id, uint32_t page);
std::string answer_key_payload(std::string_view exam_id, uint32_t page);
// The payload as encoded: the first part, "|LAYOUT|" and the layout version.
std::string with_layout(std::string_view payload);

// Reads a decoded payload. Failures, the first rule that breaks deciding:
// "scan.not_quiremark", "scan.qr_incomplete" (a key without a value),
// "scan.qr_ambiguous" (an empty value or a repeated key),
// "scan.layout_missing", "scan.layout_unsupported" (naming the value).
Result<SheetCode> parse_sheet_code(std::string_view payload);

}  // namespace qm
