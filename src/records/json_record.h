// Small pieces shared by the record readers of the library (sheet model,
// its views and the editable test): they read a parsed json::Value the way
// a derived struct reader would, so that their errors read alike.
#pragma once

#include <bitset>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace qm::record {

// An array with more elements than the record has fields fails at the first
// extra element, as the text reader would stop there.
inline Error trailing_characters(const json::Value& extra)
{
    return Error("trailing characters" + json::position_suffix(extra.start()));
}

// A list whose elements are read with `read_one`; a value that is not an
// array fails with the reader's "a sequence" wording.
template <class T, class F>
Result<std::vector<T>> read_list(const json::Value& v, F read_one)
{
    if (!v.is_array())
        return json::invalid_type(v, "a sequence");
    std::vector<T> out;
    out.reserve(v.items().size());
    for (const auto& item : v.items()) {
        Result<T> r = read_one(item);
        if (!r.ok())
            return std::move(r).error();
        out.push_back(std::move(r).value());
    }
    return out;
}

// Which fields of one object have been seen; a second sighting is the
// duplicate-field failure naming the field.
template <size_t N>
class Seen {
public:
    explicit Seen(const std::string_view (&names)[N]) : names_(names) {}
    // Index of `name` among the fields, or -1 for a member to skip.
    int index(std::string_view name) const
    {
        for (size_t i = 0; i < N; ++i)
            if (names_[i] == name)
                return static_cast<int>(i);
        return -1;
    }
    Status mark(size_t i, const json::Value& at)
    {
        if (bits_[i])
            return json::duplicate_field(at, names_[i]);
        bits_[i] = true;
        return ok();
    }
    bool has(size_t i) const { return bits_[i]; }

private:
    const std::string_view (&names_)[N];
    std::bitset<N> bits_;
};

// Reads the members of `object` that name one of `seen`'s fields, in the
// order they come, with read_field(index, value) -> Status. Other members are
// skipped; a field given twice fails at its second value.
template <size_t N, class F>
Status read_members(const json::Value& object, Seen<N>& seen, F read_field)
{
    for (const auto& [name, value] : object.members()) {
        int i = seen.index(name);
        if (i < 0)
            continue;
        QM_TRY(seen.mark(static_cast<size_t>(i), value));
        QM_TRY(read_field(static_cast<size_t>(i), value));
    }
    return ok();
}

// Reads the elements of `array` as the fields in their order with
// read_field(index, element) -> Status; an element past the last of the
// `fields` fails as trailing characters, once those before it are read.
template <size_t N, class F>
Status read_elements(const json::Value& array, const std::string_view (&fields)[N], F read_field)
{
    const auto& items = array.items();
    for (size_t i = 0; i < items.size(); ++i) {
        if (i == std::size(fields))
            return trailing_characters(items[i]);
        QM_TRY(read_field(i, items[i]));
    }
    return ok();
}

}  // namespace qm::record
