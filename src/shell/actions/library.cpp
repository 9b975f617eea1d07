// The library view's subcommands of `qm`: the overview lists, a class's name
// and students, the roster saved in one step, a test's use count and its
// deletion with everything that depends on it.
#include "shell/tk_actions.h"

#include "core/i18n.h"
#include "core/text.h"
#include "library/classes.h"
#include "library/exams.h"
#include "library/overview.h"

namespace qm {

namespace {

// Turns texts into a JSON array of strings in the same order; it serves both the overview rows and
// the student entries.
json::Value text_list(const std::vector<std::string>& texts)
{
    json::Value list = json::Value::array();
    for (const std::string& t : texts)
        list.push(t);
    return list;
}

// list view
Result<json::Value> list_action(AppState& app, Args args)
{
    // Has no starting value because each branch below either sets it or returns; a new branch must
    // do the same.
    OverviewList which;
    if (args[0] == "classes")
        which = OverviewList::Classes;
    else if (args[0] == "exams")
        which = OverviewList::Exams;
    else if (args[0] == "administrations")
        which = OverviewList::Administrations;
    else
        return message_error("desk_unknown_list");
    QM_TRY_ASSIGN(auto rows, list_overview(*app.library, which));
    json::Value out = json::Value::array();
    for (const auto& row : rows)
        out.push(text_list(row));
    return out;
}

// class classId name schoolYear
Result<json::Value> class_action(AppState& app, Args args)
{
    // An empty first word means no class id and is passed on as nullopt, not as an empty id. The
    // text that save_class returns is the answer to the script.
    std::optional<std::string> id;
    if (!args[0].empty())
        id = args[0];
    QM_TRY_ASSIGN(std::string saved, save_class(*app.library, id, args[1], args[2]));
    return json::Value(std::move(saved));
}

// students classId
Result<json::Value> students_action(AppState& app, Args args)
{
    QM_TRY_ASSIGN(auto students, list_class_students(*app.library, args[0]));
    json::Value out = json::Value::array();
    // Inactive students are left out here, so the script sees fewer entries than the library lists
    // when some are inactive.
    for (const ClassStudent& s : students)
        if (s.active)
            out.push(text_list({s.student_id, s.number, s.name}));
    return out;
}

// roster classId name schoolYear removedCount removedIds... (studentId number name)...
Result<json::Value> roster_action(AppState& app, Args args)
{
    // Relies on at least four words being present; the subtraction below is unsigned and would
    // wrap with fewer.
    QM_TRY_ASSIGN(uint64_t removed, parse_unsigned(args[3]));
    const size_t rest = args.size() - 4;
    // The first test guards the second, whose unsigned subtraction would wrap if more ids were
    // announced than words follow. Eleven words with a removed count of 1 leave 7, minus 1 is 6:
    // two students. A count of 2 leaves 5, which is no multiple of 3, and is refused. A blank
    // class name gets the same message.
    if (removed > rest || (rest - removed) % 3 != 0 || is_blank(args[1]))
        return message_error("desk_invalid_class");
    RosterEdit edit;
    edit.class_id = args[0];
    edit.name = args[1];
    edit.school_year = args[2];
    // From here positions count from the first removed id: first `removed` ids, then the triples.
    Args tail = args.subspan(4);
    edit.removed.assign(tail.begin(), tail.begin() + removed);
    // The check on multiples of three is what keeps tail[i + 2] inside the span.
    for (size_t i = removed; i < tail.size(); i += 3)
        edit.rows.push_back(RosterRow{tail[i], tail[i + 1], tail[i + 2]});
    QM_TRY(save_roster(*app.library, edit));
    return json::Value();
}

// usage examId
Result<json::Value> usage_action(AppState& app, Args args)
{
    QM_TRY_ASSIGN(uint64_t n, count_exam_administrations(*app.library, args[0]));
    return json::Value(n);
}

// deleteexam examId
Result<json::Value> deleteexam_action(AppState& app, Args args)
{
    QM_TRY(delete_exam(*app.library, args[0]));
    return json::Value();
}

}  // namespace

// The names are the words the script uses. The handlers read their arguments by position and leave
// it to the caller to pass enough of them.
void bind_library_actions(HandlerTable& table)
{
    table.bind("list", list_action);
    table.bind("class", class_action);
    table.bind("students", students_action);
    table.bind("roster", roster_action);
    table.bind("usage", usage_action);
    table.bind("deleteexam", deleteexam_action);
}

}  // namespace qm
