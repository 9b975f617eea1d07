// Classes and students (see classes.h). A paste is one transaction, so a
// teacher who pastes a whole class never ends up with half of it after a
// mistake on line 20.
#include "library/classes.h"

#include "core/faults.h"
#include "core/numbers.h"
#include "core/text.h"
#include "core/i18n.h"

namespace qm {

namespace {

// Turns form input and pasted text into rows of the classes and students tables. A paste runs
// through pasted_lines and split_row, then each row is checked for a taken number and inserted by
// two statements prepared once and reset after each use. A roster edit instead applies its
// removals first and its rows second. Both commit only at the end, so an error return before that
// leaves the tables as they were.
Error line_message(std::string_view key, size_t line) { return Error(translate_with(key, {format_u64(line)})); }

// The pasted text's lines: split at line feeds, a carriage return before a
// line feed dropped, no extra empty line after a final line feed.
std::vector<std::string_view> pasted_lines(std::string_view text)
{
    // The views point into the caller's text, which must outlive them. Empty lines inside the text
    // are kept so that positions still match: "1\tAnn\r\n\n2\tBob" gives "1\tAnn", "" and
    // "2\tBob".
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        size_t lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (lf != std::string_view::npos && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos)
            break;
        // After a final line feed nothing is left and the loop ends, which is why no extra line
        // appears.
        text.remove_prefix(lf + 1);
    }
    return lines;
}

// Both fields arrive trimmed. An empty number means the line had no tab or nothing before it; an
// empty name is left for paste_students to refuse.
struct PastedRow {
    std::string number;
    std::string name;
};

// Cuts at the first tab only, then joins what follows: "7\tAnn\tLee" gives number "7" and name
// "Ann Lee".
PastedRow split_row(std::string_view line)
{
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos)
        return PastedRow{"", std::string(trim(line))};
    PastedRow row;
    row.number = std::string(trim(line.substr(0, tab)));
    // Further fields (a spreadsheet's first-name and surname columns) become
    // one name, joined by single blanks.
    std::string name;
    std::string_view rest = line.substr(tab + 1);
    for (;;) {
        size_t next = rest.find('\t');
        name.append(rest.substr(0, next));
        if (next == std::string_view::npos)
            break;
        name += ' ';
        rest.remove_prefix(next + 1);
    }
    // Trimming after the join removes the blanks that empty trailing columns bring in, so
    // "7\tAnn\t" still gives "Ann".
    row.name = std::string(trim(name));
    return row;
}

}  // namespace

Result<std::string> save_class(WorkLibrary& lib, const std::optional<std::string>& class_id, std::string_view name,
                               std::string_view school_year)
{
    std::string trimmed = std::string(trim(name));
    if (trimmed.empty())
        return message_error("work_class_name");
    auto conn = lib.borrow();
    sql::Connection& c = **conn;
    std::string id;
    if (class_id) {
        id = *class_id;
    } else {
        QM_TRY_ASSIGN(id, new_id(c));
    }
    // One statement serves both new and existing classes. On a known id only name and school year
    // are overwritten, so the timestamp from the first insert stays.
    QM_TRY(c.execute("INSERT INTO classes VALUES (?1,?2,?3,CURRENT_TIMESTAMP) ON CONFLICT(class_id) DO UPDATE SET "
                     "name=excluded.name,school_year=excluded.school_year",
                     {id, trimmed, std::string(trim(school_year))}));
    return id;
}

Result<std::vector<ClassStudent>> list_class_students(WorkLibrary& lib, std::string_view class_id)
{
    auto conn = lib.borrow();
    QM_TRY_ASSIGN(sql::Statement st,
                  (*conn)->prepare("SELECT student_id,name,number,active FROM students WHERE class_id=? "
                                   "ORDER BY name,number"));
    QM_TRY(st.bind(1, std::string(class_id)));
    std::vector<ClassStudent> out;
    for (;;) {
        QM_TRY_ASSIGN(bool row, st.step());
        if (!row)
            break;
        ClassStudent s;
        QM_TRY_ASSIGN(s.student_id, st.text(0));
        QM_TRY_ASSIGN(s.name, st.text(1));
        QM_TRY_ASSIGN(s.number, st.text(2));
        QM_TRY_ASSIGN(int64_t active, st.integer(3));
        // The column is an integer; any value but 0 counts as active.
        s.active = active != 0;
        out.push_back(std::move(s));
    }
    return out;
}

