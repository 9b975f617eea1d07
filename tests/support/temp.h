// A fresh folder per test, removed afterwards.
#pragma once

#include <string>

#include "platform/files.h"

namespace qmtest {

class Scratch {
public:
    Scratch() : dir_(std::move(qm::fs::TempDir::create()).value()) {}
    const qm::fs::Path& path() const { return dir_.path(); }
    qm::fs::Path operator/(const std::string& name) const { return dir_.path() / name; }
    // Names of the entries in the folder (or a subfolder), sorted.
    std::vector<std::string> entries(const std::string& sub = "") const;

private:
    qm::fs::TempDir dir_;
};

void write_text(const qm::fs::Path& p, const std::string& content);

}  // namespace qmtest
