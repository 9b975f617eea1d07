// JSON reader and writer (see json.h for the rules they keep).
#include "core/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/numbers.h"
#include "core/text.h"

namespace qm::json {

Value Value::array(std::vector<Value> items)
{
    Value v = array();
    v.items_ = std::move(items);
    return v;
}

// Integers are converted, so values above 2^53 may be rounded. A value that is not a number gives
// 0, hence callers that must tell the difference check the kind first, as read_f64 does.
double Value::as_double() const
{
    switch (kind_) {
    case Kind::UInt: return static_cast<double>(u_);
    case Kind::Int: return static_cast<double>(i_);
    case Kind::Float: return f_;
    default: return 0;
    }
}

// The reference allows the new item to be filled in place; a later push may move the items and
// leave it dangling.
Value& Value::push(Value v)
{
    if (kind_ != Kind::Array)
        fault("json push on a non-array");
    items_.push_back(std::move(v));
    return items_.back();
}

// Appends without looking for the key, so members keep their insertion order and setting a key
// twice stores two members, of which find returns the first.
Value& Value::set(std::string key, Value v)
{
    if (kind_ != Kind::Object)
        fault("json set on a non-object");
    members_.emplace_back(std::move(key), std::move(v));
    return members_.back().second;
}

// Linear search from the front; null means that no member has the key. The pointer refers into
// this value and does not survive a change of its members.
const Value* Value::find(std::string_view key) const
{
    for (const auto& m : members_)
        if (m.first == key)
            return &m.second;
    return nullptr;
}

void Value::sort_keys()
{
    for (auto& i : items_)
        i.sort_keys();
    for (auto& m : members_)
        m.second.sort_keys();
    // Stable, so members with equal keys keep their relative order and find returns the same one
    // as before sorting.
    std::stable_sort(members_.begin(), members_.end(),
                     [](const Member& a, const Member& b) { return a.first < b.first; });
}

// Compares kind and content but not source positions. Kinds must match exactly, so the integer 1
// differs from the float 1.0, and objects are equal only with their members in the same order.
bool operator==(const Value& a, const Value& b)
{
    if (a.kind_ != b.kind_)
        return false;
    switch (a.kind_) {
    case Kind::Null: return true;
    case Kind::Bool: return a.b_ == b.b_;
    case Kind::UInt: return a.u_ == b.u_;
    case Kind::Int: return a.i_ == b.i_;
    // Two NaNs count as equal here, unlike with the built-in comparison, so that a value holding
    // NaN equals its own copy.
    case Kind::Float: return a.f_ == b.f_ || (std::isnan(a.f_) && std::isnan(b.f_));
    case Kind::String: return a.s_ == b.s_;
    case Kind::Array: return a.items_ == b.items_;
    case Kind::Object: return a.members_ == b.members_;
    }
    return false;
}

// ---- Reader -----------------------------------------------------------------

class Parser {
public:
    explicit Parser(std::string_view t) : t_(t) {}

    Result<Value> run()
    {
        Value v;
        skip_ws();
        if (!parse_value(v, 0))
            return std::move(err_);
        skip_ws();
        if (i_ < t_.size()) {
            fail_peek("trailing characters");
            return std::move(err_);
        }
        return v;
    }

private:
    std::string_view t_;
    size_t i_ = 0;
    uint32_t line_ = 1;
    // Offset of the first byte of the current line; columns are counted in bytes from here, not in
    // characters.
    size_t line_start_ = 0;
    Error err_;

    bool eof() const { return i_ >= t_.size(); }
    char peek() const { return t_[i_]; }
    // Every consumed byte that could be a line feed must pass through here, or the line and column
    // of later errors would be off. The caller ensures that input is left.
    void bump()
    {
        if (t_[i_] == '\n') {
            ++line_;
            line_start_ = i_ + 1;
        }
        ++i_;
    }
    // Position of the last consumed byte: its column is the number of bytes taken from the current
    // line, thus 0 at the start of a line.
    Pos here() const { return {line_, static_cast<uint32_t>(i_ - line_start_)}; }
    // Position of the next byte, one column further than here(); at the end of input there is no
    // such byte and both agree.
    Pos peek_pos() const { return {line_, static_cast<uint32_t>(i_ - line_start_ + (eof() ? 0 : 1))}; }