Result<size_t> paste_students(WorkLibrary& lib, std::string_view class_id, std::string_view text)
{
    auto conn = lib.borrow();
    sql::Connection& c = **conn;
    QM_TRY_ASSIGN(sql::Transaction tx, sql::Transaction::begin(c));
    // EXISTS yields exactly one row holding 0 or 1, so a missing row further down is treated as an
    // error, not as a free number.
    QM_TRY_ASSIGN(sql::Statement taken,
                  c.prepare("SELECT EXISTS(SELECT 1 FROM students WHERE class_id=? AND number=?)"));
    QM_TRY_ASSIGN(sql::Statement insert,
                  c.prepare("INSERT INTO students VALUES(lower(hex(randomblob(8))),?1,?2,?3,1)"));
    size_t added = 0;
    std::vector<std::string_view> lines = pasted_lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        // Counted from 1 and including blank lines, so the number in a message is the one the user
        // sees in the pasted text.
        size_t line_no = i + 1;
        if (is_blank(lines[i]))
            continue;
        PastedRow row = split_row(lines[i]);
        // Reached by a line such as "12\t", which has a number but no name. A line of tabs alone
        // is already skipped as blank.
        if (row.name.empty())
            return line_message("work_line_missing_name", line_no);
        // Sees inactive students and the rows this paste already added.
        if (!row.number.empty()) {
            QM_TRY(taken.bind_all({std::string(class_id), row.number}));
            QM_TRY_ASSIGN(bool got, taken.step());
            if (!got)
                return Error("Query returned no rows");
            QM_TRY_ASSIGN(int64_t exists, taken.integer(0));
            // The result is read before the reset, and the reset comes before any return or new
            // binding, so the statement is ready for the next row. Rows without a number skip this
            // check, so several of them can share a class.
            QM_TRY(taken.reset());
            if (exists != 0)
                return line_message("work_duplicate_number", line_no);
        }
        QM_TRY(faults::checkpoint());
        QM_TRY(insert.bind_all({std::string(class_id), row.number, row.name}));
        QM_TRY(insert.step());
        QM_TRY(insert.reset());
        ++added;
    }
    // Text that is empty or holds only blank lines ends here instead of succeeding with 0.
    if (added == 0)
        return message_error("work_paste_students");
    QM_TRY(faults::checkpoint());
    QM_TRY(tx.commit());
    return added;
}

Status save_roster(WorkLibrary& lib, const RosterEdit& edit)
{
    const std::string name(trim(edit.name));
    if (name.empty())
        return message_error("work_class_name");
    auto conn = lib.borrow();
    sql::Connection& c = **conn;
    QM_TRY_ASSIGN(sql::Transaction tx, sql::Transaction::begin(c));
    QM_TRY(c.execute("UPDATE classes SET name=?,school_year=? WHERE class_id=?",
                     {name, std::string(trim(edit.school_year)), edit.class_id}));
    QM_TRY(faults::checkpoint());
    constexpr const char* deactivate = "UPDATE students SET active=0 WHERE student_id=? AND class_id=?";
    // Removals run before the rows, so an id that appears in both lists with a name ends up active
    // again.
    for (const std::string& id : edit.removed) {
        QM_TRY(c.execute(deactivate, {id, edit.class_id}));
        QM_TRY(faults::checkpoint());
    }
    for (const RosterRow& row : edit.rows) {
        const std::string number(trim(row.number));
        const std::string student(trim(row.name));
        // The id decides between an existing and a new student, the name between keeping and
        // dropping. Matching on class_id as well keeps an id from another class untouched. Setting
        // active=1 is what brings back a student deactivated earlier.
        if (!row.student_id.empty() && !student.empty())
            QM_TRY(c.execute("UPDATE students SET number=?,name=?,active=1 WHERE student_id=? AND class_id=?",
                             {number, student, row.student_id, edit.class_id}));
        else if (!row.student_id.empty())
            QM_TRY(c.execute(deactivate, {row.student_id, edit.class_id}));
        else if (!student.empty())
            QM_TRY(c.execute("INSERT INTO students VALUES(lower(hex(randomblob(8))),?,?,?,1)",
                             {edit.class_id, number, student}));
        else
            continue;
        QM_TRY(faults::checkpoint());
    }
    // The commit's own status is the result, so a failed commit reaches the caller.
    return tx.commit();
}

}  // namespace qm
