// The test editor's subcommands of `qm`: the JSON import, the open drafts
// (one per test id, kept in the application state until closed), their
// questions, and saving a draft with its proof or writing its answer key.
//
// A draft changes only when a whole step succeeded: setq works on a copy,
// and the library is written in one transaction by store_draft.
#include "shell/tk_actions.h"

#include <algorithm>

#include "authoring/maker.h"
#include "authoring/sheets.h"
#include "core/i18n.h"
#include "core/numbers.h"
#include "core/text.h"
#include "library/exams.h"

namespace qm {

namespace {

Result<Draft*> open_draft(AppState& app, const std::string& exam_id)
{
    auto it = app.drafts.find(exam_id);
    if (it == app.drafts.end())
        return message_error("desk_editor_closed");
    return &it->second;
}

// import path
Result<json::Value> import_action(AppState& app, Args args)
{
    QM_TRY_ASSIGN(fs::Path path, path_word(args[0]));
    QM_TRY_ASSIGN(std::string id, new_id(*app.library));
    QM_TRY_ASSIGN(ImportedTest imported, import_test_json(path, id));
    const Draft& draft = imported.draft;
    QM_TRY_ASSIGN(std::string package, write_test_package(draft, draft.version_label));
    QM_TRY(save_exam(*app.library, draft, std::move(package), draft.version_label));
    return json::Value::array({draft.title, imported.warnings});
}

// draft examId ("" for a new test)
Result<json::Value> draft_action(AppState& app, Args args)
{
    Draft draft;
    if (!args[0].empty()) {
        QM_TRY_ASSIGN(std::string package, load_exam_package(*app.library, args[0]));
        QM_TRY_ASSIGN(draft, read_test_package(package));
    } else {
        // The title a new test starts with, in the program's own language.
        draft.title = "Nieuwe toets";
        QM_TRY_ASSIGN(draft.exam_id, new_id(*app.library));
        draft.version_label = "1";
    }
    json::Value answer = json::Value::array({draft.exam_id, draft.title, draft.subject});
    const std::string id = draft.exam_id;
    app.drafts.insert_or_assign(id, std::move(draft));
    return answer;
}

// recover examId otherLibraryPath
Result<json::Value> recover_action(AppState& app, Args args)
{
    QM_TRY_ASSIGN(fs::Path other, path_word(args[1]));
    QM_TRY(recover_exam_package(*app.library, args[0], other));
    return json::Value();
}

// closedraft examId
Result<json::Value> closedraft_action(AppState& app, Args args)
{
    app.drafts.erase(args[0]);
    return json::Value();
}

// questions examId
Result<json::Value> questions_action(AppState& app, Args args)
{
    QM_TRY_ASSIGN(Draft * draft, open_draft(app, args[0]));
    json::Value out = json::Value::array();
    for (const Q& q : draft->questions)
        out.push(question_to_value(q));
    return out;
}

// question examId number ("" for a new question)
Result<json::Value> question_action(AppState& app, Args args)
{
    QM_TRY_ASSIGN(Draft * draft, open_draft(app, args[0]));
    if (!args[1].empty()) {
        QM_TRY_ASSIGN(uint32_t number, parse_u32(args[1]));
        for (const Q& q : draft->questions)
            if (q.number == number)
                return question_to_value(q);
        return message_error("desk_question_not_found");
    }
    // A new question, not yet part of the draft: four empty options and a
    // drawing area larger than the stored default.
    Q q = default_question();
    q.options = {{"A", ""}, {"B", ""}, {"C", ""}, {"D", ""}};
    q.drawing_width_mm = 170.0;
    q.drawing_height_mm = 100.0;
    uint32_t highest = 0;
    for (const Q& other : draft->questions)
        highest = std::max(highest, other.number);
    q.number = highest + 1;
    return question_to_value(q);
}

// setq examId number kind text points optionText modelAnswer answerLines
//      drawingGrid drawingWidth drawingHeight imagePath [sourceStyle sourceText]
Result<json::Value> setq_action(AppState& app, Args args)
{
    const std::string& kind = args[2];
    OptionText options;
    if (kind == "single" || kind == "multiple") {
        QM_TRY_ASSIGN(options, parse_option_text(args[5]));
        if (options.options.size() < 2)
            return message_error("desk_two_options");
        if (options.correct.empty() || (kind == "single" && options.correct.size() > 1))
            return message_error("desk_mark_correct");
    }
    QM_TRY_ASSIGN(Draft * open, open_draft(app, args[0]));
    Draft copy = *open;

    Q q = default_question();
    QM_TRY_ASSIGN(q.number, parse_u32(args[1]));
    q.text = args[3];
    QM_TRY_ASSIGN(q.max_points, parse_user_number(args[4]));
    q.model_answer = args[6];
    QM_TRY_ASSIGN(q.answer_lines, parse_u32(args[7]));
    q.drawing_grid = args[8];
    QM_TRY_ASSIGN(q.drawing_width_mm, parse_user_number(args[9]));
    QM_TRY_ASSIGN(q.drawing_height_mm, parse_user_number(args[10]));
    q.kind = kind;
    q.options = std::move(options.options);
    q.correct = std::move(options.correct);
    if (args.size() == 14) {
        q.source_style = args[12];
        q.source_text = args[13];
    }
    const std::string& image = args[11];
    const bool known_asset = copy.assets.count(image) != 0;
    if (known_asset)
        q.image_path = image;
    else
        q.image_path.clear();

    auto same = std::find_if(copy.questions.begin(), copy.questions.end(),
                             [&](const Q& other) { return other.number == q.number; });
    size_t index;
    if (same != copy.questions.end()) {
        index = size_t(same - copy.questions.begin());
        *same = std::move(q);
    } else {
        index = copy.questions.size();
        copy.questions.push_back(std::move(q));
    }
    if (!image.empty() && !known_asset) {
        QM_TRY_ASSIGN(fs::Path file, path_word(image));
        QM_TRY(attach_question_image(copy, index, file));
    }
    QM_TRY(validate_draft(copy));
    *open = std::move(copy);
    return json::Value();
}

// delq examId number
Result<json::Value> delq_action(AppState& app, Args args)
{
    QM_TRY_ASSIGN(uint32_t number, parse_u32(args[1]));
    auto it = app.drafts.find(args[0]);
    if (it == app.drafts.end())
        return message_error("desk_exam_missing");
    std::erase_if(it->second.questions, [&](const Q& q) { return q.number == number; });
    return json::Value();
}

// savedraft examId title subject operation path
Result<json::Value> savedraft_action(AppState& app, Args args)
{
    auto it = app.drafts.find(args[0]);
    if (it == app.drafts.end())
        return message_error("desk_exam_missing");
    if (is_blank(args[1]))
        return message_error("editor_name_first");
    Draft& draft = it->second;
    // Kept in the open draft whatever happens next.
    draft.title = args[1];
    draft.subject = args[2];
    const std::string& operation = args[3];
    if (operation == "key") {
        QM_TRY_ASSIGN(fs::Path path, path_word(args[4]));
        QM_TRY_ASSIGN(std::string pdf, make_answer_key_pdf(draft));
        QM_TRY(write_output_file(path, "pdf", pdf));
        return json::Value();
    }
    if (operation != "save" && operation != "pdf")
        return message_error("desk_unknown_export");
    QM_TRY_ASSIGN(std::string package, write_test_package(draft, draft.version_label));
    if (operation == "save") {
        QM_TRY(store_draft(*app.library, draft, std::move(package)));
        return json::Value();
    }
    QM_TRY_ASSIGN(fs::Path path, path_word(args[4]));
    QM_TRY_ASSIGN(SheetSet proof, make_proof_pdf(draft));
    const DraftProof with_proof{proof, path};
    QM_TRY(store_draft(*app.library, draft, std::move(package), &with_proof));
    return json::Value();
}

}  // namespace

void bind_editor_actions(HandlerTable& table)
{
    table.bind("import", import_action);
    table.bind("draft", draft_action);
    table.bind("recover", recover_action);
    table.bind("closedraft", closedraft_action);
    table.bind("questions", questions_action);
    table.bind("question", question_action);
    table.bind("setq", setq_action);
    table.bind("delq", delq_action);
    table.bind("savedraft", savedraft_action);
}

}  // namespace qm
