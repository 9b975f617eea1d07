// The settings, help and learning subcommands of `qm`: stored preferences
// (the interface language also switches the program's own), today's date,
// the program version, the user guide, and the training samples and the
// installed vision model of the row reader.
#include "shell/tk_actions.h"

#include "core/i18n.h"
#include "core/numbers.h"
#include "core/version.h"
#include "library/preferences.h"
#include "library/training.h"
#include "shell/help.h"

namespace qm {

namespace {

std::string count_line(std::string_view key, uint64_t n) { return translate_with(key, {format_u64(n)}); }

// Lines joined by line feeds, none at the end.
std::string lines_text(std::initializer_list<std::string> lines)
{
    std::string out;
    for (const std::string& line : lines) {
        if (&line != lines.begin())
            out += '\n';
        out += line;
    }
    return out;
}

// pref name default
Result<json::Value> pref_action(AppState& app, Args args)
{
    QM_TRY_ASSIGN(std::optional<std::string> value, read_preference(*app.library, args[0]));
    return json::Value(value ? std::move(*value) : args[1]);
}

// setpref name value
Result<json::Value> setpref_action(AppState& app, Args args)
{
    QM_TRY(write_preference(*app.library, args[0], args[1]));
    // Every later message, from the script or the program, comes in the new
    // language; any text but the six codes selects Dutch.
    if (args[0] == "interface_language")
        set_language(args[1]);
    return json::Value();
}

// today
Result<json::Value> today_action(AppState& app, Args)
{
    QM_TRY_ASSIGN(std::string date, today(*app.library));
    return json::Value(std::move(date));
}

// appversion
Result<json::Value> appversion_action(AppState&, Args) { return json::Value(program_version); }

// openhelp online|offline
Result<json::Value> openhelp_action(AppState& app, Args args)
{
    if (args[0] != "online" && args[0] != "offline")
        return message_error("desk_unknown_command");
    const bool online = args[0] == "online";
    QM_TRY(app.runtime ? open_help_in(*app.runtime, online) : open_help(online));
    return json::Value();
}

// learning
Result<json::Value> learning_action(AppState& app, Args)
{
    QM_TRY_ASSIGN(TrainingStatus status, training_status(*app.library));
    return json::Value::array({status.collecting, status.samples, status.model_installed});
}

// collect flag
Result<json::Value> collect_action(AppState& app, Args args)
{
    QM_TRY(set_training_opt_in(*app.library, flag_word(args[0])));
    return json::Value();
}

// samples zipPath
Result<json::Value> samples_action(AppState& app, Args args)
{
    QM_TRY_ASSIGN(fs::Path path, path_word(args[0]));
    QM_TRY_ASSIGN(size_t n, export_training_samples(*app.library, path));
    return json::Value(uint64_t{n});
}

// sampleinfo
Result<json::Value> sampleinfo_action(AppState& app, Args)
{
    QM_TRY_ASSIGN(SampleSummary s, summarize_training_samples(*app.library));
    return json::Value(lines_text({
        count_line("desk_samples_total", s.round + s.square),
        count_line("desk_samples_round", s.round),
        count_line("desk_samples_square", s.square),
        "",
        count_line("desk_samples_none", s.no_choice),
        count_line("desk_samples_one", s.one_choice),
        count_line("desk_samples_multiple", s.multiple_choice),
        "",
        std::string(translate("desk_local_folder")),
        app.library->path().string(),
    }));
}

// clearsamples
Result<json::Value> clearsamples_action(AppState& app, Args)
{
    QM_TRY(clear_training_samples(*app.library));
    return json::Value();
}

// visioninfo
Result<json::Value> visioninfo_action(AppState& app, Args)
{
    QM_TRY_ASSIGN(std::optional<std::string> content, read_app_file(*app.library, vision_descriptor_file));
    if (!content)
        return message_error("desk_no_model");
    QM_TRY_ASSIGN(json::Value descriptor, json::parse(*content));
    // Each member as its compact JSON text; a missing one as null.
    auto member = [&](std::string_view key, std::string_view name) {
        const json::Value* v = descriptor.find(name);
        return translate_with(key, {v ? json::write(*v) : std::string("null")});
    };
    return json::Value(lines_text({
        std::string(translate("desk_model_active")),
        "",
        member("desk_model_rows", "row_count"),
        member("desk_model_validation", "validation_count"),
        member("desk_model_accuracy", "accuracy"),
        "",
        std::string(translate("desk_model_file")),
        app.library->path().string(),
    }));
}

// install path ("" removes the model)
Result<json::Value> install_action(AppState& app, Args args)
{
    std::optional<fs::Path> file;
    if (!args[0].empty()) {
        QM_TRY_ASSIGN(file, path_word(args[0]));
    }
    QM_TRY(install_vision_model(*app.library, file));
    return json::Value();
}

}  // namespace

void bind_pref_actions(HandlerTable& table)
{
    table.bind("pref", pref_action);
    table.bind("setpref", setpref_action);
    table.bind("today", today_action);
    table.bind("appversion", appversion_action);
    table.bind("openhelp", openhelp_action);
    table.bind("learning", learning_action);
    table.bind("collect", collect_action);
    table.bind("samples", samples_action);
    table.bind("sampleinfo", sampleinfo_action);
    table.bind("clearsamples", clearsamples_action);
    table.bind("visioninfo", visioninfo_action);
    table.bind("install", install_action);
}

}  // namespace qm
