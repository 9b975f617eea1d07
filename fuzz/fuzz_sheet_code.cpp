// The sheet code parser on any decoded QR payload. A payload that reads is
// written again from its pairs and reads back as the same code, and the
// administration the scan job looks for first agrees with it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fixture.h"
#include "records/sheet_code.h"
#include "scan/scan_import.h"

using qmfuzz::check;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qm::set_language("en");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view payload(reinterpret_cast<const char*>(data), size);
    const auto admin = qm::payload_administration(payload);
    auto code = qm::parse_sheet_code(payload);
    if (!code.ok())
        return 0;
    std::string again(qm::sheet_code_product);
    for (const auto& [key, value] : *code) {
        check(!value.empty() && value.find('|') == std::string::npos && key.find('|') == std::string::npos,
              "a read value is one piece", payload);
        again += "|" + key + "|" + value;
    }
    auto reread = qm::parse_sheet_code(again);
    check(reread.ok() && *reread == *code, "a code written from its pairs reads back the same", again);
    auto it = code->find("ADMIN");
    check(it == code->end() ? !admin : (admin && *admin == it->second), "the administration found first agrees",
          payload);
    return 0;
}
