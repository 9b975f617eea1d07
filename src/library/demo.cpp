// The demo library (see demo.h). The six questions cover every question
// kind and ask whoever fills in the sheet to exercise the reader: an answer
// left empty, a doubtful mark, a written answer and a drawing.
#include "library/demo.h"

#include <filesystem>
#include <system_error>

#include "authoring/maker.h"
#include "library/administrations.h"
#include "library/classes.h"
#include "records/draft.h"
#include "library/exams.h"
#include "library/issuing.h"
#include "library/workspace.h"
#include "core/i18n.h"

namespace qm {

namespace {

// One row of the table below, which demo_draft turns into a Q. letters and correct hold one option
// letter per character, so a question without options needs "" and not a null pointer: the loops
// there read up to the closing zero.
struct DemoQuestion {
    const char* kind;
    const char* text;
    const char* letters;
    const char* correct;
    double max_points;
    const char* model_answer;
};

constexpr DemoQuestion demo_questions[] = {
    {"single", "Kies een letter.", "ABCDEFG", "F", 1.0, ""},
    {"multiple", "Kies de twee passende letters.", "ABCDE", "AE", 1.0, ""},
    {"single", "Laat dit antwoord leeg.", "AB", "A", 1.0, ""},
    {"single", "Voorbeeld van een twijfelachtige markering.", "AB", "B", 1.0, ""},
    {"open", "Leg je werkwijze uit.", "", "", 2.0, "Twee stappen met een toelichting."},
    {"drawing", "Teken een driehoek.", "", "", 2.0, "Een gesloten driehoek met drie zijden."},
};

// Questions are numbered 1 to 6 by their place in the table. Fields not set in the loop keep the
// values of default_question.
Draft demo_draft(std::string exam_id)
{
    Draft d;
    d.title = "Fictieve werkproef";
    d.exam_id = std::move(exam_id);
    uint32_t number = 0;
    for (const DemoQuestion& dq : demo_questions) {
        Q q = default_question();
        q.number = ++number;
        q.kind = dq.kind;
        q.text = dq.text;
        // default_question brings options A and B along; left in place, they would stay on the
        // open and drawing questions, which have no letters of their own.
        q.options.clear();
        // "AB" gives two entries, "A" with "Optie A" and "B" with "Optie B".
        for (const char* l = dq.letters; *l; ++l)
            q.options[std::string(1, *l)] = std::string("Optie ") + *l;
        q.correct.clear();
        // "AE" becomes two separate one-letter strings, "A" and "E".
        for (const char* l = dq.correct; *l; ++l)
            q.correct.emplace_back(1, *l);
        q.max_points = dq.max_points;
        q.model_answer = dq.model_answer;
        q.answer_lines = 3;
        q.drawing_grid = "5mm";
        d.questions.push_back(std::move(q));
    }
    return d;
}

}  // namespace

Status create_demo_library(const fs::Path& folder)
{
    // A failed look-up counts as "nothing there"; creating the folder then
    // reports the real trouble.
    auto there = fs::exists(folder);
    if (there.ok() && *there)
        return Error(std::string(translate("demo.new_folder")));
    std::error_code ec;
    // create_directory returns false without an error code when the folder already exists, for
    // instance because it appeared after the check above. Both cases must stop here.
    if (!std::filesystem::create_directory(folder, ec)) {
        if (ec)
            return fs::os_error(ec.value());
        return Error(std::string(translate("demo.new_folder")));
    }

    // The order is fixed by the ids: students need the class, the administration needs the saved
    // test and the class, and the sheets need the administration.
    QM_TRY_ASSIGN(auto lib, create_library(folder / "Voorbeeld.db"));
    QM_TRY_ASSIGN(std::string class_id, save_class(*lib, std::nullopt, "Demoklas", "2030\u20132031"));
    QM_TRY(paste_students(*lib, class_id, "F01\tProef E\u00e9n\nF02\tProef Twee"));
    QM_TRY_ASSIGN(std::string exam_id, new_id(*lib));
    Draft draft = demo_draft(exam_id);
    QM_TRY_ASSIGN(std::string package, write_test_package(draft, "1"));
    QM_TRY(save_exam(*lib, draft, std::move(package), "1"));
    QM_TRY_ASSIGN(std::string administration_id,
                  create_administration(*lib, exam_id, class_id, "Fictieve werkproef \u2013 Demoklas", "2030-01-10"));
    return issue_sheets(*lib, administration_id, folder / "Klasbladen.pdf");
}

}  // namespace qm
