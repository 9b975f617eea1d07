/*
 * Writes test files byte for byte and lists a folder's entry names in sorted order.
 */
#include "support/temp.h"

#include <algorithm>
#include <fstream>

namespace qmtest {

std::vector<std::string> Scratch::entries(const std::string& sub) const
{
    std::vector<std::string> out;
    // A folder that cannot be listed gives an empty result, not an error.
    auto list = qm::fs::list_directory(sub.empty() ? path() : path() / sub);
    if (list.ok())
        for (auto& p : *list)
            out.push_back(p.filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

void write_text(const qm::fs::Path& p, const std::string& content)
{
    std::ofstream f(p, std::ios::binary);
    f << content;
}

}  // namespace qmtest
