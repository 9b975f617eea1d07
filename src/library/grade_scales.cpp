// The grade-scale tables (see grade_scales.h). Every read first asks
// whether its table exists, since only the first write creates it.
#include "library/grade_scales.h"

#include "core/i18n.h"
#include "core/numbers.h"

namespace qm {

namespace {

// SQLite can bind values but not table or column names, so these constants are joined into the
// statement text.
constexpr std::string_view default_table = "qm_default_grade_scale";
constexpr std::string_view admin_table = "qm_admin_grade_scales";
// The order is shared: read_grade_scale fetches by position 0 to 4, and both inserts list their
// values in this sequence. A change here must be made in all three and in the declarations below.
constexpr std::string_view scale_columns = "profile, worst_grade, best_grade, passing_grade, decimals";
constexpr std::string_view column_declarations =
    "profile TEXT NOT NULL, worst_grade REAL NOT NULL, best_grade REAL NOT NULL, passing_grade REAL NOT NULL, "
    "decimals INTEGER NOT NULL";

// The key may only be 1, so the table holds at most one row and INSERT OR REPLACE overwrites it.
std::string create_default_table_sql()
{
    return "CREATE TABLE IF NOT EXISTS main." + std::string(default_table) +
           "(singleton INTEGER PRIMARY KEY CHECK(singleton=1), " + std::string(column_declarations) + ")";
}

// The primary key allows one scale per administration. The cascade removes the scale along with
// its administration, so delete_exam has no statement for this table.
std::string create_admin_table_sql()
{
    return "CREATE TABLE IF NOT EXISTS main." + std::string(admin_table) +
           "(administration_id TEXT NOT NULL PRIMARY KEY REFERENCES administrations(administration_id) ON DELETE "
           "CASCADE, " +
           std::string(column_declarations) + ")";
}

// Expects a SELECT EXISTS query with one parameter. Such a query gives one row holding 0 or 1, so
// no row at all is an error and not a "no".
Result<bool> exists(sql::Connection& c, std::string_view query, const sql::Param& key)
{
    QM_TRY_ASSIGN(sql::Statement st, c.prepare(query));
    QM_TRY(st.bind(1, key));
    QM_TRY_ASSIGN(bool row, st.step());
    if (!row)
        return Error("Query returned no rows");
    QM_TRY_ASSIGN(int64_t found, st.integer(0));
    return found != 0;
}

}  // namespace

// A missing table and a missing row both give nullopt, which the two load functions replace with a
// fallback. A stored scale that is out of range or fails validation is an error instead, so
// damaged values are not hidden behind a fallback.
Result<std::optional<GradeScale>> read_grade_scale(sql::Connection& c, std::string_view table,
                                                   std::string_view key_column, const sql::Param& key_value)
{
    // Table names in SQLite ignore case, but a plain text comparison does not; NOCASE brings the
    // two in line.
    QM_TRY_ASSIGN(bool table_exists, exists(c, "SELECT EXISTS(SELECT 1 FROM main.sqlite_master WHERE name=? COLLATE NOCASE)",
                                            std::string(table)));
    if (!table_exists)
        return std::optional<GradeScale>();
    QM_TRY_ASSIGN(sql::Statement st, c.prepare("SELECT " + std::string(scale_columns) + " FROM main." +
                                               std::string(table) + " WHERE " + std::string(key_column) + "=?"));
    QM_TRY(st.bind(1, key_value));
    QM_TRY_ASSIGN(bool row, st.step());
    if (!row)
        return std::optional<GradeScale>();
    GradeScale s;
    QM_TRY_ASSIGN(s.profile, st.text(0));
    QM_TRY_ASSIGN(s.worst_grade, st.real(1));
    QM_TRY_ASSIGN(s.best_grade, st.real(2));
    QM_TRY_ASSIGN(s.passing_grade, st.real(3));
    QM_TRY_ASSIGN(int64_t decimals, st.integer(4));
    // Must precede the cast to uint8_t, which would turn 256 into 0 and -1 into 255.
    if (decimals < 0 || decimals > 255)
        return Error("Integer " + format_i64(decimals) + " out of range at index 4");
    s.decimals = static_cast<uint8_t>(decimals);
    QM_TRY(validate_grade_scale(s));
    return std::optional<GradeScale>(std::move(s));
}

Result<GradeScale> load_default_grade_scale(sql::Connection& c)
{
    QM_TRY_ASSIGN(auto stored, read_grade_scale(c, default_table, "singleton", int64_t{1}));
    return stored ? *stored : fallback_default_grade_scale();
}

// Without a scale of its own, an administration gets the administration fallback and not the
// stored default. Changing the default therefore does not change its grades.
Result<GradeScale> load_administration_grade_scale(sql::Connection& c, std::string_view administration_id)
{
    QM_TRY_ASSIGN(auto stored,
                  read_grade_scale(c, admin_table, "administration_id", std::string(administration_id)));
    return stored ? *stored : fallback_administration_grade_scale();
}

Status save_default_grade_scale(sql::Connection& c, const GradeScale& s)
{
    QM_TRY(validate_grade_scale(s));
    QM_TRY_ASSIGN(sql::Transaction tx, sql::Transaction::begin(c, true));
    // Creating the table and writing the row share one transaction, so a failed insert does not
    // leave a new empty table behind.
    QM_TRY(c.exec(create_default_table_sql()));
    QM_TRY(c.execute("INSERT OR REPLACE INTO main." + std::string(default_table) + "(singleton," +
                         std::string(scale_columns) + ") VALUES(1,?,?,?,?,?)",
                     {s.profile, s.worst_grade, s.best_grade, s.passing_grade, int64_t{s.decimals}}));
    return tx.commit();
}

Status save_administration_grade_scale(sql::Connection& c, std::string_view administration_id, const GradeScale& s)
{
    QM_TRY(validate_grade_scale(s));
    QM_TRY_ASSIGN(sql::Transaction tx, sql::Transaction::begin(c, true));
    QM_TRY(write_administration_grade_scale(c, administration_id, s, true));
    return tx.commit();
}

// Opens no transaction itself, so it can be one step in a larger one.
// save_administration_grade_scale wraps it in its own; copy_default_grade_scale leaves that to its
// caller.
Status write_administration_grade_scale(sql::Connection& c, std::string_view administration_id,
                                        const GradeScale& s, bool replace)
{
    // Checked first, so an unknown administration gets a clear message and does not cause the
    // table to be created.
    QM_TRY_ASSIGN(bool known, exists(c, "SELECT EXISTS(SELECT 1 FROM administrations WHERE administration_id=?)",
                                     std::string(administration_id)));
    if (!known)
        return message_error("scale.admin_missing");
    QM_TRY(c.exec(create_admin_table_sql()));
    // Without replace this is a plain INSERT, which fails on the primary key when the
    // administration already has a scale.
    std::string insert = "INSERT " + std::string(replace ? "OR REPLACE" : "") + " INTO main." +
                         std::string(admin_table) + "(administration_id," + std::string(scale_columns) +
                         ") VALUES(?,?,?,?,?,?)";
    QM_TRY(c.execute(insert, {std::string(administration_id), s.profile, s.worst_grade, s.best_grade,
                              s.passing_grade, int64_t{s.decimals}}));
    return ok();
}

// Stores the values the default has now, or the built-in fallback when none is saved. Later
// changes to the default do not reach this copy.
Status copy_default_grade_scale(sql::Connection& c, std::string_view administration_id)
{
    QM_TRY_ASSIGN(GradeScale s, load_default_grade_scale(c));
    return write_administration_grade_scale(c, administration_id, s, false);
}

}  // namespace qm