    bool fail_at(Pos p, std::string_view msg)
    {
        err_ = Error(std::string(msg) + position_suffix(p));
        return false;
    }
    // Errors about the byte not yet consumed count that byte in the column.
    bool fail_peek(std::string_view msg) { return fail_at(peek_pos(), msg); }
    bool fail_here(std::string_view msg) { return fail_at(here(), msg); }

    void skip_ws()
    {
        while (!eof()) {
            char c = peek();
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                break;
            bump();
        }
    }

    // Dispatches on the first byte and expects whitespace to have been skipped. The depth is that
    // of the enclosing container, 0 at the top level, and only arrays and objects raise it.
    bool parse_value(Value& v, int depth)
    {
        if (eof())
            return fail_here("EOF while parsing a value");
        // Start is the column of the first byte and end that of the last one: "true" at the
        // beginning of a line runs from column 1 to column 4. The typed readers use both for their
        // messages.
        v.start_ = peek_pos();
        char c = peek();
        bool good;
        switch (c) {
        case 'n': good = parse_ident("null"), v.kind_ = Kind::Null; break;
        case 't': good = parse_ident("true"), v.kind_ = Kind::Bool, v.b_ = true; break;
        case 'f': good = parse_ident("false"), v.kind_ = Kind::Bool, v.b_ = false; break;
        case '"': v.kind_ = Kind::String; good = parse_string(v.s_); break;
        case '[': good = parse_array(v, depth + 1); break;
        case '{': good = parse_object(v, depth + 1); break;
        default:
            if (c == '-' || (c >= '0' && c <= '9'))
                good = parse_number(v);
            else
                return fail_peek("expected value");
        }
        if (!good)
            return false;
        v.end_ = here();
        return true;
    }

    bool parse_ident(std::string_view word)
    {
        for (char w : word) {
            if (eof())
                return fail_here("EOF while parsing a value");
            if (peek() != w)
                return fail_peek("expected ident");
            bump();
        }
        return true;
    }

    static bool digit(char c) { return c >= '0' && c <= '9'; }

