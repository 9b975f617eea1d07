// The test package reader behind a valid ZIP: the input is the "test.json"
// of a package whose manifest matches it (its exam id and every digest) and
// which holds an entry for every image the test names, so the reader's own
// checks are passed and the draft reader and rules get the fuzzed text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/digest.h"
#include "core/zip_writer.h"
#include "fixture.h"
#include "records/draft.h"

using qmfuzz::check;

namespace {

std::string package_around(std::string test_json)
{
    auto zip = qm::ZipWriter::open();
    if (!zip.ok())
        qmfuzz::broken("ZIP writer", zip.error().text());
    qm::json::Value files = qm::json::Value::object();
    std::string exam = "x";
    std::map<std::string, std::string> images;
    if (auto d = qm::parse_draft(test_json); d.ok()) {
        exam = d->exam_id;
        for (const auto& q : d->questions)
            if (qm::is_asset_path(q.image_path))
                images[q.image_path] = qmfuzz::picture_png();
    }
    files.set("test.json", qm::sha256_hex(test_json));
    for (const auto& [name, bytes] : images)
        files.set(name, qm::sha256_hex(bytes));
    (void)zip->add("test.json", std::move(test_json), 6, qm::zip_dos_time_1980, qm::zip_dos_date_1980);
    for (auto& [name, bytes] : images)
        (void)zip->add(name, bytes, 6, qm::zip_dos_time_1980, qm::zip_dos_date_1980);
    qm::json::Value manifest = qm::json::Value::object();
    manifest.set("exam_id", exam);
    manifest.set("files", std::move(files));
    manifest.set("schema_version", "1.0");
    (void)zip->add("manifest.json", qm::json::write(manifest), 6, qm::zip_dos_time_1980, qm::zip_dos_date_1980);
    auto bytes = zip->finish();
    if (!bytes.ok())
        qmfuzz::broken("ZIP writer", bytes.error().text());
    return *bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    qm::set_language("en");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string package = package_around(std::string(reinterpret_cast<const char*>(data), size));
    auto draft = qm::read_test_package(package);
    if (!draft.ok())
        return 0;
    qmfuzz::check_package_round_trip(*draft);
    return 0;
}
