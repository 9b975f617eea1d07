// Helpers shared by the authoring sources (not for other subsystems).
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/i18n.h"

namespace qm::maker_detail {

// A member of an object read as a plain JSON map: the last of a repeated
// name counts; nullptr for a missing member or a value that is no object.
inline const json::Value* member(const json::Value* object, std::string_view name)
{
    if (!object || !object->is_object())
        return nullptr;
    const json::Value* found = nullptr;
    for (const auto& [k, v] : object->members())
        if (k == name)
            found = &v;
    return found;
}

}  // namespace qm::maker_detail