    // Checks the JSON grammar by hand first, because from_chars is more lenient and would accept
    // forms such as "01" or "1.". Only the text that passed is converted, as UInt, Int or Float.
    bool parse_number(Value& v)
    {
        size_t begin = i_;
        bool neg = false;
        if (peek() == '-') {
            neg = true;
            bump();
        }
        if (eof())
            return fail_here("EOF while parsing a value");
        if (peek() == '0') {
            bump();
            // A leading zero must stand alone: "0", "0.5" and "0e1" pass, "01" fails at the 1.
            if (!eof() && digit(peek()))
                return fail_peek("invalid number");
        } else if (digit(peek())) {
            while (!eof() && digit(peek()))
                bump();
        } else {
            return fail_peek("invalid number");
        }
        bool is_float = false;
        if (!eof() && peek() == '.') {
            is_float = true;
            bump();
            if (eof())
                return fail_here("EOF while parsing a value");
            if (!digit(peek()))
                return fail_peek("invalid number");
            while (!eof() && digit(peek()))
                bump();
        }
        if (!eof() && (peek() == 'e' || peek() == 'E')) {
            is_float = true;
            bump();
            if (!eof() && (peek() == '+' || peek() == '-'))
                bump();
            if (eof())
                return fail_here("EOF while parsing a value");
            if (!digit(peek()))
                return fail_peek("invalid number");
            while (!eof() && digit(peek()))
                bump();
        }
        std::string_view text = t_.substr(begin, i_ - begin);
        if (!is_float) {
            // The magnitude is read unsigned and without the sign, so one conversion serves the
            // whole UInt range as well as the lowest Int value.
            std::string_view digits = neg ? text.substr(1) : text;
            uint64_t u = 0;
            auto r = std::from_chars(digits.data(), digits.data() + digits.size(), u);
            if (r.ec == std::errc()) {
                if (!neg) {
                    v.kind_ = Kind::UInt;
                    v.u_ = u;
                    return true;
                }
                if (u != 0 && u <= 9223372036854775808ull) {
                    v.kind_ = Kind::Int;
                    // The magnitude 2^63 does not fit in int64_t, so it cannot be cast and negated
                    // and is mapped to INT64_MIN directly. One further, -9223372036854775809, is
                    // left to the float path.
                    v.i_ = u == 9223372036854775808ull ? INT64_MIN : -static_cast<int64_t>(u);
                    return true;
                }
                // "-0" reads as the float -0.0.
            }
            // Integers beyond 64 bits are read as floats.
        }
        double d = 0;
        auto r = std::from_chars(text.data(), text.data() + text.size(), d);
        if (r.ec == std::errc::result_out_of_range) {
            // from_chars reports underflow as out of range too; only overflow is an error.
            size_t e = text.find_first_of("eE");
            // A negative exponent marks underflow: "1e-400" becomes 0 while "1e400" is an error.
            bool tiny = e != std::string_view::npos && text.substr(e + 1, 1) == "-";
            if (!tiny)
                return fail_here("number out of range");
            // Keeps the sign, so "-1e-400" becomes -0.0.
            d = neg ? -0.0 : 0.0;
        } else if (r.ec != std::errc() || std::isinf(d)) {
            return fail_here("number out of range");
        }
        v.kind_ = Kind::Float;
        v.f_ = d;
        return true;
    }

    bool hex4(uint32_t& out)
    {
        out = 0;
        for (int k = 0; k < 4; ++k) {
            if (eof())
                return fail_here("EOF while parsing a string");
            char c = peek();
            int d;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            else
                return fail_peek("invalid escape");
            out = out * 16 + static_cast<uint32_t>(d);
            bump();
        }
        return true;
    }

