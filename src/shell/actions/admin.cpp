// The administrations' subcommands of `qm`: creating, editing and deleting
// an administration, its booklet PDF and results CSV, the students of a
// print selection, and the print jobs (class sheets or graded work) that
// run on a worker and are followed with printpoll.
//
// A printer chosen by the teacher is always either handed to the job or
// released (the PrinterContext's destructor); the print dialog may be modal,
// so no library borrow is held across it.
#include "shell/tk_actions.h"

#include <set>

#include "authoring/print.h"
#include "core/i18n.h"
#include "core/text.h"
#include "library/administrations.h"
#include "library/issuing.h"
#include "library/results_csv.h"

namespace qm {

namespace {

json::Value participant_rows(const std::vector<Participant>& people)
{
    json::Value out = json::Value::array();
    for (const Participant& p : people)
        out.push(json::Value::array({p.student_id, p.number, p.name}));
    return out;
}

// A new print job waits while one is in the slot (also a finished one that
// was not yet polled) and while a scan runs; a parked overlap decision does
// not block it.
bool job_slot_busy(const AppState& app) { return app.print != nullptr || app.scan.receiver.has_value(); }

// admin examId classId title date
Result<json::Value> admin_action(AppState& app, Args args)
{
    QM_TRY_ASSIGN(std::string id, create_administration(*app.library, args[0], args[1], args[2], args[3]));
    return json::Value(std::move(id));
}

// editadmin administrationId title date
Result<json::Value> editadmin_action(AppState& app, Args args)
{
    QM_TRY(edit_administration(*app.library, args[0], args[1], args[2]));
    return json::Value();
}

// deleteadmin administrationId
Result<json::Value> deleteadmin_action(AppState& app, Args args)
{
    QM_TRY(delete_administration(*app.library, args[0]));
    return json::Value();
}

// examfor administrationId
Result<json::Value> examfor_action(AppState& app, Args args)
{
    QM_TRY_ASSIGN(std::optional<std::string> exam, administration_exam(*app.library, args[0]));
    return json::Value(exam.value_or(""));
}

// pdf administrationId path
Result<json::Value> pdf_action(AppState& app, Args args)
{
    QM_TRY_ASSIGN(fs::Path path, path_word(args[1]));
    QM_TRY(issue_sheets(*app.library, args[0], path));
    return json::Value();
}

// csv administrationId path
Result<json::Value> csv_action(AppState& app, Args args)
{
    QM_TRY_ASSIGN(fs::Path path, path_word(args[1]));
    QM_TRY(export_results_csv(*app.library, args[0], path));
    return json::Value();
}

// printpeople administrationId
Result<json::Value> printpeople_action(AppState& app, Args args)
{
    QM_TRY_ASSIGN(auto people, list_administration_students(*app.library, args[0]));
    return participant_rows(people);
}

// printclass administrationId windowId studentId...
Result<json::Value> printclass_action(AppState& app, Args args)
{
    if (job_slot_busy(app))
        return message_error("desk_wait_job");
    const std::string& administration = args[0];
    QM_TRY_ASSIGN(SheetBatch batch,
                  build_sheets(*app.library, administration, std::vector<std::string>(args.begin() + 2, args.end())));
    QM_TRY_ASSIGN(PrintService::Choice choice, app.printing->choose_printer(args[1]));
    if (choice.cancelled)
        return json::Value(false);
    // The layout is issued before anything is printed, so printed sheets
    // always match the stored layout; a refusal releases the printer.
    QM_TRY(issue_layout(*app.library, administration, batch, std::nullopt));
    QM_TRY_ASSIGN(PrintJob job,
                  app.printing->start_sheet_print(administration, std::move(batch), std::move(choice.printer)));
    app.print = std::make_unique<PrintJob>(std::move(job));
    return json::Value(true);
}

// printgraded administrationId windowId options studentId...
Result<json::Value> printgraded_action(AppState& app, Args args)
{
    if (job_slot_busy(app))
        return message_error("desk_wait_job");
    const std::string& administration = args[0];
    const std::set<std::string> chosen(args.begin() + 3, args.end());
    const size_t given = args.size() - 3;
    QM_TRY_ASSIGN(auto people, list_administration_students(*app.library, administration));
    std::vector<std::pair<std::string, std::string>> students;
    for (const Participant& p : people)
        if (chosen.count(p.student_id))
            students.emplace_back(p.student_id, participant_label(p));
    if (students.empty() || students.size() != given || students.size() != chosen.size())
        return message_error("work_invalid_selection");
    QM_TRY_ASSIGN(PrintService::Choice choice, app.printing->choose_printer(args[1]));
    if (choice.cancelled)
        return json::Value(false);
    // The worker opens its own read-only connection from the path.
    QM_TRY_ASSIGN(PrintJob job, app.printing->start_graded_print(administration, app.library->path().string(),
                                                                 std::move(students), split_white_space(args[2]),
                                                                 std::move(choice.printer)));
    app.print = std::make_unique<PrintJob>(std::move(job));
    return json::Value(true);
}

// printpoll
Result<json::Value> printpoll_action(AppState& app, Args)
{
    if (!app.print)
        return message_error("desk_no_print_job");
    Result<PrintStatus> status = print_job_status(*app.print);
    if (!status.ok()) {
        app.print.reset();
        return std::move(status).error();
    }
    if (!status->finished)
        return std::move(status->report);
    const json::Value* state = status->report.find("state");
    const bool mark = app.print->all_students && state && state->as_string() == "done";
    const std::string administration = app.print->administration_id;
    app.print.reset();
    if (mark) {
        Status marked = mark_printed(*app.library, administration);
        if (!marked.ok())
            return std::move(marked).error().context(std::string(translate("desk_print_status_failed")));
    }
    return std::move(status->report);
}

// printstop
Result<json::Value> printstop_action(AppState& app, Args)
{
    if (app.print)
        app.print->stop->store(true);
    return json::Value();
}

}  // namespace

void bind_admin_actions(HandlerTable& table)
{
    table.bind("admin", admin_action);
    table.bind("editadmin", editadmin_action);
    table.bind("deleteadmin", deleteadmin_action);
    table.bind("examfor", examfor_action);
    table.bind("pdf", pdf_action);
    table.bind("csv", csv_action);
    table.bind("printpeople", printpeople_action);
    table.bind("printclass", printclass_action);
    table.bind("printgraded", printgraded_action);
    table.bind("printpoll", printpoll_action);
    table.bind("printstop", printstop_action);
}

}  // namespace qm
