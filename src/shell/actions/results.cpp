// The results subcommands of `qm`: results, gradescale, gradescales,
// savegradescale, reviewedpdf, analysis, analysisexport. They read the
// script's texts into typed values and call the grading, results and
// analysis services with the library's one connection.
#include "shell/tk_actions.h"

#include "core/i18n.h"
#include "core/numbers.h"
#include "core/text.h"
#include "library/exam_analysis.h"
#include "library/grade_scales.h"
#include "library/results_table.h"
#include "library/reviewed_pdf.h"
#include "results/grading.h"

namespace qm {

namespace {

// Without an argument the overview of every administration, with one the
// table of that administration.
Result<json::Value> results_answer(AppState& app, Args args)
{
    auto conn = app.library->borrow();
    if (args.empty())
        return list_administration_results(**conn);
    QM_TRY_ASSIGN(AdministrationResults r, load_administration_results(**conn, args[0]));
    return results_json(r);
}

Result<json::Value> grade_scale_answer(AppState& app, Args args)
{
    auto conn = app.library->borrow();
    const std::string& id = args[0];
    QM_TRY_ASSIGN(GradeScale s, id.empty() ? load_default_grade_scale(**conn)
                                           : load_administration_grade_scale(**conn, id));
    return grade_scale_json(s);
}

Result<json::Value> builtin_scales_answer(AppState&, Args)
{
    json::Value list = json::Value::array();
    for (const GradeScale& s : builtin_grade_scales())
        list.push(grade_scale_json(s));
    return list;
}

// TARGET PROFILE WORST BEST PASS DECIMALS; an empty target is the
// library's default.
Result<json::Value> save_grade_scale(AppState& app, Args args)
{
    GradeScale s;
    s.profile = args[1];
    QM_TRY_ASSIGN(s.worst_grade, parse_user_number(args[2]));
    QM_TRY_ASSIGN(s.best_grade, parse_user_number(args[3]));
    QM_TRY_ASSIGN(s.passing_grade, parse_user_number(args[4]));
    auto decimals = parse_unsigned(args[5], 255);
    if (!decimals)
        return std::move(decimals).error().context(std::string(translate("scale.precision_invalid")));
    s.decimals = static_cast<uint8_t>(*decimals);
    auto conn = app.library->borrow();
    const std::string& target = args[0];
    QM_TRY(target.empty() ? save_default_grade_scale(**conn, s) : save_administration_grade_scale(**conn, target, s));
    return json::Value();
}

// EXAM POLICY PASS N LO HI VERY WEAK MID STRONG MISSING. The kept analysis
// goes first, whatever follows: an export must never come from settings
// the teacher no longer sees.
Result<json::Value> analysis_answer(AppState& app, Args args)
{
    app.analysis.reset();
    AnalysisSettings s;
    s.missingDataPolicy = args[1];
    if (!trim(args[2]).empty()) {
        QM_TRY_ASSIGN(double pass, parse_user_number(args[2]));
        s.passingThreshold = pass;
    }
    auto n = parse_unsigned(args[3]);
    if (!n)
        return std::move(n).error().context(std::string(translate("desk_min_n_integer")));
    s.minimumN = *n;
    double* limits[] = {&s.lowP, &s.highP, &s.veryHighP, &s.lowRir, &s.mediumRir, &s.strongRir, &s.missingRate};
    for (size_t i = 0; i < std::size(limits); ++i) {
        QM_TRY_ASSIGN(*limits[i], parse_user_number(args[4 + i]));
    }
    json::Value doc;
    {
        auto conn = app.library->borrow();
        QM_TRY_ASSIGN(doc, run_exam_analysis(**conn, args[0], s));
    }
    app.analysis = doc;
    return doc;
}

// ANALYSISID TYPE PATH VISIBLE...: only the kept analysis, and only when
// the script names it.
Result<json::Value> analysis_export_answer(AppState& app, Args args)
{
    if (!app.analysis)
        return message_error("desk_recalculate");
    const json::Value* id = app.analysis->find("analysisId");
    if (!id || !id->is_string() || id->as_string() != args[0])
        return message_error("desk_analysis_stale");
    QM_TRY(export_analysis(*app.analysis, args[1], fs::Path(args[2]), args.subspan(3)));
    return json::Value();
}

// ADMINISTRATION STUDENT PATH SECTION...: the graded work of one student as
// a new PDF. A parked overlap does not block it; a running scan or print job
// does, since both render through the one PDF library.
Result<json::Value> reviewed_pdf(AppState& app, Args args)
{
    if (app.scan.receiver || app.print)
        return message_error("desk_wait_scan_print");
    const std::vector<std::string> sections(args.begin() + 3, args.end());
    QM_TRY(write_reviewed_pdf(*app.library, args[0], args[1], fs::Path(args[2]), sections));
    return json::Value();
}

}  // namespace

void bind_results_actions(HandlerTable& table)
{
    table.bind("results", results_answer);
    table.bind("gradescale", grade_scale_answer);
    table.bind("gradescales", builtin_scales_answer);
    table.bind("savegradescale", save_grade_scale);
    table.bind("reviewedpdf", reviewed_pdf);
    table.bind("analysis", analysis_answer);
    table.bind("analysisexport", analysis_export_answer);
}

}  // namespace qm
