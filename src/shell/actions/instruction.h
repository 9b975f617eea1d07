// The conversion instruction: what a teacher pastes into a language model's
// chat, before the source material, so that the model converts an existing
// test into the JSON import format.
#pragma once

#include <string>
#include <string_view>

namespace qm {

// One line of the example with its sample value replaced: a line whose key
// before the first ": " is "filename" gets `image_text`, one whose key is
// "message" gets `warning_text`, each written as a JSON string (a trailing
// comma kept); every other line is returned unchanged.
std::string localize_prompt_line(std::string_view line, std::string_view image_text, std::string_view warning_text);

// The whole instruction in the current interface language, ending in one
// line feed.
std::string conversion_instruction();

}  // namespace qm