    // Starts on the opening quote and consumes up to and including the closing one, appending the
    // decoded bytes to out. Serves string values and object keys alike; on failure out may hold a
    // partial text.
    bool parse_string(std::string& out)
    {
        bump();  // opening quote
        for (;;) {
            if (eof())
                return fail_here("EOF while parsing a string");
            unsigned char c = static_cast<unsigned char>(peek());
            if (c == '"') {
                bump();
                return true;
            }
            // Line feeds and tabs must be escaped inside a string; 0x7F is not a control character
            // by this test and passes.
            if (c < 0x20)
                return fail_peek("control character (\\u0000-\\u001F) found while parsing a string");
            if (c == '\\') {
                bump();
                if (eof())
                    return fail_here("EOF while parsing a string");
                char e = peek();
                // Consumed before the switch, so fail_here in the default case reports the column
                // of the wrong escape letter itself.
                bump();
                switch (e) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    uint32_t cp;
                    if (!hex4(cp))
                        return false;
                    // A low surrogate is only valid as the second half of a pair, which is read
                    // below, so it cannot come first.
                    if (cp >= 0xDC00 && cp <= 0xDFFF)
                        return fail_here("lone leading surrogate in hex escape");
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (eof())
                            return fail_here("EOF while parsing a string");
                        if (peek() != '\\')
                            return fail_peek("unexpected end of hex escape");
                        bump();
                        if (eof())
                            return fail_here("EOF while parsing a string");
                        if (peek() != 'u')
                            return fail_peek("unexpected end of hex escape");
                        bump();
                        uint32_t lo;
                        if (!hex4(lo))
                            return false;
                        if (lo < 0xDC00 || lo > 0xDFFF)
                            return fail_here("lone leading surrogate in hex escape");
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    }
                    append_utf8(out, cp);
                    break;
                }
                default: return fail_here("invalid escape");
                }
                continue;
            }
            if (c < 0x80) {
                out += static_cast<char>(c);
                bump();
                continue;
            }
            char32_t cp;
            // The sequence is checked as a whole and then copied as it stands; a length of 0 means
            // malformed UTF-8.
            size_t n = decode_utf8(t_.substr(i_), cp);
            if (!n)
                return fail_peek("invalid unicode code point");
            out.append(t_.substr(i_, n));
            // May bypass bump, because a valid multi-byte sequence contains no line feed. The
            // column still grows by n, as it counts bytes.
            i_ += n;
        }
    }

    bool parse_array(Value& v, int depth)
    {
        // Bounds the recursion, and with it the stack, on deeply nested input. The outermost
        // container has depth 1, so max_depth levels are accepted; the check precedes bump, so the
        // error points at the bracket.
        if (depth > max_depth)
            return fail_peek("recursion limit exceeded");
        v.kind_ = Kind::Array;
        bump();
        skip_ws();
        if (eof())
            return fail_here("EOF while parsing a list");
        // The empty array is handled before the loop, which expects a value at the start of each
        // round.
        if (peek() == ']') {
            bump();
            return true;
        }
        for (;;) {
            Value item;
            if (!parse_value(item, depth))
                return false;
            v.items_.push_back(std::move(item));
            skip_ws();
            if (eof())
                return fail_here("EOF while parsing a list");
            char c = peek();
            if (c == ']') {
                bump();
                return true;
            }
            if (c != ',')
                return fail_peek("expected `,` or `]`");
            bump();
            skip_ws();
            if (!eof() && peek() == ']')
                return fail_peek("trailing comma");
        }
    }

    // Same scheme as parse_array, with a key and a colon before each value. Nested containers
    // count towards the same depth whether they sit in arrays or objects.
    bool parse_object(Value& v, int depth)
    {
        if (depth > max_depth)
            return fail_peek("recursion limit exceeded");
        v.kind_ = Kind::Object;
        bump();
        skip_ws();
        if (eof())
            return fail_here("EOF while parsing an object");
        if (peek() == '}') {
            bump();
            return true;
        }
        for (;;) {
            // Matters after a comma: the loop comes back here with whitespace skipped and possibly
            // no input left, and peek must not read past the end.
            if (eof())
                return fail_here("EOF while parsing an object");
            if (peek() != '"')
                return fail_peek("key must be a string");
            std::string key;
            if (!parse_string(key))
                return false;
            skip_ws();
            if (eof())
                return fail_here("EOF while parsing an object");
            if (peek() != ':')
                return fail_peek("expected `:`");
            bump();
            skip_ws();
            Value item;
            if (!parse_value(item, depth))
                return false;
            // Duplicate keys are kept in source order rather than rejected, which leaves the
            // decision to the reader of the object.
            v.members_.emplace_back(std::move(key), std::move(item));
            skip_ws();
            if (eof())
                return fail_here("EOF while parsing an object");
            char c = peek();
            if (c == '}') {
                bump();
                return true;
            }
            if (c != ',')
                return fail_peek("expected `,` or `}`");
            bump();
            skip_ws();
            if (!eof() && peek() == '}')
                return fail_peek("trailing comma");
        }
    }
};

Result<Value> parse(std::string_view text) { return Parser(text).run(); }

// ---- Writer -----------------------------------------------------------------

void write_string(std::string& out, std::string_view s)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (char ch : s) {
        // Unsigned, so that bytes from 0x80 up do not become negative where char is signed and
        // pass the test for control characters below.
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case 0x08: out += "\\b"; break;
        case 0x09: out += "\\t"; break;
        case 0x0A: out += "\\n"; break;
        case 0x0C: out += "\\f"; break;
        case 0x0D: out += "\\r"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 15];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

void write_float(std::string& out, double v)
{
    // JSON has no notation for NaN and infinities. They do not survive a round trip: null reads
    // back as Null, which read_f64 refuses.
    if (!std::isfinite(v))
        out += "null";
    else
        append_shortest(out, v);
}

void write_uint(std::string& out, uint64_t v) { out += format_u64(v); }

