// The program's one JSON module.
//
// The reader keeps object members in document order, duplicates included,
// keeps the kind of number as written (non-negative integer, negative
// integer, float), records where every value starts and ends, limits nesting
// to 128 levels and reports failures with the reader's own texts followed by
// " at line L column C" (columns count the bytes read on that line, so an
// empty text fails at line 1 column 0).
//
// The record helpers below (`invalid_type`, `missing_field`, ...) compose the
// messages that typed readers give, with the same position suffix.
//
// The writer is compact (no blanks) or pretty (two spaces), keeps the member
// order of the value it is given, writes integers as digits and floats in the
// shortest form that reads back exactly (null when not finite).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"

namespace qm::json {

enum class Kind { Null, Bool, UInt, Int, Float, String, Array, Object };

struct Pos {
    uint32_t line = 0;  // 0: the value was not read from text
    uint32_t column = 0;
};

class Value;
using Member = std::pair<std::string, Value>;

class Value {
public:
    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : kind_(Kind::Bool), b_(b) {}
    Value(int v) { set_int(v); }
    Value(unsigned v) { set_uint(v); }
    Value(long v) { set_int(v); }
    Value(unsigned long v) { set_uint(v); }
    Value(long long v) { set_int(v); }
    Value(unsigned long long v) { set_uint(v); }
    Value(double v) : kind_(Kind::Float), f_(v) {}
    Value(const char* s) : kind_(Kind::String), s_(s) {}
    Value(std::string s) : kind_(Kind::String), s_(std::move(s)) {}
    Value(std::string_view s) : kind_(Kind::String), s_(s) {}

    static Value array() { Value v; v.kind_ = Kind::Array; return v; }
    static Value object() { Value v; v.kind_ = Kind::Object; return v; }
    static Value array(std::vector<Value> items);

    Kind kind() const { return kind_; }
    bool is_null() const { return kind_ == Kind::Null; }
    bool is_bool() const { return kind_ == Kind::Bool; }
    bool is_number() const { return kind_ == Kind::UInt || kind_ == Kind::Int || kind_ == Kind::Float; }
    bool is_integer() const { return kind_ == Kind::UInt || kind_ == Kind::Int; }
    bool is_string() const { return kind_ == Kind::String; }
    bool is_array() const { return kind_ == Kind::Array; }
    bool is_object() const { return kind_ == Kind::Object; }

    bool as_bool() const { return b_; }
    uint64_t as_uint() const { return u_; }  // Kind::UInt
    int64_t as_int() const { return i_; }    // Kind::Int (always negative when read)
    double as_double() const;                // any number
    const std::string& as_string() const { return s_; }
    std::string& as_string() { return s_; }
    const std::vector<Value>& items() const { return items_; }
    std::vector<Value>& items() { return items_; }
    const std::vector<Member>& members() const { return members_; }
    std::vector<Member>& members() { return members_; }

    // Arrays and objects built in memory.
    Value& push(Value v);
    Value& set(std::string key, Value v);  // appends; does not look for an existing key
    // First member with this name, or nullptr.
    const Value* find(std::string_view key) const;

    // Sorts object members by name, byte-wise, recursively (maps built by the
    // program are written in key order).
    void sort_keys();

    // Where the value starts (its first byte) and ends (just after its last
    // byte); line 0 when the value was built in memory.
    Pos start() const { return start_; }
    Pos end() const { return end_; }
    bool has_pos() const { return end_.line != 0; }

    friend bool operator==(const Value& a, const Value& b);

private:
    friend class Parser;
    // Non-negative integers are kept as UInt, negative ones as Int, as the reader does.
    void set_int(long long v)
    {
        if (v >= 0)
            set_uint(static_cast<unsigned long long>(v));
        else
            kind_ = Kind::Int, i_ = v;
    }
    void set_uint(unsigned long long v) { kind_ = Kind::UInt, u_ = v; }
    Kind kind_ = Kind::Null;
    bool b_ = false;
    uint64_t u_ = 0;
    int64_t i_ = 0;
    double f_ = 0;
    std::string s_;
    std::vector<Value> items_;
    std::vector<Member> members_;
    Pos start_, end_;
};

constexpr int max_depth = 128;

// Reads one JSON value from the whole text. Blanks (space, tab, LF, CR) may
// surround it; anything else after it fails with "trailing characters".
Result<Value> parse(std::string_view text);

// Writes `v` compactly: members in their stored order, no blanks.
std::string write(const Value& v);
void write(std::string& out, const Value& v);
// Two-space indented form ("[\n  1,\n  2\n]"; empty containers stay "[]" and "{}").
std::string write_pretty(const Value& v);

// Pieces for writers that emit records field by field.
void write_string(std::string& out, std::string_view s);
void write_float(std::string& out, double v);  // null when not finite
void write_uint(std::string& out, uint64_t v);

// ---- Messages of typed readers -------------------------------------------

// " at line L column C" for a position read from text, "" otherwise.
std::string position_suffix(Pos p);
// The reader's word for what a value is: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string unexpected(const Value& v);

// "invalid type: <what v is>, expected <expected>" at the value.
Error invalid_type(const Value& v, std::string_view expected);
// "invalid value: <what v is>, expected <expected>" at the value.
Error invalid_value(const Value& v, std::string_view expected);
// "missing field `name`" at the end of the object.
Error missing_field(const Value& object, std::string_view name);
// "duplicate field `name`" at the repeated member's value.
Error duplicate_field(const Value& at, std::string_view name);
// "invalid length N, expected <expected>" at the end of the array.
Error invalid_length(const Value& array, size_t n, std::string_view expected);
// A free message with the position of `at`.
Error error_at(const Value& at, std::string_view message);

// Strict typed reads with the standard expected-words: "u32", "u64", "f64",
// "a string", "a boolean", "a sequence", "a map". Null is never accepted.
Result<uint32_t> read_u32(const Value& v);
Result<uint64_t> read_u64(const Value& v);
Result<int64_t> read_i64(const Value& v);
Result<double> read_f64(const Value& v);
Result<bool> read_bool(const Value& v);
Result<std::string> read_string(const Value& v);
Result<std::vector<std::string>> read_string_list(const Value& v);
Result<std::vector<double>> read_f64_list(const Value& v);
// An object whose values are numbers; a repeated key keeps the last value.
Result<std::map<std::string, double>> read_f64_map(const Value& v);

}  // namespace qm::json
