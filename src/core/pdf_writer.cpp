// PDF objects, their serialisation, the deflate rule and the file layout.
#include "core/pdf_writer.h"

#include <zlib.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "core/error.h"
#include "core/numbers.h"

namespace qm::pdf {

// Builds PDF objects in memory and turns them into the bytes of a finished file. Factories tag an
// Object with its kind and fill the field that kind uses; a Document keeps objects by number in a
// sorted map. A caller reserves or adds objects, sets the root, may run compress_streams, and then
// calls write, which hands each object to write_object and records its byte offset for the
// cross-reference table. write_object and write_dict call each other for nested values. Dict is a
// linear list of pairs, so a pointer returned by get may dangle after a later set or remove.
Dict& Dict::set(std::string key, Object value)
{
    for (auto& [k, v] : entries_)
        if (k == key) {
            v = std::move(value);
            return *this;
        }
    entries_.emplace_back(std::move(key), std::move(value));
    return *this;
}

const Object* Dict::get(std::string_view key) const
{
    for (const auto& [k, v] : entries_)
        if (k == key)
            return &v;
    return nullptr;
}

Object* Dict::get(std::string_view key)
{
    for (auto& [k, v] : entries_)
        if (k == key)
            return &v;
    return nullptr;
}

// Erasing shifts the later entries down, so their order is kept. An absent key changes nothing.
// The return straight after the erase matters because the iterator is no longer valid.
void Dict::remove(std::string_view key)
{
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->first == key) {
            entries_.erase(it);
            return;
        }
}

Object Object::real(double v)
{
    Object o;
    o.kind_ = Kind::Real;
    o.real_ = v;
    return o;
}

Object Object::name(std::string n)
{
    Object o;
    o.kind_ = Kind::Name;
    o.text_ = std::move(n);
    return o;
}

Object Object::string(std::string bytes)
{
    Object o;
    o.kind_ = Kind::String;
    o.text_ = std::move(bytes);
    return o;
}

// The dictionary and the bytes sit in separate fields. Neither a length nor a filter is added
// here: compress_streams may set the filter, and write_object supplies the length.
Object Object::stream(Dict dict, std::string data)
{
    Object o;
    o.kind_ = Kind::Stream;
    o.dict_ = std::move(dict);
    o.data_ = std::move(data);
    return o;
}