namespace {

// Serves both layouts: with indent 0 the newline helper does nothing and the output is compact.
// The level is that of the value itself, so its children are set one deeper and its closing
// bracket at its own level.
void write_value(std::string& out, const Value& v, int indent, int level)
{
    auto newline = [&](int lvl) {
        if (indent) {
            out += '\n';
            out.append(static_cast<size_t>(indent * lvl), ' ');
        }
    };
    switch (v.kind()) {
    case Kind::Null: out += "null"; break;
    case Kind::Bool: out += v.as_bool() ? "true" : "false"; break;
    case Kind::UInt: out += format_u64(v.as_uint()); break;
    case Kind::Int: out += format_i64(v.as_int()); break;
    case Kind::Float: write_float(out, v.as_double()); break;
    case Kind::String: write_string(out, v.as_string()); break;
    case Kind::Array:
        out += '[';
        for (size_t k = 0; k < v.items().size(); ++k) {
            if (k)
                out += ',';
            newline(level + 1);
            write_value(out, v.items()[k], indent, level + 1);
        }
        // Skipped for an empty array, so that it stays "[]" in the pretty layout too.
        if (!v.items().empty())
            newline(level);
        out += ']';
        break;
    case Kind::Object:
        out += '{';
        for (size_t k = 0; k < v.members().size(); ++k) {
            if (k)
                out += ',';
            // In the pretty form of {"a":[1]} the key is at level 1 with two spaces, the 1 at
            // level 2 with four, and the "]" returns to level 1.
            newline(level + 1);
            write_string(out, v.members()[k].first);
            out += indent ? ": " : ":";
            write_value(out, v.members()[k].second, indent, level + 1);
        }
        if (!v.members().empty())
            newline(level);
        out += '}';
        break;
    }
}

}  // namespace

void write(std::string& out, const Value& v) { write_value(out, v, 0, 0); }

std::string write(const Value& v)
{
    std::string out;
    write(out, v);
    return out;
}

std::string write_pretty(const Value& v)
{
    std::string out;
    write_value(out, v, 2, 0);
    return out;
}

// ---- Messages of typed readers --------------------------------------------------

std::string position_suffix(Pos p)
{
    if (p.line == 0)
        return {};
    return " at line " + std::to_string(p.line) + " column " + std::to_string(p.column);
}

