// Stored settings (see preferences.h).
#include "library/preferences.h"

namespace qm {

// Reads and writes single values of review_preferences by name, each call borrowing the connection
// for one statement. A stored empty text comes back as a present value, distinct from a missing
// name.
Result<std::optional<std::string>> read_preference(WorkLibrary& lib, std::string_view name)
{
    auto conn = lib.borrow();
    QM_TRY_ASSIGN(sql::Statement st, (*conn)->prepare("SELECT value FROM review_preferences WHERE name=?"));
    QM_TRY(st.bind(1, std::string(name)));
    QM_TRY_ASSIGN(bool row, st.step());
    if (!row)
        return std::optional<std::string>();
    QM_TRY_ASSIGN(std::string value, st.text(0));
    return std::optional<std::string>(std::move(value));
}

Status write_preference(WorkLibrary& lib, std::string_view name, std::string_view value)
{
    auto conn = lib.borrow();
    // Replacing relies on a uniqueness constraint on the name; without one, each save would add
    // another row.
    QM_TRY((*conn)->execute("INSERT OR REPLACE INTO review_preferences VALUES(?,?)",
                            {std::string(name), std::string(value)}));
    return ok();
}

}  // namespace qm
