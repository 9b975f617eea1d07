// CSV writing (see csv.h).
#include "core/csv.h"

#include "core/text.h"

namespace qm {

std::string csv_cell(std::string_view text)
{
    // The first test looks past leading white space (" -1" is still a
    // formula to a spreadsheet); the apostrophe goes before the whole cell.
    std::string_view rest = trim(text);
    std::string_view lead = rest.empty() ? rest : text.substr(static_cast<size_t>(rest.data() - text.data()));
    bool formula = !lead.empty() && (lead[0] == '-' || lead[0] == '=' || lead[0] == '+' || lead[0] == '@');
    bool control = !text.empty() && (text[0] == '\t' || text[0] == '\n' || text[0] == '\r');
    if (formula || control)
        return "'" + std::string(text);
    return std::string(text);
}

void CsvWriter::field(std::string_view text)
{
    if (!first_)
        out_ += delimiter_;
    first_ = false;
    bool quote = false;
    for (char c : text)
        if (c == delimiter_ || c == '"' || c == '\n' || c == '\r') {
            quote = true;
            break;
        }
    if (!quote) {
        out_.append(text);
        return;
    }
    out_ += '"';
    for (char c : text) {
        if (c == '"')
            out_ += '"';
        out_ += c;
    }
    out_ += '"';
}

void CsvWriter::end_record()
{
    out_ += '\n';
    first_ = true;
}

}  // namespace qm
