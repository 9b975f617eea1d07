// The interface's stored settings: one text value per name in the library
// table review_preferences. Any name is stored just as well.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "library/workspace.h"

namespace qm {

// The stored value, or nothing when the name has none.
Result<std::optional<std::string>> read_preference(WorkLibrary& lib, std::string_view name);
// Stores (or replaces) the value of the name.
Status write_preference(WorkLibrary& lib, std::string_view name, std::string_view value);

}  // namespace qm
