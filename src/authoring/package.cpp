// The test package file: a ZIP with "test.json", the question images under
// "assets/" and "manifest.json" holding the test's header and a SHA-256 of
// every other entry. Written byte-identically for the same draft; read
// within a fixed budget so that a damaged or hostile package (a ZIP bomb,
// sizes that lie) can never make the reader hold more than that.
#include "authoring/maker.h"

#include <zip.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "authoring/maker_internal.h"
#include "core/digest.h"
#include "core/zip_writer.h"

namespace qm {

using json::Value;
using maker_detail::member;

namespace {

// zlib's default level; fixed so that the bytes do not depend on defaults.
constexpr uint32_t deflate_level = 6;

struct ZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileClose>;

// zip_error_t needs its fini call; its text is the ZIP library's own.
class ZipError {
public:
    ZipError() { zip_error_init(&e_); }
    ~ZipError() { zip_error_fini(&e_); }
    ZipError(const ZipError&) = delete;
    zip_error_t* get() { return &e_; }
    Error error() { return Error(zip_error_strerror(&e_)); }

private:
    zip_error_t e_;
};

Error archive_error(zip_t* z) { return Error(zip_error_strerror(zip_get_error(z))); }

// ---- Reading ----

class PackageReader {
public:
    PackageReader(std::string_view bytes, size_t budget) : bytes_(bytes), budget_(budget) {}

    Status open()
    {
        ZipError err;
        zip_source_t* s = zip_source_buffer_create(bytes_.data(), bytes_.size(), 0, err.get());
        if (!s)
            return err.error();
        zip_t* z = zip_open_from_source(s, ZIP_RDONLY, err.get());
        if (!z) {
            zip_source_free(s);
            return err.error();
        }
        zip_.reset(z);
        return ok();
    }

    // The entry's bytes, taken from the budget. Refused before reading when
    // the declared size is over the budget, and while reading as soon as one
    // byte more than the budget has arrived, so nothing larger is ever held.
    Result<std::string> entry(const std::string& name)
    {
        // The ZIP library takes names as C strings: a NUL would name another entry.
        if (name.find('\0') != std::string::npos)
            return Error("No such file");
        zip_int64_t index = zip_name_locate(zip_.get(), name.c_str(), 0);
        if (index < 0)
            return archive_error(zip_.get());
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip_.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0)
            return archive_error(zip_.get());
        if ((st.valid & ZIP_STAT_SIZE) && st.size > budget_)
            return message_error("maker.package_size");
        ZipFilePtr f(zip_fopen_index(zip_.get(), static_cast<zip_uint64_t>(index), 0));
        if (!f)
            return archive_error(zip_.get());

        const size_t cap = budget_ + 1;
        std::string out;
        out.reserve(static_cast<size_t>(std::min<zip_uint64_t>((st.valid & ZIP_STAT_SIZE) ? st.size : 0, cap)));
        constexpr size_t chunk = 1 << 16;
        while (out.size() < cap) {
            size_t want = std::min(chunk, cap - out.size());
            size_t old = out.size();
            if (old + want > out.capacity())
                out.reserve(std::min(cap, std::max(old + want, out.capacity() * 2)));
            out.resize(old + want);
            zip_int64_t n = zip_fread(f.get(), out.data() + old, want);
            if (n < 0)
                return Error(zip_file_strerror(f.get()));
            out.resize(old + static_cast<size_t>(n));
            if (n == 0)
                break;
        }
        if (out.size() > budget_)
            return message_error("maker.package_size");
        budget_ -= out.size();
        return out;
    }