namespace {

// Accepts printable ASCII except the PDF delimiters and '#'. The '#' is excluded because it starts
// an escape, so a literal one has to be escaped itself.
bool is_regular_name_char(unsigned char c)
{
    if (c < 0x21 || c > 0x7E)
        return false;
    switch (c) {
    case '(': case ')': case '<': case '>': case '[': case ']':
    case '{': case '}': case '/': case '%': case '#':
        return false;
    default:
        return true;
    }
}

// Bytes that are not regular become '#' and two hex digits, so "A B" is written as /A#20B. The
// unsigned loop variable keeps c >> 4 within the 16 digits for bytes above 0x7F.
void write_name(std::string& out, const std::string& n)
{
    static const char hex[] = "0123456789ABCDEF";
    out += '/';
    for (unsigned char c : n) {
        if (is_regular_name_char(c)) {
            out += static_cast<char>(c);
        } else {
            out += '#';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
}

void write_literal(std::string& out, const std::string& s)
{
    out += '(';
    for (unsigned char c : s) {
        switch (c) {
        case '(': out += "\\("; break;
        case ')': out += "\\)"; break;
        case '\\': out += "\\\\"; break;
        // A raw carriage return inside a literal string is read back as a line feed, so line ends
        // are written as escapes to keep the bytes exact.
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                // Three octal digits are written even for small values, so a digit that follows is
                // not taken into the escape: byte 1 followed by '7' gives \0017. Bytes from 0x7F
                // up are written raw.
                std::snprintf(buf, sizeof buf, "\\%03o", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += ')';
}

// Shortest digits that read back as the same double, never an exponent.
// PDF has no infinities or NaN; they never reach a document, but would be 0.
void write_real(std::string& out, double v)
{
    if (!std::isfinite(v))
        v = 0;
    // Fixed notation can be long: the largest double has 309 digits and the smallest ones need
    // over 320 characters, so the buffer must stay this large.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string_view s(buf, static_cast<size_t>(res.ptr - buf));
    out += s;
    // A whole value comes out of to_chars without a point; the suffix keeps it a real, so 3 is
    // written as 3.0 and not as an integer.
    if (s.find('.') == std::string_view::npos)
        out += ".0";
}

void write_dict(std::string& out, const Dict& d)
{
    out += "<<";
    for (const auto& [k, v] : d.entries()) {
        out += ' ';
        write_name(out, k);
        out += ' ';
        write_object(out, v);
    }
    out += " >>";
}

}  // namespace

void write_object(std::string& out, const Object& o)
{
    switch (o.kind()) {
    case Object::Kind::Null: out += "null"; break;
    case Object::Kind::Bool: out += o.as_int() ? "true" : "false"; break;
    case Object::Kind::Integer: out += format_i64(o.as_int()); break;
    case Object::Kind::Real: write_real(out, o.as_real()); break;
    case Object::Kind::Name: write_name(out, o.text()); break;
    case Object::Kind::String: write_literal(out, o.text()); break;
    case Object::Kind::Array: {
        out += '[';
        bool first = true;
        for (const auto& item : o.items()) {
            if (!first)
                out += ' ';
            first = false;
            write_object(out, item);
        }
        out += ']';
        break;
    }
    case Object::Kind::Dict: write_dict(out, o.dict()); break;
    case Object::Kind::Ref:
        out += format_u64(o.ref().number);
        out += ' ';
        out += format_u64(o.ref().generation);
        out += " R";
        break;
    case Object::Kind::Stream: {
        // The length is always the writer's own, after the caller's entries.
        Dict d = o.dict();
        // Calling set alone would replace the caller's Length where it stands; removing it first
        // moves the entry to the end. This works on a copy, so the stored object stays unchanged.
        d.remove("Length");
        d.set("Length", Object(static_cast<long long>(o.data().size())));
        write_dict(out, d);
        out += "\nstream\n";
        // The bytes go out as they are, and Length counts just these, not the line breaks around
        // them.
        out += o.data();
        out += "\nendstream";
        break;
    }
    }
}

Ref Document::add(Object o)
{
    uint32_t n = reserve();
    objects_[n] = std::move(o);
    return Ref{n, 0};
}

// Raising the maximum keeps later reserve calls clear of this number. It also widens the range
// write insists on: set(5) when the maximum is 2 means 3 and 4 must be filled too.
void Document::set(uint32_t number, Object o)
{
    if (number > max_number_)
        max_number_ = number;
    objects_[number] = std::move(o);
}

const Object* Document::get(uint32_t number) const
{
    auto it = objects_.find(number);
    return it == objects_.end() ? nullptr : &it->second;
}

Object* Document::get(uint32_t number)
{
    auto it = objects_.find(number);
    return it == objects_.end() ? nullptr : &it->second;
}

Result<std::string> deflate_zlib(std::string_view data)
{
    // compressBound gives the worst-case size, so the output fits. compress2 then overwrites cap
    // with the size really used, and the string is cut to that.
    uLongf cap = compressBound(static_cast<uLong>(data.size()));
    std::string out(cap, '\0');
    int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &cap,
                       reinterpret_cast<const Bytef*>(data.data()), static_cast<uLong>(data.size()),
                       Z_BEST_COMPRESSION);
    if (rc != Z_OK)
        return Error(std::string("deflate failed: ") + zError(rc));
    out.resize(cap);
    return out;
}

Status Document::compress_streams()
{
    for (auto& [n, o] : objects_) {
        // Skipping streams that already have a filter avoids packing data twice, and makes a
        // second call leave packed streams alone.
        if (o.kind() != Object::Kind::Stream || o.dict().has("Filter"))
            continue;
        QM_TRY_ASSIGN(std::string packed, deflate_zlib(o.data()));
        // A stream of 100 bytes is replaced when it packs to 80 or fewer; at 81 it stays plain.
        // The data and its Filter entry change together, since either without the other would make
        // the stream unreadable.
        if (packed.size() + 20 <= o.data().size()) {
            o.data() = std::move(packed);
            o.dict().set("Filter", name("FlateDecode"));
        }
    }
    return ok();
}

Result<std::string> Document::write() const
{
    // Number 0 is the default of Ref and so stands for a root that was not set.
    if (root_.number == 0 || !objects_.count(root_.number))
        return Error("PDF document has no catalog");
    // The comment line of bytes above 0x7F tells tools that the file is binary, so they do not
    // treat it as text.
    std::string out = "%PDF-" + version_ + "\n%\xE2\xE3\xCF\xD3\n";
    // Indexed by object number; slot 0 is unused because entry 0 of the table is the fixed head of
    // the free list.
    std::vector<size_t> offsets(max_number_ + 1, 0);
    for (uint32_t n = 1; n <= max_number_; ++n) {
        auto it = objects_.find(n);
        if (it == objects_.end())
            return Error("PDF object " + std::to_string(n) + " was reserved but never written");
        offsets[n] = out.size();
        out += format_u64(n);
        out += " 0 obj\n";
        write_object(out, it->second);
        out += "\nendobj\n";
    }
    size_t xref = out.size();
    out += "xref\n0 ";
    out += format_u64(max_number_ + 1);
    out += "\n0000000000 65535 f \n";
    char entry[32];
    for (uint32_t n = 1; n <= max_number_; ++n) {
        // Each entry must be exactly 20 bytes, as readers find an object's entry by
        // multiplication: 10 digits, a space, 5 digits, a space, the letter, a space and the line
        // feed.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offsets[n]);
        out += entry;
    }
    out += "trailer\n<< /Size ";
    out += format_u64(max_number_ + 1);
    out += " /Root ";
    out += format_u64(root_.number);
    out += ' ';
    out += format_u64(root_.generation);
    out += " R >>\nstartxref\n";
    // startxref holds the offset taken just before the "xref" keyword was written, which is where
    // a reader begins.
    out += format_u64(xref);
    out += "\n%%EOF\n";
    return out;
}

}  // namespace qm::pdf
