// The subcommand dispatcher of `qm`: one index of the 62 words it answers
// with the numbers of words each accepts, and the handlers bound to them by
// the family files under shell/actions/.
#pragma once

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "shell/app_state.h"

namespace qm {

// The words of one call after the command name; word 0 is the subcommand.
using Words = std::vector<std::string>;
// A handler receives the application state and the arguments (the words
// after the subcommand) and answers one JSON value or an error.
using Args = std::span<const std::string>;
using Handler = std::function<Result<json::Value>(AppState&, Args)>;

// One line of the index: the word and the numbers of words (the word
// included) that it accepts, from min_words to max_words.
struct CommandSpec {
    std::string_view word;
    size_t min_words;
    size_t max_words;
};
constexpr size_t any_count = SIZE_MAX;

// The whole index, in the order of the subcommand Parts.
std::span<const CommandSpec> command_index();

// What the family files bind their words into.
class HandlerTable {
public:
    // Binds a handler to an indexed word; an unindexed word or a second
    // binding is an internal fault.
    void bind(std::string_view word, Handler handler);
    const Handler* find(std::string_view word) const;

private:
    std::vector<std::pair<std::string, Handler>> handlers_;
};

// Conversions of argument words that several families share. Whole numbers
// go through parse_unsigned / parse_u32 (core/text.h), typed decimals
// through parse_user_number (core/numbers.h).

// A flag word is true exactly when it is "1".
inline bool flag_word(std::string_view word) { return word == "1"; }

// A file path from the script. A NUL would end the name at the system call,
// which would then touch another file than the one whose extension was
// checked: such a word is refused with the system's own "Invalid argument"
// text before any file is looked at.
Result<fs::Path> path_word(std::string_view word);

// Matches the call by its number of words, then by the exact bytes of word
// 0: no words, an unknown word or a count the word does not accept give
// "desk_unknown_command"; `setq` with more than 12 words but neither 13 nor
// 15 gives "desk_invalid_source". An indexed word without a handler is the
// internal fault "subcommand not available: WORD".
Result<json::Value> dispatch_command(AppState& app, const Words& words);
// The matching alone: the index line the call selects, or the refusal.
Result<const CommandSpec*> match_command(const Words& words);

// The family files, one per subject (shell/actions/*.cpp).
void bind_library_actions(HandlerTable& table);      // list, class, students, roster, usage, deleteexam
void bind_editor_actions(HandlerTable& table);       // import, draft, recover, ..., savedraft
void bind_instruction_actions(HandlerTable& table);  // instruction
void bind_admin_actions(HandlerTable& table);        // admin, ..., printpoll, printstop
void bind_scan_actions(HandlerTable& table);         // startscan, poll, applyoverlap, canceloverlap
void bind_review_actions(HandlerTable& table);       // row, navigation, ..., remember
void bind_grade_actions(HandlerTable& table);        // grade
void bind_results_actions(HandlerTable& table);      // results, gradescale, ..., analysisexport
void bind_pref_actions(HandlerTable& table);         // pref, setpref, ..., install
void bind_update_actions(HandlerTable& table);       // updatecheck, updatepoll, updatedownload

}  // namespace qm
