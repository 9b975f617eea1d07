// A small PDF object model and writer for the documents the program makes
// itself (answer sheets, proof, answer key, reviewed work).
//
// Objects get numbers chosen by the caller: a number can be reserved first
// and filled later (the page tree and the shared resources are reserved
// before the pages that refer to them). Dictionaries keep their entries in
// insertion order, so the same calls always give the same bytes. The file is
// written with a classic cross-reference table.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace qm::pdf {

struct Ref {
    uint32_t number = 0;
    uint16_t generation = 0;
    bool operator==(const Ref&) const = default;
};

class Object;

// Entries in insertion order; setting an existing key replaces its value in place.
class Dict {
public:
    Dict() = default;
    Dict& set(std::string key, Object value);
    const Object* get(std::string_view key) const;
    Object* get(std::string_view key);
    bool has(std::string_view key) const { return get(key) != nullptr; }
    void remove(std::string_view key);
    size_t size() const;
    bool empty() const;
    const std::vector<std::pair<std::string, Object>>& entries() const { return entries_; }

private:
    std::vector<std::pair<std::string, Object>> entries_;
};

class Object {
public:
    enum class Kind { Null, Bool, Integer, Real, Name, String, Array, Dict, Ref, Stream };

    Object() = default;
    Object(bool b) : kind_(Kind::Bool), int_(b ? 1 : 0) {}
    Object(int v) : kind_(Kind::Integer), int_(v) {}
    Object(unsigned v) : kind_(Kind::Integer), int_(v) {}
    Object(long v) : kind_(Kind::Integer), int_(v) {}
    Object(unsigned long v) : kind_(Kind::Integer), int_(static_cast<int64_t>(v)) {}
    Object(long long v) : kind_(Kind::Integer), int_(v) {}
    Object(unsigned long long v) : kind_(Kind::Integer), int_(static_cast<int64_t>(v)) {}
    Object(Ref r) : kind_(Kind::Ref), ref_(r) {}
    Object(Dict d) : kind_(Kind::Dict), dict_(std::move(d)) {}
    Object(std::vector<Object> items) : kind_(Kind::Array), items_(std::move(items)) {}

    static Object real(double v);
    static Object name(std::string n);
    // A literal string of raw bytes: written between parentheses, escaped.
    static Object string(std::string bytes);
    static Object stream(Dict dict, std::string data);

    Kind kind() const { return kind_; }
    int64_t as_int() const { return int_; }
    double as_real() const { return real_; }
    const std::string& text() const { return text_; }  // name, string
    const std::vector<Object>& items() const { return items_; }
    std::vector<Object>& items() { return items_; }
    const Dict& dict() const { return dict_; }  // dictionary, stream dictionary
    Dict& dict() { return dict_; }
    Ref ref() const { return ref_; }
    const std::string& data() const { return data_; }  // stream content
    std::string& data() { return data_; }

private:
    Kind kind_ = Kind::Null;
    int64_t int_ = 0;
    double real_ = 0;
    std::string text_;
    std::vector<Object> items_;
    Dict dict_;
    Ref ref_;
    std::string data_;
};

inline Object name(std::string n) { return Object::name(std::move(n)); }
inline Object real(double v) { return Object::real(v); }

// Defined here, where Object is complete (a compiler may instantiate the
// vector's members at the point of an inline definition).
inline size_t Dict::size() const { return entries_.size(); }
inline bool Dict::empty() const { return entries_.empty(); }

// Serialises one object (not a stream) into `out`; used by the writer and tests.
void write_object(std::string& out, const Object& o);

class Document {
public:
    explicit Document(std::string version) : version_(std::move(version)) {}
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;
    Document(Document&&) = default;

    // The next object number, left empty until `set` fills it.
    uint32_t reserve() { return ++max_number_; }
    // Adds an object under the next number and returns its reference.
    Ref add(Object o);
    // Stores an object under a reserved (or any) number.
    void set(uint32_t number, Object o);
    // The highest object number in use (reserved numbers included).
    uint32_t max_number() const { return max_number_; }
    const Object* get(uint32_t number) const;
    Object* get(uint32_t number);
    void set_root(Ref root) { root_ = root; }

    // Deflates (zlib, level 9) every stream that has no filter yet and marks
    // it /FlateDecode; a stream whose deflated form is not at least 20 bytes
    // shorter is left as it is.
    Status compress_streams();

    // The whole file: header, objects in number order, cross-reference
    // table and trailer. Fails when a reserved number was never filled or
    // no root was set.
    Result<std::string> write() const;

private:
    std::string version_;
    std::map<uint32_t, Object> objects_;
    uint32_t max_number_ = 0;
    Ref root_;
};

// The deflate rule on its own: the zlib stream of `data` at level 9.
Result<std::string> deflate_zlib(std::string_view data);

}  // namespace qm::pdf
