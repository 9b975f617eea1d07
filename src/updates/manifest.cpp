// The signed release manifest and the offline release check (manifest.h).
//
// Trust comes first: the payload is read as a Release only after its
// signature has verified, so no unsigned text reaches any reader but the
// envelope's.
#include "updates/manifest.h"

#include <optional>

#include "core/digest.h"
#include "core/i18n.h"
#include "core/json.h"
#include "core/numbers.h"
#include "core/text.h"
#include "records/json_record.h"

namespace qm {

namespace {

using json::Value;

// Where the reader stands when a member's name is refused: just after the
// name and the blanks behind it, at the colon. Members keep only the
// position of their value, so the colon is found from there, in the text
// the value was read from.
json::Pos colon_position(std::string_view text, const Value& value)
{
    // Byte offset of the value's first byte: the column counts that byte.
    json::Pos start = value.start();
    size_t line_start = 0;
    for (uint32_t line = 1; line < start.line; ++line)
        line_start = text.find('\n', line_start) + 1;
    size_t i = line_start + start.column - 1;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (i > 0 && blank(text[i - 1]))
        --i;
    // text[i - 1] is the colon.
    size_t colon = i - 1;
    uint32_t line = 1;
    size_t colon_line_start = 0;
    for (size_t k = 0; k < colon; ++k)
        if (text[k] == '\n') {
            ++line;
            colon_line_start = k + 1;
        }
    return {line, static_cast<uint32_t>(colon - colon_line_start)};
}

// A strict reader of one signed record: every member must be a field of the
// record, each at most once, all of them present.
template <size_t N>
class StrictFields {
public:
    StrictFields(std::string_view text, const std::string_view (&names)[N], std::string expected)
        : text_(text), seen_(names), names_(names), expected_(std::move(expected))
    {
    }

    // Reads the members in document order with read(index, value).
    template <class F>
    Status read(const Value& object, F read_field)
    {
        for (const auto& [name, value] : object.members()) {
            int i = seen_.index(name);
            if (i < 0)
                return at_name(value, "unknown field `" + name + "`, " + expected_);
            if (seen_.has(static_cast<size_t>(i)))
                return at_name(value, "duplicate field `" + name + "`");
            QM_TRY(seen_.mark(static_cast<size_t>(i), value));
            QM_TRY(read_field(static_cast<size_t>(i), value));
        }
        for (size_t i = 0; i < N; ++i)
            if (!seen_.has(i))
                return json::missing_field(object, names_[i]);
        return ok();
    }

private:
    Error at_name(const Value& value, const std::string& message) const
    {
        return Error(message + json::position_suffix(colon_position(text_, value)));
    }

