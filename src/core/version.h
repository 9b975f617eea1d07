// The program's version: what `appversion` answers and what the update
// check compares a release with. The build reads the project version from
// this line, so there is one place to change it.
#pragma once

#include <string_view>

namespace qm {

inline constexpr std::string_view program_version = "0.3.20";

}  // namespace qm