namespace {

std::string debug_string(const std::string& s)
{
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7F) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u{";
                if (c >= 16)
                    out += hex[c >> 4];
                out += hex[c & 15];
                out += '}';
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

// Containers are reported where they start, scalars where they end.
Pos report_pos(const Value& v) { return v.is_array() || v.is_object() ? v.start() : v.end(); }

}  // namespace

// Names the value found, for the middle part of invalid_type and invalid_value. Scalars show their
// content, containers only their kind, which keeps messages about large input short.
std::string unexpected(const Value& v)
{
    switch (v.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::UInt: return "integer `" + format_u64(v.as_uint()) + "`";
    case Kind::Int: return "integer `" + format_i64(v.as_int()) + "`";
    case Kind::Float: {
        double d = v.as_double();
        std::string t;
        if (std::isnan(d))
            t = "NaN";
        else if (std::isinf(d))
            t = d < 0 ? "-inf" : "inf";
        else
            t = format_shortest(d);
        return "floating point `" + t + "`";
    }
    case Kind::String: return "string " + debug_string(v.as_string());
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
    }
    return {};
}

Error error_at(const Value& at, std::string_view message)
{
    return Error(std::string(message) + position_suffix(report_pos(at)));
}

Error invalid_type(const Value& v, std::string_view expected)
{
    return error_at(v, "invalid type: " + unexpected(v) + ", expected " + std::string(expected));
}

// For a value of an acceptable kind that is out of range, such as -1 where a u64 is expected.
Error invalid_value(const Value& v, std::string_view expected)
{
    return error_at(v, "invalid value: " + unexpected(v) + ", expected " + std::string(expected));
}

Error missing_field(const Value& object, std::string_view name)
{
    // Reported at the end of the object, because only there is it certain that the field does not
    // follow: for "{}" that is column 2.
    return Error("missing field `" + std::string(name) + "`" + position_suffix(object.end()));
}

Error duplicate_field(const Value& at, std::string_view name)
{
    return Error("duplicate field `" + std::string(name) + "`" + position_suffix(at.start()));
}

Error invalid_length(const Value& array, size_t n, std::string_view expected)
{
    // The length is passed separately by the caller; the array supplies only the position, that of
    // its closing bracket.
    return Error("invalid length " + std::to_string(n) + ", expected " + std::string(expected) +
                 position_suffix(array.end()));
}

Result<uint64_t> read_u64(const Value& v)
{
    if (v.kind() == Kind::UInt)
        return v.as_uint();
    // The parser yields Int only for negative integers, so the kind is right but the value cannot
    // fit. Floats are refused as a wrong type, even 1.0.
    if (v.kind() == Kind::Int)
        return invalid_value(v, "u64");
    return invalid_type(v, "u64");
}

Result<uint32_t> read_u32(const Value& v)
{
    if (v.kind() == Kind::UInt) {
        // Checked before the cast, which would otherwise silently drop the upper bits: 4294967296
        // would become 0.
        if (v.as_uint() > UINT32_MAX)
            return invalid_value(v, "u32");
        return static_cast<uint32_t>(v.as_uint());
    }
    if (v.kind() == Kind::Int)
        return invalid_value(v, "u32");
    return invalid_type(v, "u32");
}

Result<int64_t> read_i64(const Value& v)
{
    if (v.kind() == Kind::Int)
        return v.as_int();
    if (v.kind() == Kind::UInt) {
        // The parser stores non-negative integers as UInt, so both kinds must be accepted here,
        // and the upper half of the unsigned range rejected.
        if (v.as_uint() > static_cast<uint64_t>(INT64_MAX))
            return invalid_value(v, "i64");
        return static_cast<int64_t>(v.as_uint());
    }
    return invalid_type(v, "i64");
}

Result<double> read_f64(const Value& v)
{
    // Integers are welcome too, so "1" and "1.0" read alike; a string holding digits is not
    // converted.
    if (v.is_number())
        return v.as_double();
    return invalid_type(v, "f64");
}

Result<bool> read_bool(const Value& v)
{
    if (v.is_bool())
        return v.as_bool();
    return invalid_type(v, "a boolean");
}

Result<std::string> read_string(const Value& v)
{
    if (v.is_string())
        return v.as_string();
    return invalid_type(v, "a string");
}

Result<std::vector<std::string>> read_string_list(const Value& v)
{
    if (!v.is_array())
        return invalid_type(v, "a sequence");
    std::vector<std::string> out;
    out.reserve(v.items().size());
    for (const auto& item : v.items()) {
        // The first item that is not a string ends the reading; its error carries the position of
        // that item, and the texts collected so far are discarded.
        QM_TRY_ASSIGN(auto s, read_string(item));
        out.push_back(std::move(s));
    }
    return out;
}

Result<std::vector<double>> read_f64_list(const Value& v)
{
    if (!v.is_array())
        return invalid_type(v, "a sequence");
    std::vector<double> out;
    out.reserve(v.items().size());
    for (const auto& item : v.items()) {
        // Accepts integers and floats mixed, since read_f64 takes either.
        QM_TRY_ASSIGN(double d, read_f64(item));
        out.push_back(d);
    }
    return out;
}

Result<std::map<std::string, double>> read_f64_map(const Value& v)
{
    if (!v.is_object())
        return invalid_type(v, "a map");
    std::map<std::string, double> out;
    for (const auto& [k, item] : v.members()) {
        QM_TRY_ASSIGN(double d, read_f64(item));
        // Assignment lets the last of several equal keys win, whereas Value::find returns the
        // first. The result is ordered by key, not by source order.
        out[k] = d;
    }
    return out;
}

}  // namespace qm::json
