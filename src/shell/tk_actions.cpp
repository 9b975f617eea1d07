// The index of subcommands and the matching of a call against it.
#include "shell/tk_actions.h"

#include <algorithm>
#include <cerrno>

#include "core/i18n.h"

namespace qm {

namespace {

// Decides which subcommand a call means and runs it. dispatch_command has match_command check the
// word and the word count against this index, then looks up the bound handler and passes it the
// words after the first. The handler table is filled once, at first use, by the bind functions,
// and bind consults the same index, so a new word needs a line here before a family can bind it.
// Wrong calls from the script come back as Result errors, while mistakes in the wiring go to
// fault.
constexpr CommandSpec index_table[] = {
    // Library lists, classes and students.
    {"list", 2, 2},
    {"class", 4, 4},
    {"students", 2, 2},
    {"roster", 5, any_count},
    {"usage", 2, 2},
    {"deleteexam", 2, 2},
    // Test editor.
    {"import", 2, 2},
    {"draft", 2, 2},
    {"recover", 3, 3},
    {"closedraft", 2, 2},
    {"questions", 2, 2},
    {"question", 3, 3},
    {"setq", 13, 15},  // 13 or 15; see dispatch_command
    {"delq", 3, 3},
    {"savedraft", 6, 6},
    // Conversion instruction.
    {"instruction", 1, 1},
    // Administrations, sheets and printing.
    {"admin", 5, 5},
    {"editadmin", 4, 4},
    {"deleteadmin", 2, 2},
    {"examfor", 2, 2},
    {"pdf", 3, 3},
    {"csv", 3, 3},
    {"printpeople", 2, 2},
    {"printclass", 3, any_count},
    {"printgraded", 4, any_count},
    {"printpoll", 1, 1},
    {"printstop", 1, 1},
    // Scan job.
    {"startscan", 3, 3},
    {"poll", 1, 1},
    {"applyoverlap", 1, any_count},
    {"canceloverlap", 1, 1},
    // Review rows, queue and reasons.
    {"row", 2, 2},
    {"navigation", 3, 3},
    {"peers", 4, 4},
    {"reviewreasons", 3, 3},
    {"progress", 1, 1},
    {"progressinfo", 1, 1},
    {"position", 2, 2},
    {"remember", 6, 6},
    // Saving a grading.
    {"grade", 6, 6},
    // Results, grade scales, reviewed work and analysis.
    {"results", 1, 2},
    {"gradescale", 2, 2},
    {"gradescales", 1, 1},
    {"savegradescale", 7, 7},
    {"reviewedpdf", 4, any_count},
    {"analysis", 12, 12},
    {"analysisexport", 4, any_count},
    // Preferences, help, updates, learning and the vision model.
    {"pref", 3, 3},
    {"setpref", 3, 3},
    {"today", 1, 1},
    {"appversion", 1, 1},
    {"openhelp", 2, 2},
    {"updatecheck", 1, 1},
    {"updatepoll", 1, 1},
    {"updatedownload", 2, 2},
    {"learning", 1, 1},
    {"collect", 2, 2},
    {"samples", 2, 2},
    {"sampleinfo", 1, 1},
    {"clearsamples", 1, 1},
    {"visioninfo", 1, 1},
    {"install", 2, 2},
};

// The pointer leads into the constant table and stays valid for the whole run, so callers may keep
// it.
const CommandSpec* find_spec(std::string_view word)
{
    for (const CommandSpec& c : index_table)
        if (c.word == word)
            return &c;
    return nullptr;
}

bool accepts(const CommandSpec& spec, size_t count)
{
    // The index can state just a range, and 13 to 15 would let 14 through; the exact pair is
    // therefore tested here.
    if (spec.word == "setq")
        return count == 13 || count == 15;
    return count >= spec.min_words && count <= spec.max_words;
}

const HandlerTable& handlers()
{
    // Built at the first dispatch and constant afterwards. The order of the families does not
    // matter, because a word bound twice is a fault and not an override.
    static const HandlerTable table = [] {
        HandlerTable t;
        bind_library_actions(t);
        bind_editor_actions(t);
        bind_instruction_actions(t);
        bind_admin_actions(t);
        bind_scan_actions(t);
        bind_review_actions(t);
        bind_grade_actions(t);
        bind_results_actions(t);
        bind_pref_actions(t);
        bind_update_actions(t);
        return t;
    }();
    return table;
}

}  // namespace

std::span<const CommandSpec> command_index() { return index_table; }

Result<fs::Path> path_word(std::string_view word)
{
    if (word.find('\0') != std::string_view::npos)
        return fs::os_error(EINVAL);
    return fs::Path(std::string(word));
}

void HandlerTable::bind(std::string_view word, Handler handler)
{
    // Together the two checks keep the words in the table known and unique, so the first hit in
    // find is the sole one.
    if (!find_spec(word))
        fault("binding a word that is not in the index: " + std::string(word));
    if (find(word))
        fault("a second handler for " + std::string(word));
    handlers_.emplace_back(std::string(word), std::move(handler));
}

// The result points into the vector, and a later bind may move its elements. handlers() avoids
// this by binding everything before its first lookup.
const Handler* HandlerTable::find(std::string_view word) const
{
    for (const auto& [w, h] : handlers_)
        if (w == word)
            return &h;
    return nullptr;
}

Result<const CommandSpec*> match_command(const Words& words)
{
    if (words.empty())
        return message_error("desk_unknown_command");
    const CommandSpec* spec = find_spec(words[0]);
    if (!spec)
        return message_error("desk_unknown_command");
    if (!accepts(*spec, words.size())) {
        // A `setq` of 14 or 16 words gets the source error, while one of 12 or fewer falls through
        // to the general refusal.
        if (spec->word == "setq" && words.size() > 12)
            return message_error("desk_invalid_source");
        return message_error("desk_unknown_command");
    }
    return spec;
}

Result<json::Value> dispatch_command(AppState& app, const Words& words)
{
    QM_TRY_ASSIGN(const CommandSpec* spec, match_command(words));
    const Handler* handler = handlers().find(spec->word);
    // The index knows the word but no family bound it: an error in the program, not in the call.
    if (!handler)
        fault("subcommand not available: " + words[0]);
    // The arguments are a view into `words`, valid for the length of the call. The counts were
    // checked above, so `question`, with exactly 3 words, gives its handler two arguments.
    return (*handler)(app, Args(words).subspan(1));
}

}  // namespace qm
