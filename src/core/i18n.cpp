// Message catalog, interface language and placeholder filling.
#include "core/i18n.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "core/error.h"
#include "core/embedded.h"

namespace qm {

namespace {

using Texts = std::array<std::string_view, 6>;

struct Catalog {
    // Keys and texts are views into the pieces passed to read_rows, so that memory must outlive
    // the catalog.
    std::unordered_map<std::string_view, Texts> map;
    // Keeps the keys in row order, which the unordered map loses; catalog_keys returns it.
    std::vector<std::string_view> order;
};

// Holds the enum value as an int. Relaxed access is enough, since no other data is published
// through it.
std::atomic<int> g_language{static_cast<int>(Language::Dutch)};

// Indexed by the value of Language, so the order must match the enum and the text columns of a
// row.
constexpr std::array<std::string_view, 6> codes = {"en", "nl", "de", "fr", "es", "it"};

// Adds the rows of one table piece ("key|en|nl|de|fr|es|it" lines).
void read_rows(std::string_view piece, Catalog& cat)
{
    while (!piece.empty()) {
        size_t nl = piece.find('\n');
        std::string_view line = piece.substr(0, nl);
        // A line feed at the very end leaves an empty piece and ends the loop, while a blank line
        // in between counts as a row with one field and faults.
        piece = nl == std::string_view::npos ? std::string_view() : piece.substr(nl + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::array<std::string_view, 8> fields{};
        size_t n = 0;
        for (;;) {
            size_t bar = line.find('|');
            // Fields past the eighth are counted but not stored, so an overlong row is still
            // detected by n without writing outside the array.
            if (n < fields.size())
                fields[n] = line.substr(0, bar);
            ++n;
            if (bar == std::string_view::npos)
                break;
            line = line.substr(bar + 1);
        }
        if (n < 7)
            fault("incomplete locale row");
        // A valid row has exactly seven fields, the key and six texts. A key that occurs twice,
        // even in different pieces, is a fault as well, because all pieces fill one map.
        if (n > 7 || cat.map.count(fields[0]))
            fault("invalid locale key " + std::string(fields[0]));
        cat.map.emplace(fields[0], Texts{fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]});
        cat.order.push_back(fields[0]);
    }
}

const Catalog& catalog()
{
    static std::once_flag once;
    static Catalog cat;
    // Threads that arrive during the first call wait here until the table is filled; after that it
    // is only read, so lookups need no lock.
    std::call_once(once, [] {
        for (int p = 0; p < catalog_piece_count; ++p)
            read_rows(catalog_piece(p), cat);
    });
    return cat;
}

const Catalog& captions()
{
    static std::once_flag once;
    static Catalog cat;
    std::call_once(once, [] { read_rows(embedded_file("captions.txt"), cat); });
    return cat;
}

// The default argument is evaluated at each call that omits it, so the first such lookup parses
// the catalog. Caption lookups pass their own table and do not touch it.
const Texts& lookup(std::string_view key, const Catalog& table = catalog())
{
    const auto& map = table.map;
    auto it = map.find(key);
    if (it == map.end())
        fault("unknown locale key " + std::string(key));
    return it->second;
}

// A placeholder candidate: one or more digits after an optional "+",
// within the 64-bit unsigned range.
bool placeholder_index(std::string_view s, uint64_t& out)
{
    // The sign is dropped, so "{+1}" and "{1}" name the same argument; leading zeros do no harm
    // either.
    if (!s.empty() && s[0] == '+')
        s.remove_prefix(1);
    if (s.empty())
        return false;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        unsigned d = static_cast<unsigned>(c - '0');
        // Tests before multiplying that v * 10 + d still fits in 64 bits; afterwards the wrapped
        // value could look like a small, valid index.
        if (v > (UINT64_MAX - d) / 10)
            return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

}  // namespace

std::string_view catalog_piece(int index)
{
    // The array order is the order in which the catalog is parsed and joined. A new piece needs
    // both an entry here and a higher catalog_piece_count.
    static const std::array<std::string_view, catalog_piece_count> names = {
        "catalog/01-help.txt",    "catalog/02-grading.txt", "catalog/03-scale.txt",
        "catalog/04-grade.txt",   "catalog/05-editor.txt",  "catalog/06-analysis.txt",
        "catalog/07-desk.txt",    "catalog/08-output.txt",  "catalog/09-doc.txt",
        "catalog/10-review.txt",  "catalog/11-services.txt", "catalog/12-startup.txt",
        "catalog/13-runtime.txt"};
    if (index < 0 || index >= catalog_piece_count)
        fault("catalog piece out of range");
    return embedded_file(names[static_cast<size_t>(index)]);
}

Language set_language(std::string_view code)
{
    // Stays Dutch when no code matches; the comparison is exact, so "EN" or "en_US" also ends up
    // as Dutch.
    Language lang = Language::Dutch;
    for (size_t i = 0; i < codes.size(); ++i)
        if (code == codes[i])
            lang = static_cast<Language>(i);
    g_language.store(static_cast<int>(lang), std::memory_order_relaxed);
    return lang;
}

Language current_language() { return static_cast<Language>(g_language.load(std::memory_order_relaxed)); }

std::string_view language_code(Language lang) { return codes[static_cast<size_t>(lang)]; }

std::string_view language_code() { return language_code(current_language()); }

std::string_view translate_in(std::string_view key, Language lang)
{
    // The enum value is used directly as the column index, without a range check.
    return lookup(key)[static_cast<size_t>(lang)];
}

std::string_view translate(std::string_view key) { return translate_in(key, current_language()); }

std::string_view translate_caption(std::string_view key)
{
    return lookup(key, captions())[static_cast<size_t>(current_language())];
}

std::string fill_placeholders(std::string_view t, const std::vector<std::string>& args)
{
    std::string out;
    out.reserve(t.size());
    for (;;) {
        size_t open = t.find('{');
        if (open == std::string_view::npos) {
            out += t;
            return out;
        }
        out += t.substr(0, open);
        std::string_view rest = t.substr(open + 1);
        size_t close = rest.find('}');
        uint64_t index;
        // The index is read only after placeholder_index succeeded, as a failed parse leaves it
        // unset.
        if (close != std::string_view::npos && placeholder_index(rest.substr(0, close), index) &&
            index < args.size()) {
            out += args[static_cast<size_t>(index)];
            // Continues behind the closing brace, so braces inside an inserted argument are not
            // expanded again.
            t = rest.substr(close + 1);
        } else {
            // Only the brace itself is copied and the scan resumes right after it. With args
            // {"x"}, "{{0}" first yields "{" and then "{0}" becomes "x", giving "{x".
            out += '{';
            t = rest;
        }
    }
}

std::string translate_with(std::string_view key, const std::vector<std::string>& args)
{
    return fill_placeholders(translate(key), args);
}

Error message_error(std::string_view key) { return Error(std::string(translate(key))); }

Error message_error(std::string_view key, const std::vector<std::string>& args)
{
    return Error(translate_with(key, args));
}

bool has_key(std::string_view key) { return catalog().map.count(key) != 0; }

std::vector<std::string_view> catalog_keys() { return catalog().order; }

std::string catalog_script_text()
{
    std::string out;
    for (int p = 0; p < catalog_piece_count; ++p) {
        // Meant for the joined text only: after a piece that ends in a line feed this makes a
        // blank line, which read_rows would reject. The catalog therefore parses each piece
        // separately.
        if (p)
            out += '\n';
        out += catalog_piece(p);
    }
    return out;
}

std::string_view system_language_code()
{
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        if (!v || !*v)
            continue;
        std::string_view s(v);
        size_t cut = s.find_first_of("_.@:");
        // "de_DE.UTF-8" and "de:en" both become "de"; without a separator the whole value remains.
        s = s.substr(0, cut);
        // Returns the literal, not the view into the environment, so the result stays valid if the
        // environment changes.
        for (std::string_view c : {"de", "en", "es", "fr", "it", "nl"})
            if (s == c)
                return c;
        // The first variable with a value decides: LANGUAGE=pt gives English even when LANG=de_DE.
        return "en";
    }
    return "en";
}

}  // namespace qm
