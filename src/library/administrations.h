// Administrations: one test given to one class on one date, with a frozen
// copy of the class's active students and its own copy of the default
// grade scale.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "authoring/sheets.h"
#include "core/error.h"
#include "library/workspace.h"

namespace qm {

// True when SQLite's normalised form of the date is the very same text
// ("2030-01-05"; not "2030-1-5", "2030-02-30" or "2030-01-05 ").
Result<bool> is_valid_date(sql::Connection& c, std::string_view date);

// Creates a "prepared" administration with the class's active students and
// the library's default grade scale, all in one transaction. The title is
// trimmed ("work_session_name" when empty); the date is checked as given
// ("work_valid_date"). Returns the new id.
Result<std::string> create_administration(WorkLibrary& lib, std::string_view exam_id, std::string_view class_id,
                                          std::string_view title, std::string_view date);

// Changes title and date while the administration is "prepared":
// "work_name_missing" for an empty title, "work_edit_prepared" for an
// unknown id, another status or an invalid date.
Status edit_administration(WorkLibrary& lib, std::string_view administration_id, std::string_view title,
                           std::string_view date);

// Deletes the administration with its results, scan layouts, review
// position and student snapshot (and, by cascade, its archived scan pages
// and grade scale) in one transaction. An unknown id deletes nothing.
Status delete_administration(WorkLibrary& lib, std::string_view administration_id);

// The students the administration was created with, by name, number and id
// (byte order): the participants its sheets are printed for. An unknown id
// gives an empty list.
Result<std::vector<Participant>> list_administration_students(WorkLibrary& lib, std::string_view administration_id);
Result<std::vector<Participant>> list_administration_students(sql::Connection& c,
                                                              std::string_view administration_id);

// The test of the administration, or nothing when there is no such
// administration.
Result<std::optional<std::string>> administration_exam(WorkLibrary& lib, std::string_view administration_id);

// After a class print of every student that ended "done": "prepared" and
// "exported" become "printed"; any other status stays, without error.
Status mark_printed(WorkLibrary& lib, std::string_view administration_id);

}  // namespace qm
