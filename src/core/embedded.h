// Files of ui/ that the build embeds into the program as text.
#pragma once

#include <string_view>
#include <vector>

namespace qm {

// The content of an embedded file by its path below ui/ ("catalog/01-help.txt").
// An unknown name is an internal fault.
std::string_view embedded_file(std::string_view name);
// Every embedded name, sorted.
std::vector<std::string_view> embedded_names();

}  // namespace qm
