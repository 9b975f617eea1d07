// The test package reader on any bytes (a damaged file, a ZIP bomb, a foreign
// archive). A package that reads is written again and reads back as the same
// test, and writing that test again gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fixture.h"

using qmfuzz::check;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qm::set_language("en");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // A small budget keeps one run cheap; the limit logic is the same.
    auto draft = qm::read_test_package(bytes, 1 << 20);
    if (!draft.ok())
        return 0;
    qmfuzz::check_package_round_trip(*draft);
    return 0;
}
