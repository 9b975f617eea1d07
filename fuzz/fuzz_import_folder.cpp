// The JSON test import on a fuzzed conversion file in a folder that also
// holds what conversions name: a picture, a text file, a subfolder, a link
// leading out of the folder and one to an endless device. A conversion that
// imports becomes a package that reads back as the same test.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "fixture.h"

namespace {

qm::fs::Path folder;

void write(const qm::fs::Path& p, const std::string& bytes)
{
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f << bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qm::set_language("en");
    auto dir = qm::fs::TempDir::create();
    if (!dir.ok())
        qmfuzz::broken("temporary folder", dir.error().text());
    const qm::fs::Path root = dir->path();
    (void)qm::fs::create_directories(root / "import" / "sub");
    folder = root / "import";
    write(folder / "q.png", qmfuzz::picture_png());
    write(folder / "sub" / "inside.png", qmfuzz::picture_png());
    write(folder / "notes.txt", "not a picture");
    write(root / "outside.png", qmfuzz::picture_png());
    (void)::symlink((root / "outside.png").c_str(), (folder / "out.png").c_str());
    (void)::symlink("/dev/zero", (folder / "zero.png").c_str());
    // Removed when the process ends.
    static qm::fs::TempDir keep = std::move(dir).value();
    (void)keep;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const qm::fs::Path file = folder / "conversion.json";
    write(file, std::string(reinterpret_cast<const char*>(data), size));
    auto imported = qm::import_test_json(file, qmfuzz::exam_id);
    if (!imported.ok())
        return 0;
    qm::Draft d = imported->draft;
    qmfuzz::check_package_round_trip(d);
    return 0;
}
