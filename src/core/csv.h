// CSV for the exports that spreadsheet programs open: fields joined by a
// delimiter, records ended by a line feed, a field quoted only when it holds
// the delimiter, a double quote or a line break, and the guard that keeps a
// text cell from being taken for a formula.
#pragma once

#include <string>
#include <string_view>

namespace qm {

// The formula guard for a text cell: a cell that a spreadsheet would take
// for a formula (its first non-blank character one of "-", "=", "+", "@",
// or its first character a tab, line feed or carriage return) gets a
// leading apostrophe. Quoting is applied afterwards, separately. Numbers
// the program writes itself never go through it.
std::string csv_cell(std::string_view text);

// Builds the bytes of one CSV text, record by record.
class CsvWriter {
public:
    explicit CsvWriter(char delimiter, std::string prefix = {}) : delimiter_(delimiter), out_(std::move(prefix)) {}

    // Appends one field to the current record, quoted when needed.
    void field(std::string_view text);
    // Ends the current record.
    void end_record();

    const std::string& bytes() const { return out_; }
    std::string take() && { return std::move(out_); }

private:
    char delimiter_;
    bool first_ = true;
    std::string out_;
};

}  // namespace qm