    std::string_view text_;
    record::Seen<N> seen_;
    const std::string_view (&names_)[N];
    std::string expected_;
};

constexpr std::string_view envelope_fields[] = {"payload", "signature"};
constexpr std::string_view release_fields[] = {"schema", "product", "version", "sha256", "size", "notes"};

Result<Envelope> read_envelope(std::string_view text)
{
    QM_TRY_ASSIGN(Value v, json::parse(text));
    if (!v.is_object())
        return json::invalid_type(v, "struct Envelope");
    Envelope e;
    StrictFields fields(text, envelope_fields, "expected `payload` or `signature`");
    QM_TRY(fields.read(v, [&](size_t i, const Value& value) -> Status {
        QM_TRY_ASSIGN(std::string s, json::read_string(value));
        (i == 0 ? e.payload : e.signature) = std::move(s);
        return ok();
    }));
    return e;
}

Result<Release> read_release(std::string_view text)
{
    QM_TRY_ASSIGN(Value v, json::parse(text));
    if (!v.is_object())
        return json::invalid_type(v, "struct Release");
    Release r;
    StrictFields fields(text, release_fields,
                        "expected one of `schema`, `product`, `version`, `sha256`, `size`, `notes`");
    QM_TRY(fields.read(v, [&](size_t i, const Value& value) -> Status {
        switch (i) {
        case 0: {
            QM_TRY_ASSIGN(r.schema, json::read_u32(value));
            break;
        }
        case 1: {
            QM_TRY_ASSIGN(r.product, json::read_string(value));
            break;
        }
        case 2: {
            QM_TRY_ASSIGN(r.version, json::read_string(value));
            break;
        }
        case 3: {
            QM_TRY_ASSIGN(r.sha256, json::read_string(value));
            break;
        }
        case 4: {
            QM_TRY_ASSIGN(r.size, json::read_u64(value));
            break;
        }
        default: {
            QM_TRY_ASSIGN(r.notes, json::read_string(value));
            break;
        }
        }
        return ok();
    }));
    return r;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// 768 ASCII characters, read two at a time as the signature's 384 bytes.
Result<std::string> signature_bytes(std::string_view hex)
{
    if (hex.size() != 768)
        return message_error("updates.signature_invalid");
    for (char c : hex)
        if (static_cast<unsigned char>(c) >= 0x80)
            return message_error("updates.signature_invalid");
    std::string out;
    out.reserve(384);
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = hex_value(hex[i]);
        int lo = hex_value(hex[i + 1]);
        if (hi < 0 || lo < 0)
            return Error("invalid digit found in string");
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

bool is_hex_digest(std::string_view s)
{
    if (s.size() != 64)
        return false;
    for (char c : s)
        if (hex_value(c) < 0)
            return false;
    return true;
}

}  // namespace

std::string installer_name(std::string_view version) { return "Quiremark-Setup-" + std::string(version) + ".exe"; }

Result<Release> check_manifest(std::string_view bytes, const PublisherKey& key)
{
    auto envelope = read_envelope(bytes);
    if (!envelope.ok())
        return std::move(envelope).error().context(std::string(translate("updates.manifest_invalid")));
    QM_TRY_ASSIGN(std::string signature, signature_bytes(envelope->signature));
    if (!signature_verifies(key, envelope->payload, signature))
        return message_error("updates.publisher_unverified");
    QM_TRY_ASSIGN(Release release, read_release(envelope->payload));
    QM_TRY(parse_version(release.version));
    if (release.schema != 1 || release.product != "Quiremark" || release.size < 1 ||
        release.size > installer_limit || !is_hex_digest(release.sha256) || release.notes.size() > 4096)
        return message_error("updates.file_invalid");
    return release;
}

Result<std::array<uint32_t, 3>> parse_version(std::string_view text)
{
    std::array<uint32_t, 3> out{};
    size_t from = 0;
    for (size_t i = 0; i < 3; ++i) {
        if (from > text.size())
            return message_error("updates.version_incomplete");
        size_t dot = text.find('.', from);
        std::string_view part = text.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from);
        QM_TRY_ASSIGN(out[i], parse_u32(part));
        if (format_u64(out[i]) != part)
            return message_error("updates.version_invalid");
        // Past the end once the text has no further dot.
        from = dot == std::string_view::npos ? text.size() + 1 : dot + 1;
    }
    if (from <= text.size())
        return message_error("updates.version_invalid");
    return out;
}

Status check_installer(const Release& release, std::string_view bytes)
{
    if (bytes.size() != release.size || sha256_hex(bytes) != release.sha256)
        return message_error("updates.installer_mismatch");
    return ok();
}

Status verify_release(const fs::Path& manifest, const fs::Path& installer, const PublisherKey& key)
{
    // Within the download's own bound: a larger file is no manifest.
    QM_TRY_ASSIGN(std::optional<std::string> bytes, fs::read_file_up_to(manifest, manifest_limit));
    if (!bytes)
        return Error("larger than " + format_u64(manifest_limit) + " bytes")
            .context(std::string(translate("updates.manifest_invalid")));
    QM_TRY_ASSIGN(Release release, check_manifest(*bytes, key));
    std::string name = installer.filename().string();
    if (!valid_utf8(name) || name != installer_name(release.version))
        return message_error("updates.filename_invalid");
    // A file larger than the signed size is refused without being read.
    QM_TRY_ASSIGN(std::optional<std::string> content, fs::read_file_up_to(installer, release.size));
    if (!content)
        return message_error("updates.installer_mismatch");
    return check_installer(release, *content);
}

}  // namespace qm
