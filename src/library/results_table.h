// The results of administrations as the results view shows them, read from
// the work library on every request (nothing is cached): the table of one
// administration and the overview of all. Reads only.
#pragma once

#include <string_view>

#include "core/error.h"
#include "core/json.h"
#include "core/sqlite.h"
#include "results/results.h"

namespace qm {

// The table of one administration: its own issued model, else its test's;
// an unreadable or invalid model gives a table without questions, not an
// error. An unknown id fails with "Query returned no rows"; a failing
// grade-scale read fails the table.
Result<AdministrationResults> load_administration_results(sql::Connection& c, std::string_view administration_id);

// One row per administration, newest date first: [id, title, class name
// ("" without a class), date, pupils with a grade, pupils, mean grade or
// null, decimals of the scale]. The first administration that fails fails
// the whole list.
Result<json::Value> list_administration_results(sql::Connection& c);

}  // namespace qm