    // entry(), then the manifest must list exactly this digest for it.
    Result<std::string> checked_entry(const std::string& name, const Value& manifest)
    {
        QM_TRY_ASSIGN(std::string bytes, entry(name));
        const Value* listed = member(member(&manifest, "files"), name);
        // Byte for byte: an upper-case digest does not match.
        if (!listed || !listed->is_string() || listed->as_string() != sha256_hex(bytes))
            return message_error("maker.checksum_mismatch", {name});
        return bytes;
    }

private:
    std::string_view bytes_;
    size_t budget_;
    ZipPtr zip_;
};

std::string string_member(const Value& object, std::string_view name, std::string fallback)
{
    const Value* v = member(&object, name);
    return v && v->is_string() ? v->as_string() : std::move(fallback);
}

}  // namespace

Result<std::string> write_test_package(const Draft& d, std::string_view version_label)
{
    if (!d.questions.empty())
        QM_TRY(validate_draft(d));
    QM_TRY_ASSIGN(ZipWriter zip, ZipWriter::open());
    // Every entry but the manifest, by name, with the digest it lists.
    std::map<std::string, std::string> files;
    auto add = [&](const std::string& name, std::string bytes, bool listed) -> Status {
        if (listed)
            files[name] = sha256_hex(bytes);
        return zip.add(name, std::move(bytes), deflate_level, zip_dos_time_1980, zip_dos_date_1980);
    };
    QM_TRY(add("test.json", draft_to_json(d), true));

    std::set<std::string> images;  // distinct, in byte order
    for (const Q& q : d.questions)
        if (!q.image_path.empty())
            images.insert(q.image_path);
    for (const std::string& path : images) {
        auto it = d.assets.find(path);
        if (it == d.assets.end())
            fault("package image without an asset: " + path);  // validate_draft guarantees it
        QM_TRY(add(path, it->second, true));
    }

    Value listing = Value::object();
    for (const auto& [name, digest] : files)
        listing.set(name, digest);
    Value manifest = Value::object();
    manifest.set("exam_id", d.exam_id);
    manifest.set("files", std::move(listing));
    manifest.set("level", d.level);
    manifest.set("schema_version", "1.0");
    manifest.set("subject", d.subject);
    manifest.set("title", d.title);
    manifest.set("version_label", std::string(version_label));
    manifest.sort_keys();
    QM_TRY(add("manifest.json", json::write(manifest), false));
    return zip.finish();
}

Result<std::string> read_package_entry(std::string_view package, const std::string& name, size_t budget)
{
    PackageReader r(package, budget);
    QM_TRY(r.open());
    return r.entry(name);
}

Result<Draft> read_test_package(std::string_view bytes) { return read_test_package(bytes, package_read_budget); }

Result<Draft> read_test_package(std::string_view bytes, size_t budget)
{
    PackageReader r(bytes, budget);
    QM_TRY(r.open());
    QM_TRY_ASSIGN(std::string manifest_text, r.entry("manifest.json"));
    QM_TRY_ASSIGN(Value manifest, json::parse(manifest_text));
    const Value* version = member(&manifest, "schema_version");
    if (!version || !version->is_string() || version->as_string() != "1.0")
        return message_error("maker.package_version");

    QM_TRY_ASSIGN(std::string test_json, r.checked_entry("test.json", manifest));
    QM_TRY_ASSIGN(Draft d, parse_draft(test_json));
    d.subject = string_member(manifest, "subject", "");
    d.level = string_member(manifest, "level", "");
    d.version_label = string_member(manifest, "version_label", "1");

    const Value* exam_id = member(&manifest, "exam_id");
    if (!exam_id || !exam_id->is_string() || exam_id->as_string() != d.exam_id)
        return message_error("maker.exam_id_mismatch");

    for (const Q& q : d.questions) {
        if (q.image_path.empty() || d.assets.count(q.image_path))
            continue;
        if (!is_asset_path(q.image_path))
            return message_error("maker.image_path");
        QM_TRY_ASSIGN(std::string image, r.checked_entry(q.image_path, manifest));
        d.assets.emplace(q.image_path, std::move(image));
    }
    if (!d.questions.empty())
        QM_TRY(validate_draft(d));
    return d;
}

}  // namespace qm
