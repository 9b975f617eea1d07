// The three overview lists of the library view: classes, tests and
// administrations, each row a list of texts as the script shows them.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "library/workspace.h"

namespace qm {

enum class OverviewList { Classes, Exams, Administrations };

// Rows of texts, counts included (cast to text in SQL):
// - classes: id, name, school year, active students; by year descending, name;
// - exams: id, title, subject, version label, pages per student; newest first, then title;
// - administrations: id, title, the test's title (its id when the test row is
//   gone), the class's name (likewise), date, status; by date descending, then
//   newest first.
Result<std::vector<std::vector<std::string>>> list_overview(WorkLibrary& lib, OverviewList list);

}  // namespace qm
