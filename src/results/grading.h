// Grade scales: the record and its validity rules, and the two library
// tables that hold the library's default scale and each administration's
// own copy of it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/sqlite.h"

namespace qm {

struct GradeScale {
    std::string profile;  // "NL", "DE", "ES", "FR", "IT", "GB-ENG" or "custom"
    double worst_grade = 0;    // the grade for zero points
    double best_grade = 0;     // the grade for full points
    double passing_grade = 0;  // inclusive
    uint8_t decimals = 0;      // 0 to 3 are valid
    bool operator==(const GradeScale&) const = default;
};

// The library's default when none is stored: the Dutch scale.
GradeScale fallback_default_grade_scale();
// An administration's scale when none is stored.
GradeScale fallback_administration_grade_scale();

// The first rule the scale breaks, as "scale.profile_invalid",
// "scale.range_invalid" or "scale.precision_invalid".
Status validate_grade_scale(const GradeScale& s);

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
