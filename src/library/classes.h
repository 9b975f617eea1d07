// Classes and their students: storing a class, listing its roster and adding
// students from rows pasted out of a spreadsheet.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "library/workspace.h"

namespace qm {

struct ClassStudent {
    std::string student_id;
    std::string name;
    std::string number;
    bool active = true;
    bool operator==(const ClassStudent&) const = default;
};

// Stores a new class (no id: a new one is drawn) or changes the name and
// school year of an existing one; a given id that does not exist yet makes
// a class with that id. Name and year are trimmed; an empty name fails with
// "work_class_name". Returns the class id.
Result<std::string> save_class(WorkLibrary& lib, const std::optional<std::string>& class_id, std::string_view name,
                               std::string_view school_year);

// Every student of the class, active or not, by name then number (byte
// order). An unknown class gives an empty list.
Result<std::vector<ClassStudent>> list_class_students(WorkLibrary& lib, std::string_view class_id);

// Adds the students of tab-separated text (one per line: number, tab, name;
// a line without a tab is a name alone) as active students of the class.
// All lines are added or none. Returns the number added.
Result<size_t> paste_students(WorkLibrary& lib, std::string_view class_id, std::string_view text);

// The class view's edited roster, saved in one step.
struct RosterRow {
    std::string student_id;  // empty: a new student
    std::string number;
    std::string name;
};
struct RosterEdit {
    std::string class_id;
    std::string name;
    std::string school_year;
    std::vector<std::string> removed;  // ids whose students leave the class
    std::vector<RosterRow> rows;
};

// Renames the class and sets its year (both trimmed), deactivates the
// removed students, then per row: an id with a name updates (and
// reactivates) that student, an id with a blank name deactivates it, no id
// with a name adds a new active student, no id and no name is skipped.
// Number and name are trimmed; numbers are not checked for uniqueness.
// Students are never deleted, so administrations keep their snapshots.
// One transaction: any failing statement (a new student in a class that does
// not exist fails on the foreign key) leaves the library as it was. An
// unknown class with renames only changes nothing and succeeds. A blank
// class name fails with "work_class_name".
Status save_roster(WorkLibrary& lib, const RosterEdit& edit);

}  // namespace qm
