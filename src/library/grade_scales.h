// The two grade-scale tables of the work library: the library's default
// scale (qm_default_grade_scale, one row) and each administration's own
// copy of it (qm_admin_grade_scales). Both are made on first write, never
// by the library's creation batch; reads before that give the fallbacks
// and create nothing. Reads need only SELECT and work on a read-only
// connection.
#pragma once

#include <optional>
#include <string_view>

#include "core/error.h"
#include "core/sqlite.h"
#include "results/grading.h"

namespace qm {

// The stored scale of `key_value` in `table` (keyed by `key_column`), or
// nullopt when the table or the row does not exist (nothing is created). A
// stored row that fails validation is an error, not a fallback. The table
// and column names are the program's own constants, never outside input.
Result<std::optional<GradeScale>> read_grade_scale(sql::Connection& c, std::string_view table,
                                                   std::string_view key_column, const sql::Param& key_value);

// The library's default scale, or the fallback. Reads only.
Result<GradeScale> load_default_grade_scale(sql::Connection& c);
// The administration's scale, or the administration fallback. Reads only.
Result<GradeScale> load_administration_grade_scale(sql::Connection& c, std::string_view administration_id);

// Validates, then replaces the library's default in one BEGIN IMMEDIATE
// transaction. A refused or failed save leaves the library as it was.
Status save_default_grade_scale(sql::Connection& c, const GradeScale& s);
// Validates, then replaces the administration's row in one BEGIN IMMEDIATE
// transaction; "scale.admin_missing" for an unknown administration.
Status save_administration_grade_scale(sql::Connection& c, std::string_view administration_id,
                                       const GradeScale& s);

// Stores the administration's row inside the caller's transaction, creating
// qm_admin_grade_scales when needed; "scale.admin_missing" for an unknown
// administration (checked before anything is created). Without `replace` an
// existing row makes the insert fail on the primary key.
Status write_administration_grade_scale(sql::Connection& c, std::string_view administration_id,
                                        const GradeScale& s, bool replace);

// Gives a new administration its own copy of the library's default scale.
// Runs inside the caller's open transaction and opens none of its own, so
// the caller's rollback takes the copy back too.
Status copy_default_grade_scale(sql::Connection& c, std::string_view administration_id);

}  // namespace qm
