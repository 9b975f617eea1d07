// Mechanical checks of the message catalog (ui/catalog/*.txt) and of the
// interface's caption table (ui/captions.txt).
//
// The files are read from the source tree and checked row by row, so that a
// broken row is reported with its file and line instead of surfacing as an
// internal fault at the first lookup. Besides the row format the checks cover
// the keys of every piece in their order, the English texts the program's
// messages are known by, the placeholders of all six languages, Tcl `format`
// on every text the script formats, the lookup functions over every key, and
// that every key the C++ and Tcl sources look up exists.
#include "core/i18n.h"

#include <gtest/gtest.h>
#include <tcl.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Number of text columns in a table row. Together with the key this gives seven fields per line,
// and the fault message in read_sheet spells that 7 out, so it has to follow any change here. The
// expected numbers of Tcl runs and the per-language arrays are sized from this constant as well.
constexpr int language_count = 6;
// The order is that of the columns after the key, and it must equal the numeric order of
// qm::Language: the lookup tests cast a column index straight to that enum, and
// EveryKeyInEveryLanguage asserts that setting language_codes[l] gives the value l.
constexpr std::array<std::string_view, language_count> language_codes = {"en", "nl", "de", "fr", "es", "it"};
// English is the reference column for placeholders. PlaceholdersAreTheSameInAllSixLanguages starts
// its language loop at 1 and thereby relies on English standing at index 0.
constexpr int english_column = 0;
// Dutch has a constant of its own because the caption tests use the Dutch text as an identifier:
// it is the map key in DutchTextsIdentifyTheirRow and CatalogMenuCaptionsLeadBackToTheirRow.
constexpr int dutch_column = 1;

// QM_SOURCE_DIR is a macro that has to be defined as a string for this file to compile. Both the
// tables and the scanned sources are found below this folder, and reported file names are made
// relative to it.
const fs::path source_dir = QM_SOURCE_DIR;

// ---- The expected content ---------------------------------------------------------------

enum class Text {
    // Entries of this kind carry an empty English string in the expected tables. The comparison of
    // texts skips them, while their key, its position, the row format and the placeholders are
    // still checked by the other tests.
    Free,     // wording of our own choice
    // Punctuation counts too, including characters such as the one-character ellipsis and
    // typographic quotes, since the comparison is a plain string equality.
    Exact,    // the English text the message is known by, byte for byte
    // The comparison takes the text up to the first "{0}" and also demands that a "{0}" is there.
    // A row reading "GOAL{0}more words" therefore matches the expected "GOAL", while a bare "GOAL"
    // fails for want of the placeholder.
    Heading,  // a multi-line text ("{0}" is its line break) whose first line is fixed
};

// One expected catalog row. The known_keys table lists these in the order of the rows on disk, so
// adding, removing or moving a catalog row means making the same change there, and adapting the
// counts in piece_layouts and catalog_size.
struct KnownKey {
    // Counted from one, whereas piece_layouts and the loaded sheets are indexed from zero; the
    // order test compares with p + 1. Piece 5 is thus piece_layouts[4], the file 05-editor.txt.
    int piece;  // 1 to 13
    std::string_view key;
    Text kind;
    // Empty for Text::Free, the whole text for Text::Exact, and just the part before the first
    // "{0}" for Text::Heading.
    std::string_view english;
};

// What one catalog file must contain, apart from the keys themselves. The total and the split by
// prefix are stated separately, so that a row put into the wrong file shows up even when the total
// happens to be right.
struct PieceLayout {
    std::string_view file;
    // Must equal the sum of the counts in prefixes. For 05-editor.txt that is 48 + 2 + 1 + 11 + 45
    // = 107.
    int rows;
    // Expected number of keys per prefix, as cut by prefix_of. The comparison goes through a map,
    // so the order of the pairs is free, but the list must be complete: a prefix that is found in
    // the file and not named here makes the two maps differ. One prefix may occur in two files, as
    // "maker." does in pieces 5 and 11.
    std::vector<std::pair<std::string_view, int>> prefixes;
};

// The order of this table is the catalog order. catalog_sheets reads the files in this sequence,
// qm::catalog_piece(p) is compared with entry p, and KnownKey::piece is the position plus one, so
// a new file in the middle shifts all three.
const PieceLayout piece_layouts[] = {
    {"01-help.txt", 4, {{"help_", 4}}},
    {"02-grading.txt", 25, {{"grading_", 25}}},
    {"03-scale.txt", 4, {{"scale.", 4}}},
    {"04-grade.txt", 2, {{"grade_", 2}}},
    {"05-editor.txt", 107, {{"editor_", 48}, {"maker.", 2}, {"demo.", 1}, {"source_", 11}, {"library_", 45}}},
    {"06-analysis.txt", 157, {{"analysis_", 157}}},
    {"07-desk.txt", 133, {{"desk_", 80}, {"work_", 41}, {"vision_", 12}}},
    {"08-output.txt", 53, {{"output_", 53}}},
    {"09-doc.txt", 86, {{"doc_", 86}}},
    {"10-review.txt", 31, {{"review_", 31}}},
    {"11-services.txt", 89,
     {{"scan.", 22}, {"db.", 10}, {"archive.", 6}, {"maker.", 26}, {"pdf.", 8}, {"updates.", 17}}},
    {"12-startup.txt", 15, {{"startup_", 15}}},
    {"13-runtime.txt", 6, {{"runtime_", 6}}},
};

// Sum of the rows in piece_layouts: 4 + 25 + 4 + 2 + 107 + 157 + 133 + 53 + 86 + 31 + 89 + 15 + 6
// = 712. The expected key table, the rows read, the distinct keys and the embedded key list are
// each held against it.
constexpr std::size_t catalog_size = 712;
// Counts rows, not placeholders: doc_total_grade with its "{0}", "{1}" and "{2}" adds one. The
// Text::Heading rows belong to it too, since they have to contain a "{0}" as their line break.
constexpr int brace_keys = 83;   // texts the core fills ("{0}" …)
// Rows again, judged by the English text. The Tcl test multiplies this by the number of languages
// and so expects 62 × 6 = 372 format runs. Rows listed in replaced_by_core hold the same
// conversions and are included in the count.
constexpr int script_keys = 62;  // texts the script formats ("%s", "%d")

// Every catalog key in catalog order. Where the wording of a message is fixed
// (the messages the program is known by), its English text is given.
const KnownKey known_keys[] = {
    {1, "help_offline", Text::Exact, "User guide (offline)"},
    {1, "help_online", Text::Exact, "User guide on the website…"},
    {1, "help_missing", Text::Exact, "The local guide is missing. Reinstall Quiremark or choose the online guide."},
    {1, "help_open_failed", Text::Exact, "Could not open the user guide"},
    {2, "grading_default_menu", Text::Exact, "Default grading scale…"},
    {2, "grading_session_button", Text::Exact, "Change session scale…"},
    {2, "grading_title", Text::Exact, "Grading scale"},
    {2, "grading_future", Text::Exact, "Use this scale for new test sessions. Existing sessions keep their own scale."},
    {2, "grading_selected", Text::Exact, "Change the scale for this session only: %s"},
    {2, "grading_profile", Text::Exact, "Scale"},
    {2, "grading_custom", Text::Exact, "Custom"},
    {2, "grading_preset_NL", Text::Exact, "Netherlands (NL)"},
    {2, "grading_preset_DE", Text::Exact, "Germany (DE)"},
    {2, "grading_preset_ES", Text::Exact, "Spain (ES)"},
    {2, "grading_preset_FR", Text::Exact, "France (FR)"},
    {2, "grading_preset_IT", Text::Exact, "Italy (IT)"},
    {2, "grading_preset_GB-ENG", Text::Exact, "England (GB-ENG)"},
    {2, "grading_worstGrade", Text::Exact, "Grade for zero points"},
    {2, "grading_bestGrade", Text::Exact, "Grade for full points"},
    {2, "grading_passingGrade", Text::Exact, "Passing grade (inclusive)"},
    {2, "grading_decimals", Text::Exact, "Decimal places (0–3)"},
    {2, "grading_threshold", Text::Exact, "Sufficient: rounded grade %s %s"},
    {2, "grading_preview_invalid", Text::Exact, "Enter a valid scale to see example grades."},
    {2, "grading_inclusion", Text::Exact, "The average uses unrounded grades from fully graded work only. A dash means no result, not zero."},
    {2, "grading_confirm", Text::Exact, "Change the grading scale for “%s”? This may change students’ grades and pass status. Points will not change."},
    {2, "grading_grade", Text::Exact, "Grade"},
    {2, "grading_grade_range", Text::Exact, "Grade (%s–%s)"},
    {2, "grading_sufficient", Text::Exact, "Sufficient"},
    {2, "grading_insufficient", Text::Exact, "Insufficient"},
    {3, "scale.profile_invalid", Text::Exact, "Unknown grade scale profile."},
    {3, "scale.range_invalid", Text::Exact, "Grades must be finite, the endpoints must differ, and the passing grade must be within the scale."},
    {3, "scale.precision_invalid", Text::Exact, "Use at most three decimal places. The passing grade must be expressible at that precision."},
    {3, "scale.admin_missing", Text::Exact, "Test administration not found."},
    {4, "grade_output_passed", Text::Exact, "Passed"},
    {4, "grade_output_failed", Text::Exact, "Failed"},
    {5, "editor_json_type", Text::Exact, "JSON"},
    {5, "editor_pdf_type", Text::Exact, "PDF"},
    {5, "editor_grid_none", Text::Exact, "No grid"},
    {5, "editor_grid_10", Text::Exact, "10 mm squares"},
    {5, "editor_grid_5", Text::Exact, "5 mm squares"},
    {5, "editor_recover", Text::Exact, "Restore this test from the original updated database"},
    {5, "editor_database", Text::Exact, "Quiremark database"},
    {5, "editor_title", Text::Exact, "Quiremark - edit test"},
    {5, "editor_test_title", Text::Exact, "Title:"},
    {5, "editor_subject", Text::Exact, "Subject:"},
    {5, "editor_options", Text::Exact, "Options"},
    {5, "editor_correct", Text::Exact, "Correct"},
    {5, "editor_image", Text::Exact, "Image"},
    {5, "editor_add_question", Text::Exact, "Add question"},
    {5, "editor_edit_question", Text::Exact, "Edit question"},
    {5, "editor_delete_question", Text::Exact, "Delete question"},
    {5, "editor_save_key", Text::Exact, "Save answer key as PDF…"},
    {5, "editor_save_proof", Text::Exact, "Save proof (PDF)…"},
    {5, "editor_name_first", Text::Exact, "Give the test a distinctive title first."},
    {5, "editor_key_file", Text::Exact, "answer-key.pdf"},
    {5, "editor_not_saved", Text::Exact, "Test not saved"},
    {5, "editor_saved", Text::Exact, "All changes have been saved in the test library."},
    {5, "editor_unsaved_title", Text::Free, ""},
    {5, "editor_test_unsaved", Text::Free, ""},
    {5, "editor_question_unsaved", Text::Free, ""},
    {5, "editor_discard_changes", Text::Free, ""},
    {5, "editor_keep_editing", Text::Free, ""},
    {5, "editor_proof_made", Text::Exact, "Proof created: %s"},
    {5, "editor_key_made", Text::Exact, "Printable answer key created: %s"},
    {5, "editor_delete_confirm", Text::Exact, "Are you sure you want to delete question %s?"},
    {5, "editor_question_deleted", Text::Exact, "Question %s was deleted. Save the changes to make this permanent."},
    {5, "editor_question_number", Text::Exact, "Question %s"},
    {5, "editor_drawing_area", Text::Exact, "Drawing area"},
    {5, "editor_grid", Text::Exact, "Grid"},
    {5, "editor_width", Text::Exact, "Width (mm)"},
    {5, "editor_height", Text::Exact, "Height (mm)"},
    {5, "editor_optional_image", Text::Exact, "Image (optional)"},
    {5, "editor_choose", Text::Exact, "Choose…"},
    {5, "editor_answer_space", Text::Exact, "Answer space"},
    {5, "editor_answer_lines", Text::Exact, "Number of answer lines"},
    {5, "editor_answer_options", Text::Exact, "Answer options"},
    {5, "editor_model", Text::Exact, "Model answer / grading criteria"},
    {5, "editor_save_question", Text::Exact, "Save question"},
    {5, "editor_unknown_choice", Text::Exact, "Unknown choice"},
    {5, "editor_images", Text::Exact, "Images"},
    {5, "editor_all_files", Text::Exact, "All files"},
    {5, "editor_help_single", Text::Exact, "Start each option with A%sanswer text. Start continuation lines with %s. Put * before exactly one correct answer."},
    {5, "editor_help_multiple", Text::Exact, "Start each option with A%sanswer text. Start continuation lines with %s. Put * before each correct answer."},
    {5, "maker.import_title", Text::Exact, "Imported test"},
    {5, "maker.import_check", Text::Exact, "Check this conversion"},
    {5, "demo.new_folder", Text::Exact, "Choose a new folder; existing files will be kept intact"},
    {5, "source_add", Text::Exact, "Add source before question…"},
    {5, "source_edit", Text::Exact, "Edit source before question…"},
    {5, "source_title", Text::Exact, "Source before the question"},
    {5, "source_reading", Text::Exact, "Reading text"},
    {5, "source_code", Text::Exact, "Code"},
    {5, "source_mark_title", Text::Exact, "Heading"},
    {5, "source_mark_bold", Text::Exact, "Bold"},
    {5, "source_mark_italic", Text::Exact, "Italic"},
    {5, "source_apply", Text::Exact, "Apply source"},
    {5, "source_code_help", Text::Exact, "Code is printed verbatim in a fixed-width font, preserving indentation. A tab spans four columns."},
    {5, "source_text_help", Text::Exact, "Select text and choose Bold or Italic. Formatting marks are visible in the editor but not on paper. A blank line starts a new paragraph."},
    {5, "library_status_prepared", Text::Exact, "Prepared"},
    {5, "library_status_exported", Text::Exact, "Exported"},
    {5, "library_status_printed", Text::Exact, "Printed"},
    {5, "library_status_scanned", Text::Exact, "Scan imported"},
    {5, "library_status_grading", Text::Exact, "Grading in progress"},
    {5, "library_status_completed", Text::Exact, "Graded"},
    {5, "library_status_archived", Text::Exact, "Archived"},
    {5, "library_select_classes", Text::Exact, "Select a class first."},
    {5, "library_select_exams", Text::Exact, "Select a test first."},
    {5, "library_select_administrations", Text::Exact, "Select a test session first."},
    {5, "library_class_prompt", Text::Exact, "Class name:"},
    {5, "library_year_prompt", Text::Exact, "School year:"},
    {5, "library_remove", Text::Exact, "Remove"},
    {5, "library_copy_columns", Text::Exact, "First copy two columns from Excel: student number and name."},
    {5, "library_class_not_saved", Text::Exact, "Class not saved"},
    {5, "library_class_saved", Text::Exact, "The class and students have been saved."},
    {5, "library_class_unsaved", Text::Free, ""},
    {5, "library_delete_test_confirm", Text::Exact, "Are you sure you want to delete the test '%s'?"},
    {5, "library_delete_used_test", Text::Exact, "This test is used in %s session(s). Those sessions, grading progress and saved results will also be deleted."},
    {5, "library_keep_files", Text::Exact, "For safety, the files on disk will be kept."},
    {5, "library_test_deleted", Text::Exact, "The test was deleted. The files on disk were kept."},
    {5, "library_import_title", Text::Exact, "Import test from JSON"},
    {5, "library_import_failed", Text::Exact, "Conversion not imported"},
    {5, "library_import_failed_message", Text::Exact, "The conversion could not be imported."},
    {5, "library_import_warnings", Text::Exact, "Conversion imported with warnings"},
    {5, "library_check_warnings", Text::Exact, "The test was created, but please review the warnings below."},
    {5, "library_test_heading", Text::Exact, "TEST"},
    {5, "library_warnings_heading", Text::Exact, "WARNINGS"},
    {5, "library_imported", Text::Exact, "The test was imported. Review and edit it before creating a print version."},
    {5, "library_need_test_class", Text::Exact, "Create at least one test and one class first."},
    {5, "library_new_admin", Text::Exact, "New test session"},
    {5, "library_version_label", Text::Exact, "%s - version %s"},
    {5, "library_admin_name", Text::Exact, "Session name"},
    {5, "library_create_admin", Text::Exact, "Create session"},
    {5, "library_admin_created", Text::Exact, "The session was created."},
    {5, "library_admin_prompt", Text::Exact, "Session name:"},
    {5, "library_date_prompt", Text::Exact, "Date (yyyy-mm-dd):"},
    {5, "library_admin_edit_failed", Text::Exact, "Session not updated"},
    {5, "library_admin_updated", Text::Exact, "The session was updated."},
    {5, "library_admin_delete_confirm", Text::Exact, "Permanently delete ‘%s’ (%s)?"},
    {5, "library_admin_delete_warning", Text::Exact, "This also deletes the grading progress and results for this session."},
    {5, "library_admin_deleted", Text::Exact, "The session was deleted."},
    {5, "library_export_failed", Text::Exact, "Session not exported"},
    {5, "library_export_failed_message", Text::Exact, "The session could not be exported."},
    {5, "library_exported", Text::Exact, "Session exported: %s"},
    {6, "analysis_decimal", Text::Exact, "."},
    {6, "analysis_html_lang", Text::Exact, "en"},
    {6, "analysis_err_path", Text::Free, ""},
    {6, "analysis_err_extension", Text::Free, ""},
    {6, "analysis_unit", Text::Free, ""},
    {6, "analysis_status_policy", Text::Free, ""},
    {6, "analysis_scope", Text::Free, ""},
    {6, "analysis_html_version", Text::Free, ""},
    {6, "analysis_html_admins", Text::Free, ""},
    {6, "analysis_html_complete", Text::Free, ""},
    {6, "analysis_html_of", Text::Free, ""},
    {6, "analysis_html_mean", Text::Free, ""},
    {6, "analysis_html_alpha", Text::Free, ""},
    {6, "analysis_html_distribution", Text::Free, ""},
    {6, "analysis_html_items", Text::Free, ""},
    {6, "analysis_html_method", Text::Free, ""},
    {6, "analysis_html_explanation", Text::Free, ""},
    {6, "analysis_err_model", Text::Exact, "No usable question model for this test"},
    {6, "analysis_err_models_differ", Text::Exact, "Question models differ between administrations of this test. Incomparable scores were not combined."},
    {6, "analysis_err_no_results", Text::Exact, "This test has no administrations with saved results yet."},
    {6, "analysis_err_duplicate_student", Text::Exact, "Duplicate participant"},
    {6, "analysis_err_unknown_student", Text::Exact, "Result for an unknown participant"},
    {6, "analysis_err_unknown_item", Text::Exact, "Result for an unknown item"},
    {6, "analysis_err_duplicate_result", Text::Exact, "Duplicate result for item %s"},
    {6, "analysis_err_no_analysis", Text::Exact, "No analysis"},
    {6, "analysis_err_item_not_found", Text::Exact, "Item not found"},
    {6, "analysis_err_export_type", Text::Exact, "Unknown export type"},
    {6, "analysis_band_difficult", Text::Free, ""},
    {6, "analysis_band_medium", Text::Free, ""},
    {6, "analysis_band_easy", Text::Free, ""},
    {6, "analysis_band_very_easy", Text::Free, ""},
    {6, "analysis_band_negative", Text::Free, ""},
    {6, "analysis_band_weak", Text::Free, ""},
    {6, "analysis_band_modest", Text::Free, ""},
    {6, "analysis_band_fair", Text::Free, ""},
    {6, "analysis_band_strong", Text::Free, ""},
    {6, "analysis_warn_small", Text::Exact, "Few complete assessments; interpret results with caution."},
    {6, "analysis_warn_incomplete", Text::Exact, "Incomplete assessments are excluded from total scores, correlations and alpha."},
    {6, "analysis_warn_alpha", Text::Exact, "Negative alpha: review consistency and scoring."},
    {6, "analysis_warn_no_scores", Text::Exact, "No valid scores under the selected policy."},
    {6, "analysis_warn_missing", Text::Exact, "Many assessments are missing."},
    {6, "analysis_warn_constant", Text::Exact, "All valid item scores are equal."},
    {6, "analysis_warn_low_p", Text::Exact, "Low mean proportion of available points."},
    {6, "analysis_warn_high_p", Text::Exact, "Very high mean proportion of available points."},
    {6, "analysis_warn_negative_rir", Text::Exact, "Negative item-rest correlation: review the key, scoring and wording."},
    {6, "analysis_warn_low_rir", Text::Exact, "Low item-rest correlation; review the item in context."},
    {6, "analysis_warn_unused", Text::Exact, "Distractor %s was not selected."},
    {6, "analysis_warn_key", Text::Exact, "Those who chose %s scored higher on average on the remaining items than those who chose the keyed answer. Review the item."},
    {6, "analysis_title", Text::Exact, "Test analysis"},
    {6, "analysis_exam", Text::Exact, "Test"},
    {6, "analysis_recalculate", Text::Exact, "Recalculate"},
    {6, "analysis_tab_dash", Text::Exact, "Overview"},
    {6, "analysis_tab_list", Text::Exact, "Item analysis"},
    {6, "analysis_tab_settings", Text::Exact, "Settings and guidance"},
    {6, "analysis_chart_table", Text::Exact, "Charts as a table"},
    {6, "analysis_flagged_items", Text::Exact, "Items with flags"},
    {6, "analysis_search", Text::Exact, "Search"},
    {6, "analysis_choice_all", Text::Exact, "All"},
    {6, "analysis_choice_flagged", Text::Exact, "Flagged"},
    {6, "analysis_choice_no_rir", Text::Exact, "Without Rir"},
    {6, "analysis_type_single", Text::Exact, "Single choice"},
    {6, "analysis_type_multiple", Text::Exact, "Multiple response"},
    {6, "analysis_type_open", Text::Exact, "Open-ended"},
    {6, "analysis_type_drawing", Text::Exact, "Drawing"},
    {6, "analysis_col_position", Text::Exact, "Item"},
    {6, "analysis_col_label", Text::Exact, "Question text"},
    {6, "analysis_col_topic", Text::Exact, "Topic"},
    {6, "analysis_col_type", Text::Exact, "Type"},
    {6, "analysis_col_maxScore", Text::Exact, "Max."},
    {6, "analysis_col_nUsed", Text::Exact, "N"},
    {6, "analysis_col_pValue", Text::Exact, "p"},
    {6, "analysis_col_rit", Text::Exact, "Rit"},
    {6, "analysis_col_rir", Text::Exact, "Rir"},
    {6, "analysis_col_flags", Text::Exact, "Flags"},
    {6, "analysis_details", Text::Exact, "Item details"},
    {6, "analysis_prev", Text::Exact, "Previous"},
    {6, "analysis_next", Text::Exact, "Next"},
    {6, "analysis_setting_policy", Text::Exact, "Use item scores from"},
    {6, "analysis_choice_complete_cases", Text::Exact, "Complete attempts"},
    {6, "analysis_choice_available_cases", Text::Exact, "All valid item scores"},
    {6, "analysis_setting_pass", Text::Exact, "Passing score in points (blank = none)"},
    {6, "analysis_setting_n", Text::Exact, "Warn below N complete attempts"},
    {6, "analysis_setting_lo", Text::Exact, "p: difficult / moderate cutoff"},
    {6, "analysis_setting_hi", Text::Exact, "p: moderate / easy cutoff"},
    {6, "analysis_setting_very", Text::Exact, "p: easy / very easy cutoff"},
    {6, "analysis_setting_weak", Text::Exact, "Rir: weak / modest cutoff"},
    {6, "analysis_setting_mid", Text::Exact, "Rir: modest / fair cutoff"},
    {6, "analysis_setting_strong", Text::Exact, "Rir: fair / strong cutoff"},
    {6, "analysis_setting_missing", Text::Exact, "Warn at or above this fraction of missing scores"},
    {6, "analysis_apply", Text::Exact, "Apply to this test"},
    {6, "analysis_help", Text::Free, ""},
    {6, "analysis_export_csv", Text::Exact, "Selected items as CSV…"},
    {6, "analysis_export_json", Text::Exact, "Full JSON…"},
    {6, "analysis_export_html", Text::Exact, "Printable report…"},
    {6, "analysis_exam_version", Text::Exact, "%s · version %s"},
    {6, "analysis_empty", Text::Exact, "No tests available."},
    {6, "analysis_unavailable", Text::Exact, "Analysis unavailable."},
    {6, "analysis_summary_population", Text::Exact, "Administrations combined: %s · students: %s · attempts: %s · complete: %s · excluded: %s · items: %s · maximum: %s points"},
    {6, "analysis_summary_scores", Text::Exact, "Mean %s (%s%%) · median %s · SD %s · range %s – %s"},
    {6, "analysis_summary_alpha", Text::Exact, "Cronbach’s alpha %s %s · standard error of measurement %s"},
    {6, "analysis_summary_pass", Text::Exact, "passed %s / %s at ≥ %s points"},
    {6, "analysis_summary_flags", Text::Exact, "Items with flags: %s."},
    {6, "analysis_topic_stats", Text::Exact, "%s: %s%% · %s items (complete attempts)"},
    {6, "analysis_attempt_info", Text::Exact, "Each attempt counts once, including retakes."},
    {6, "analysis_chart_scores", Text::Exact, "Score distribution · complete attempts"},
    {6, "analysis_chart_p", Text::Exact, "p distribution · items with a valid p"},
    {6, "analysis_bin_rule", Text::Exact, "The lower bound is included; only the last bar includes its upper bound."},
    {6, "analysis_chart_columns", Text::Exact, "Item · p · Rir"},
    {6, "analysis_chart_data", Text::Exact, "Data behind the charts"},
    {6, "analysis_pages", Text::Exact, "Items: %s · %s/%s"},
    {6, "analysis_detail_max", Text::Exact, "%s · maximum %s points"},
    {6, "analysis_detail_counts", Text::Exact, "Valid scores: %s · missing: %s · used for p: %s · for correlations: %s"},
    {6, "analysis_detail_mean", Text::Exact, "Mean %s · SD %s"},
    {6, "analysis_detail_p", Text::Exact, "p = mean / maximum: %s %s %s"},
    {6, "analysis_detail_rit", Text::Exact, "Rit (with total): %s %s"},
    {6, "analysis_detail_rir", Text::Exact, "Rir (with rest score): %s %s %s"},
    {6, "analysis_model", Text::Exact, "Model answer: %s"},
    {6, "analysis_answer_key", Text::Exact, "Answer key: %s"},
    {6, "analysis_detail_distribution", Text::Exact, "Score distribution (points → count)"},
    {6, "analysis_options", Text::Exact, "Options (% of valid responses)"},
    {6, "analysis_key", Text::Exact, "key"},
    {6, "analysis_rest_mean", Text::Exact, "mean rest score %s (N=%s)"},
    {6, "analysis_choices_missing", Text::Exact, "No selection: %s · invalid selection: %s"},
    {6, "analysis_choices_multiple", Text::Exact, "Multiple selections are allowed: percentages may sum to more than 100%."},
    {6, "analysis_detail_caution", Text::Exact, "Interpret flags in the context of the item. The analysis does not change scores or answer keys."},
    {6, "analysis_detail_title", Text::Exact, "Item %s · %s"},
    {6, "analysis_filename", Text::Exact, "test-analysis"},
    {6, "analysis_save_csv", Text::Exact, "Export selected items"},
    {6, "analysis_save_json", Text::Exact, "Export full analysis"},
    {6, "analysis_save_html", Text::Exact, "Save printable HTML report"},
    {6, "analysis_export_failed", Text::Exact, "Export failed"},
    {6, "analysis_export_saved", Text::Exact, "Export saved."},
    {6, "analysis_plot_total", Text::Exact, "Total scores (complete)"},
    {6, "analysis_plot_p", Text::Exact, "p values (items)"},
    {6, "analysis_plot_scatter", Text::Exact, "p (0–1) × Rir (−1–1)"},
    {6, "analysis_bar_hover", Text::Exact, "%s: %s – %s · count %s"},
    {6, "analysis_point_hover", Text::Exact, "Item %s · p %s · Rir %s"},
    {6, "analysis_plot_tip", Text::Exact, "Hover over a bar for the count, or click an item point for details."},
    {6, "analysis_reason_INSUFFICIENT_N", Text::Exact, "Too few complete assessments"},
    {6, "analysis_reason_INSUFFICIENT_ITEMS", Text::Exact, "Fewer than two items"},
    {6, "analysis_reason_CONSTANT_ITEM_SCORE", Text::Exact, "No variation in item score"},
    {6, "analysis_reason_ZERO_TOTAL_VARIANCE", Text::Exact, "No variation in total score"},
    {6, "analysis_reason_ZERO_REST_VARIANCE", Text::Exact, "No variation in rest score"},
    {6, "analysis_reason_NO_VALID_RESPONSES", Text::Exact, "No valid scores in this population"},
    {6, "analysis_err_number", Text::Free, ""},
    {6, "analysis_err_finite", Text::Free, ""},
    {6, "analysis_err_integer", Text::Free, ""},
    {6, "analysis_err_policy", Text::Exact, "Invalid policy, minimum N or passing score (in points)"},
    {6, "analysis_err_limits", Text::Exact, "Check the order of the flag thresholds (0–1)"},
    {6, "analysis_err_no_items", Text::Exact, "No items in the assessment model"},
    {6, "analysis_err_invalid_number", Text::Exact, "Duplicate or invalid item number"},
    {6, "analysis_err_input", Text::Exact, "Incomplete input format"},
    {6, "analysis_err_recalculate", Text::Free, ""},
    {6, "analysis_err_stale", Text::Free, ""},
    {6, "analysis_err_max", Text::Exact, "Item %d has no positive maximum score"},
    {6, "analysis_err_option", Text::Exact, "Duplicate option for item %d"},
    {6, "analysis_err_score", Text::Exact, "Score out of range for item %d"},
    {7, "desk_prompt_title", Text::Heading, "QUIREMARK CONVERSION INSTRUCTIONS FOR AN LLM"},
    {7, "desk_prompt_goal", Text::Heading, "GOAL"},
    {7, "desk_prompt_privacy", Text::Heading, "PRIVACY"},
    {7, "desk_prompt_rules", Text::Heading, "GENERAL RULES"},
    {7, "desk_prompt_types", Text::Heading, "QUESTION TYPES"},
    {7, "desk_prompt_missing", Text::Heading, "MISSING INFORMATION"},
    {7, "desk_prompt_answers", Text::Heading, "CORRECT ANSWERS"},
    {7, "desk_prompt_rubric", Text::Heading, "GRADING CRITERIA"},
    {7, "desk_prompt_assets", Text::Heading, "IMAGES"},
    {7, "desk_prompt_schema", Text::Exact, "OUTPUT SCHEMA"},
    {7, "desk_prompt_image", Text::Exact, "image.png"},
    {7, "desk_prompt_warning", Text::Exact, "The correct answer could not be determined unambiguously from the source."},
    {7, "desk_prompt_validation", Text::Heading, "VALIDATE BEFORE RESPONDING"},
    {7, "desk_prompt_source", Text::Heading, "SOURCE MATERIAL"},
    {7, "desk_valid_number", Text::Exact, "Enter a valid number."},
    {7, "desk_finite_number", Text::Exact, "Enter a finite number."},
    {7, "desk_reason_unfinished", Text::Exact, "Previous review not yet finished"},
    {7, "desk_reason_manual", Text::Exact, "Open-ended or drawing question: grade manually"},
    {7, "desk_reason_disagreement", Text::Exact, "Fixed recognition and the vision model disagree"},
    {7, "desk_reason_positions", Text::Exact, "Could not locate the answer boxes"},
    {7, "desk_reason_empty", Text::Exact, "No choice detected"},
    {7, "desk_reason_multiple", Text::Exact, "Multiple choices on a single-choice question"},
    {7, "desk_reason_threshold", Text::Exact, "At least one answer box is close to the recognition threshold"},
    {7, "desk_reason_no_key", Text::Exact, "No answer key for automatic scoring"},
    {7, "desk_reason_pending", Text::Exact, "Still to be graded"},
    {7, "desk_editor_closed", Text::Exact, "The test editor is closed"},
    {7, "desk_no_question_selected", Text::Exact, "No question selected"},
    {7, "desk_status_prepared", Text::Free, ""},
    {7, "desk_status_exported", Text::Free, ""},
    {7, "desk_status_printed", Text::Free, ""},
    {7, "desk_status_scanned", Text::Free, ""},
    {7, "desk_status_grading", Text::Free, ""},
    {7, "desk_status_completed", Text::Free, ""},
    {7, "desk_status_archived", Text::Free, ""},
    {7, "desk_unknown_list", Text::Exact, "Unknown view"},
    {7, "desk_min_n_integer", Text::Exact, "Enter a whole number for minimum N"},
    {7, "desk_recalculate", Text::Exact, "Recalculate the analysis first"},
    {7, "desk_analysis_stale", Text::Exact, "This analysis is out of date"},
    {7, "desk_invalid_class", Text::Exact, "Invalid class data"},
    {7, "desk_wait_job", Text::Exact, "Wait for the current job to finish"},
    {7, "desk_no_print_job", Text::Exact, "No print job"},
    {7, "desk_print_status_failed", Text::Exact, "Print jobs were sent, but the session status was not updated. Do not print again."},
    {7, "desk_question_not_found", Text::Exact, "Question not found"},
    {7, "desk_exam_missing", Text::Exact, "Test missing"},
    {7, "desk_invalid_source", Text::Exact, "Invalid source data"},
    {7, "desk_option_syntax", Text::Exact, "Use LETTER{0}text"},
    {7, "desk_invalid_letter", Text::Exact, "Invalid letter"},
    {7, "desk_two_options", Text::Exact, "Add at least two answer options."},
    {7, "desk_mark_correct", Text::Exact, "Mark the correct answer with an asterisk (*)."},
    {7, "desk_unknown_export", Text::Exact, "Unknown export"},
    {7, "desk_exam_id_mismatch", Text::Exact, "Test ID does not match"},
    {7, "desk_samples_total", Text::Exact, "Total samples: {0}"},
    {7, "desk_samples_round", Text::Exact, "Round choices: {0}"},
    {7, "desk_samples_square", Text::Exact, "Square choices: {0}"},
    {7, "desk_samples_none", Text::Exact, "No choice: {0}"},
    {7, "desk_samples_one", Text::Exact, "One choice: {0}"},
    {7, "desk_samples_multiple", Text::Exact, "Multiple choices: {0}"},
    {7, "desk_local_folder", Text::Exact, "Local folder:"},
    {7, "desk_model_active", Text::Exact, "Vision model is active."},
    {7, "desk_model_rows", Text::Exact, "Answer rows: {0}"},
    {7, "desk_model_validation", Text::Exact, "Validation rows: {0}"},
    {7, "desk_model_accuracy", Text::Exact, "Accuracy: {0}"},
    {7, "desk_model_file", Text::Exact, "Model file:"},
    {7, "desk_no_model", Text::Exact, "No local vision model is installed."},
    {7, "desk_analysis_or_print_busy", Text::Exact, "An analysis or print job is still running"},
    {7, "desk_scan_open_failed", Text::Exact, "Could not open the scanned PDF"},
    {7, "desk_no_session_code", Text::Exact, "No readable session code on the first page"},
    {7, "desk_wait_scan_print", Text::Exact, "Wait for scanning or printing to finish"},
    {7, "desk_scan_progress", Text::Exact, "{0} of {1} students scanned · {2} answers pending (including missing scans)."},
    {7, "desk_no_analysis", Text::Exact, "No analysis in progress"},
    {7, "desk_analysis_interrupted", Text::Exact, "Analysis interrupted"},
    {7, "desk_no_pending_scan", Text::Exact, "No pending scan"},
    {7, "desk_review_this", Text::Exact, "This answer: {0}."},
    {7, "desk_review_not_needed", Text::Exact, "no further review needed"},
    {7, "desk_filter_off", Text::Exact, "The filter is off: you are browsing all answers."},
    {7, "desk_review_remaining", Text::Exact, "Still to grade in this scan: {0} of {1} answers."},
    {7, "desk_agree", Text::Exact, "match"},
    {7, "desk_differ", Text::Exact, "mismatch"},
    {7, "desk_no_question", Text::Exact, "No question"},
    {7, "desk_unknown_command", Text::Exact, "Unknown Quiremark command"},
    {7, "work_integrity", Text::Exact, "Integrity check failed"},
    {7, "work_full_path", Text::Exact, "Choose a full file path"},
    {7, "work_extension", Text::Exact, "A working library must have the .db extension (formerly .qmwerk)"},
    {7, "work_two_libraries", Text::Exact, "Both {0} and {1} exist. Nothing was changed. Use --bibliotheek to select the intended library."},
    {7, "work_close_before_rename", Text::Exact, "Close the library properly first. The file has not been renamed."},
    {7, "work_rename_failed", Text::Exact, "Could not rename the file to .db. Close other instances of Quiremark and try again"},
    {7, "work_library_open", Text::Free, ""},
    {7, "work_separate_copy", Text::Exact, "Not a Quiremark working library. Create a separate working copy of the database."},
    {7, "work_new_filename", Text::Exact, "Choose a new file name; existing files are never overwritten"},
    {7, "work_update_copy", Text::Exact, "First update a copy of the older library with Zandor-Quiremark"},
    {7, "work_new_copy", Text::Exact, "Not a Quiremark working library. Create a new working copy of the database."},
    {7, "work_class_name", Text::Exact, "Enter a class name"},
    {7, "work_student_name", Text::Free, ""},
    {7, "work_session_name", Text::Exact, "Enter the session name"},
    {7, "work_valid_date", Text::Exact, "Enter a valid date (YYYY-MM-DD)"},
    {7, "work_no_active_students", Text::Exact, "The class has no active students"},
    {7, "work_exam_in_use", Text::Exact, "This test is already linked to a session. Choose “Save as new test”."},
    {7, "work_no_package", Text::Exact, "No editable test package in this library"},
    {7, "work_line_missing_name", Text::Exact, "Line {0} is missing a name"},
    {7, "work_duplicate_number", Text::Exact, "The student number on line {0} is already in the class"},
    {7, "work_paste_students", Text::Exact, "Paste the student data first"},
    {7, "work_name_missing", Text::Exact, "Name missing"},
    {7, "work_edit_prepared", Text::Exact, "Only a prepared session with a valid date can be changed"},
    {7, "work_delete_sessions_first", Text::Free, ""},
    {7, "work_select_students", Text::Exact, "Select at least one student"},
    {7, "work_invalid_session_selection", Text::Exact, "Invalid or duplicate student selection for this session"},
    {7, "work_layout_already_issued", Text::Exact, "A different sheet layout has already been issued for this session. Create a new session to keep the previously distributed sheets valid."},
    {7, "work_results_changed", Text::Exact, "The results have changed. Reopen the scan; nothing was replaced."},
    {7, "work_invalid_selection", Text::Exact, "Invalid student selection"},
    {7, "work_points_range", Text::Exact, "Points must be between 0 and {0}"},
    {7, "work_enter_points", Text::Exact, "Enter the points before confirming the grade"},
    {7, "work_invalid_choice", Text::Exact, "Invalid choice"},
    {7, "work_result_replaced", Text::Exact, "The result was not found or has been replaced by another scan. Reopen the current scan."},
    {7, "work_sample_id", Text::Exact, "Invalid sample ID"},
    {7, "work_no_samples", Text::Exact, "No training samples"},
    {7, "work_no_results", Text::Exact, "There are no results for this session yet"},
    {7, "work_csv_number", Text::Exact, "student_number"},
    {7, "work_csv_name", Text::Exact, "name"},
    {7, "work_csv_question", Text::Exact, "question_{0}"},
    {7, "work_csv_total", Text::Exact, "total"},
    {7, "work_choose_extension", Text::Exact, "Choose a .{0} file"},
    {7, "vision_missing_field", Text::Exact, "Model field {0} is missing"},
    {7, "vision_missing_vector", Text::Exact, "Missing model vector"},
    {7, "vision_invalid_weights", Text::Exact, "Invalid weights"},
    {7, "vision_unsupported_model", Text::Exact, "Not a supported Quiremark row model"},
    {7, "vision_expected_model", Text::Exact, "Expected a binary linear OpenCV model with 1980 features"},
    {7, "vision_missing_classes", Text::Exact, "Missing model classes"},
    {7, "vision_unknown_classes", Text::Exact, "Unknown model classes"},
    {7, "vision_missing_support_vector", Text::Exact, "Missing support vector"},
    {7, "vision_missing_function", Text::Exact, "Missing decision function"},
    {7, "vision_missing_alpha", Text::Exact, "Missing alpha"},
    {7, "vision_missing_index", Text::Exact, "Missing index"},
    {7, "vision_invalid_function", Text::Exact, "Invalid decision function"},
    {8, "output_print_title", Text::Exact, "Print by student"},
    {8, "output_print_count", Text::Exact, "%s of %s selected"},
    {8, "output_print_select", Text::Exact, "Select students for “%s”"},
    {8, "output_print_tip", Text::Exact, "Next, choose the printer and optionally enable two-sided printing and stapling. Use A4 portrait, one page per sheet and one copy."},
    {8, "output_wait_job", Text::Exact, "Wait for the current job to finish."},
    {8, "output_print_failed", Text::Exact, "Printing did not start"},
    {8, "output_print_preparing", Text::Exact, "Preparing print queue…"},
    {8, "output_print_stop", Text::Exact, "Stop after current student"},
    {8, "output_print_stopping", Text::Exact, "Stop requested…"},
    {8, "output_print_interrupted", Text::Exact, "Printing interrupted"},
    {8, "output_print_progress", Text::Exact, "%s of %s jobs sent. Now processing: %s"},
    {8, "output_print_sent", Text::Exact, "%s of %s student print jobs sent to the print queue."},
    {8, "output_print_stopped", Text::Exact, "Stopped on request; check the print queue before printing again."},
    {8, "output_scan_duplicates", Text::Exact, "Multiple scans of the same test sheet"},
    {8, "output_scan_select", Text::Exact, "Select the students whose overlapping results you want to replace."},
    {8, "output_scan_apply", Text::Exact, "Apply choices"},
    {8, "output_scan_cancel", Text::Exact, "Cancel import"},
    {8, "output_scan_confirm", Text::Exact, "Confirm replacement"},
    {8, "output_scan_replace", Text::Exact, "Replace overlapping results?"},
    {8, "output_scan_loss", Text::Exact, "Previous corrections and comments on those sheets will be lost."},
    {8, "output_update_title", Text::Exact, "Update Quiremark"},
    {8, "output_update_available", Text::Exact, "An update is available"},
    {8, "output_current_version", Text::Exact, "Current version"},
    {8, "output_new_version", Text::Exact, "New version"},
    {8, "output_release_notes", Text::Exact, "What’s new in this version"},
    {8, "output_no_notes", Text::Exact, "No release notes available."},
    {8, "output_update_tip", Text::Exact, "Only the installer will be downloaded. Quiremark will stay open. Install the update when you have finished working."},
    {8, "output_download", Text::Exact, "Download update…"},
    {8, "output_later", Text::Exact, "Later"},
    {8, "output_update_check", Text::Exact, "Update check"},
    {8, "output_update_failed", Text::Exact, "The update check or download failed. You can keep working."},
    {8, "output_up_to_date", Text::Exact, "You’re using the latest version."},
    {8, "output_version_detail", Text::Exact, "Current version: Quiremark %s."},
    {8, "output_help_update", Text::Exact, "Help (update available)"},
    {8, "output_installer_folder", Text::Exact, "Choose a folder for the verified installer"},
    {8, "output_download_failed", Text::Exact, "Download did not start"},
    {8, "output_downloaded", Text::Exact, "The update has been downloaded but not installed yet."},
    {8, "output_install_tip", Text::Exact, "Save your work and close Quiremark. Then double-click the verified installer:"},
    {8, "output_print_class", Text::Exact, "Print class work"},
    {8, "output_graded_tip", Text::Exact, "An ⓘ beside a question points to additional information after the test. Long correct answers are shown there in full. Without scanned sheets, all selected information appears in the summary."},
    {8, "output_graded_filename", Text::Exact, "%s - %s - graded.pdf"},
    {8, "output_save_graded", Text::Exact, "Save graded work as PDF"},
    {8, "output_pdf_failed", Text::Exact, "PDF not saved"},
    {8, "output_graded_saved", Text::Exact, "Graded work for %s saved: %s"},
    {8, "output_save_csv", Text::Exact, "Save results as CSV"},
    {8, "output_csv_filename", Text::Exact, "%s-results.csv"},
    {8, "output_results_failed", Text::Exact, "Results not saved"},
    {8, "output_results_saved", Text::Exact, "Results for “%s” saved: %s"},
    {8, "output_no_sessions", Text::Exact, "There are no test sessions yet."},
    {8, "output_question_col", Text::Exact, "Q. %s (/%s)"},
    {8, "output_grade_help", Text::Free, ""},
    {8, "output_no_model", Text::Exact, "No usable question model for this session. Grades cannot be calculated yet."},
    {8, "output_zero_max", Text::Exact, "The maximum possible score is zero. A grade cannot be calculated."},
    {9, "doc_missing_glyph", Text::Exact, "The font does not support ‘{0}’"},
    {9, "doc_header_too_long", Text::Exact, "The student details are too long for the header"},
    {9, "doc_name", Text::Exact, "Name"},
    {9, "doc_number", Text::Exact, "Number"},
    {9, "doc_class", Text::Exact, "Class"},
    {9, "doc_date", Text::Exact, "Date"},
    {9, "doc_name_field", Text::Exact, "Name: {0}"},
    {9, "doc_number_field", Text::Exact, "Number: {0}"},
    {9, "doc_class_field", Text::Exact, "Class: {0}"},
    {9, "doc_date_field", Text::Exact, "Date: {0}"},
    {9, "doc_score", Text::Exact, "({0} pts)"},
    {9, "doc_multiple", Text::Exact, "Multiple answers possible"},
    {9, "doc_no_windir", Text::Exact, "System font folder not found"},
    {9, "doc_install_arial", Text::Exact, "Install the Arial font"},
    {9, "doc_invalid_arial", Text::Exact, "Invalid Arial font"},
    {9, "doc_key_question", Text::Exact, "Question {0} · up to {1} points"},
    {9, "doc_model_answer", Text::Exact, "Model answer: {0}"},
    {9, "doc_not_yet_set", Text::Exact, "not yet set"},
    {9, "doc_key_title", Text::Exact, "Printed answer key"},
    {9, "doc_key_footer", Text::Exact, "Test {0} · page {1} of {2}"},
    {9, "doc_no_participants", Text::Exact, "No participants"},
    {9, "doc_question_too_large", Text::Exact, "Question {0} does not fit on one page"},
    {9, "doc_long_title", Text::Exact, "The test title is too long for the sheet"},
    {9, "doc_fill_instruction", Text::Exact, "Fill in the circle or box of your choice completely."},
    {9, "doc_page_of", Text::Exact, "Page {0} of {1}"},
    {9, "doc_missing_source_font", Text::Exact, "Source material font {0} is missing"},
    {9, "doc_invalid_source_font", Text::Exact, "Invalid source material font"},
    {9, "doc_source_heading", Text::Exact, "Source for question {0}"},
    {9, "doc_source_continued", Text::Exact, "Source for question {0} (continued)"},
    {9, "doc_no_scans", Text::Exact, "No scanned sheets available. Import the scan again under Grading or deselect “Completed test sheets”."},
    {9, "doc_invalid_sheet_link", Text::Exact, "Invalid sheet link"},
    {9, "doc_missing_sheets", Text::Exact, "Test sheet {0} is missing for this student. Import the missing scan or deselect “Completed test sheets”."},
    {9, "doc_scan_missing", Text::Exact, "A linked scan is missing. Restore the archived copy or import the original scan again."},
    {9, "doc_archive_corrupt", Text::Exact, "An archived copy is damaged. No PDF was saved."},
    {9, "doc_invalid_source_page", Text::Exact, "Invalid source page"},
    {9, "doc_unreadable_pupil_code", Text::Exact, "Cannot read the student code on the test sheet"},
    {9, "doc_wrong_sheet", Text::Exact, "Test sheet does not match the selected student or test session; no PDF was saved"},
    {9, "doc_decimal_separator", Text::Exact, "."},
    {9, "doc_choose_section", Text::Exact, "Choose at least one valid section"},
    {9, "doc_choose_pdf", Text::Exact, "Choose a PDF file"},
    {9, "doc_file_exists", Text::Exact, "This file already exists. Choose a new file name."},
    {9, "doc_choose_pupil", Text::Exact, "Choose a student from this test session"},
    {9, "doc_not_issued", Text::Exact, "No test sheet has been issued for this session yet"},
    {9, "doc_no_model", Text::Exact, "No issued test model"},
    {9, "doc_answer", Text::Exact, "Answer (after correction): {0}"},
    {9, "doc_answer_pending", Text::Exact, "Answer (after correction): {0} · awaiting review"},
    {9, "doc_no_result", Text::Exact, "no result"},
    {9, "doc_no_choice", Text::Exact, "no option selected"},
    {9, "doc_points", Text::Exact, "Points: {0} / {1}"},
    {9, "doc_ungraded", Text::Exact, "not yet graded"},
    {9, "doc_note", Text::Exact, "Note: {0}"},
    {9, "doc_draft_note", Text::Exact, "Note (draft): {0}"},
    {9, "doc_not_set", Text::Exact, "not set"},
    {9, "doc_question_ambiguous", Text::Exact, "Cannot locate question {0} unambiguously in the scan"},
    {9, "doc_overlay_score", Text::Exact, "{0} / {1} pts"},
    {9, "doc_correct", Text::Exact, "Correct: {0}"},
    {9, "doc_see_appendix", Text::Exact, "see appendix"},
    {9, "doc_question", Text::Exact, "Question {0}"},
    {9, "doc_total_grade", Text::Exact, "Total: {0} / {1} points   ·   Grade: {2}"},
    {9, "doc_no_grade", Text::Exact, "Total and grade: not yet available"},
    {9, "doc_invalid_font", Text::Exact, "Invalid font"},
    {9, "doc_marker_missing", Text::Exact, "Question code {0} could not be reliably located on sheet {1}. No overlay was added; check the scan or export without test sheets."},
    {9, "doc_marker_offset", Text::Exact, "Question code {0} is too far from its printed position"},
    {9, "doc_overlay_space", Text::Exact, "Not enough room for the annotation beside question {0}"},
    {9, "doc_question_short", Text::Exact, "Q. {0}"},
    {9, "doc_no_section_data", Text::Exact, "No data for the selected sections."},
    {9, "doc_reviewed", Text::Exact, "Graded work"},
    {9, "doc_review_footer", Text::Exact, "Assessment · page {0}"},
    {9, "doc_choose_folder", Text::Exact, "Choose a destination folder"},
    {9, "doc_printer_dialog", Text::Exact, "Printer selection failed (system code {0}); check that a printer is installed"},
    {9, "doc_no_printer_context", Text::Exact, "No printer context available"},
    {9, "doc_invalid_resolution", Text::Exact, "Printer did not report a valid resolution"},
    {9, "doc_choose_a4", Text::Exact, "Select A4 portrait, one page per sheet, in the printer settings"},
    {9, "doc_printer_margin", Text::Exact, "These printer settings cut off the alignment marks (margin over 7 mm)"},
    {9, "doc_job_start_failed", Text::Exact, "Could not start print job: {0}"},
    {9, "doc_page_start_failed", Text::Exact, "Could not start printing the page"},
    {9, "doc_page_not_sent", Text::Exact, "Page was not sent to the print queue"},
    {9, "doc_job_not_acknowledged", Text::Exact, "The system did not confirm the print job"},
    {9, "doc_wrong_page_count", Text::Exact, "Page count mismatch; nothing was printed"},
    {9, "doc_job_unconfirmed", Text::Exact, "Job for {0} was not confirmed. {1} of {2} jobs were sent earlier. Check the print queue before printing again."},
    {9, "doc_no_virtual_printer", Text::Free, ""},
    {9, "doc_preparing_job", Text::Exact, "Preparing {0}/{1}: {2}"},
    {9, "doc_preparation_failed", Text::Exact, "{0}: preparation failed; nothing was printed"},
    {9, "doc_empty_document", Text::Exact, "Empty document"},
    {9, "doc_review_job_unconfirmed", Text::Exact, "Job for {0} was not confirmed. {1} earlier jobs were sent. Check the print queue."},
    {9, "doc_print_stopped", Text::Exact, "Printing stopped; check the print queue"},
    {10, "review_ok", Text::Exact, "OK"},
    {10, "review_pdf_files", Text::Exact, "PDF files"},
    {10, "review_pdf_error", Text::Exact, "Could not read the PDF"},
    {10, "review_analyzing", Text::Exact, "Analyzing PDF…"},
    {10, "review_analysis_error", Text::Exact, "Analysis failed"},
    {10, "review_reading", Text::Exact, "Reading pages · page %s of %s"},
    {10, "review_scan_cancelled", Text::Exact, "Scan import cancelled. Nothing was changed."},
    {10, "review_import_error", Text::Exact, "Scan not imported"},
    {10, "review_scan_kept", Text::Exact, "Scan retained. No new answer sheets."},
    {10, "review_analyzed", Text::Exact, "Analysis complete. Answers: %s."},
    {10, "review_filter_cleared", Text::Exact, "Filter turned off to start at the first answer."},
    {10, "review_reasons_title", Text::Exact, "Why review?"},
    {10, "review_reasons_heading", Text::Exact, "Reasons for review · current scan"},
    {10, "review_proposal", Text::Exact, "Suggested: %s · rule-based detection: %s"},
    {10, "review_vision_result", Text::Exact, "Vision model: %s · %s"},
    {10, "review_model_title", Text::Free, ""},
    {10, "review_model_more", Text::Free, ""},
    {10, "review_invalid_input", Text::Exact, "Invalid input"},
    {10, "review_unexpected_error", Text::Exact, "Unexpected error"},
    {10, "review_instruction_copied", Text::Exact, "The LLM conversion instructions were copied to the clipboard."},
    {10, "review_training_title", Text::Free, ""},
    {10, "review_training_heading", Text::Free, ""},
    {10, "review_vision_title", Text::Free, ""},
    {10, "review_vision_heading", Text::Free, ""},
    {10, "review_training_empty", Text::Free, ""},
    {10, "review_training_export", Text::Free, ""},
    {10, "review_training_filename", Text::Free, ""},
    {10, "review_zip_file", Text::Free, ""},
    {10, "review_clear_samples", Text::Free, ""},
    {10, "review_vision_file", Text::Free, ""},
    {10, "review_remove_model", Text::Free, ""},
    {11, "scan.not_quiremark", Text::Exact, "Not a Quiremark code"},
    {11, "scan.qr_incomplete", Text::Exact, "Incomplete QR code"},
    {11, "scan.qr_ambiguous", Text::Exact, "Ambiguous QR code"},
    {11, "scan.layout_missing", Text::Exact, "The QR code has no sheet version. Export and print the test PDF again."},
    {11, "scan.layout_unsupported", Text::Exact, "Sheet version ‘{0}’ is not supported. Check the Quiremark version."},
    {11, "scan.pdf_open", Text::Exact, "Cannot open the PDF"},
    {11, "scan.pdf_empty", Text::Exact, "Empty PDF"},
    {11, "scan.qr_unreadable", Text::Exact, "No readable Quiremark QR code; the student and test administration cannot be identified"},
    {11, "scan.session_missing", Text::Exact, "Missing test administration code"},
    {11, "scan.session_mismatch", Text::Exact, "This page belongs to a different test administration"},
    {11, "scan.exam_mismatch", Text::Exact, "The test code is missing or does not match this administration"},
    {11, "scan.student_missing", Text::Exact, "Missing student code"},
    {11, "scan.student_unknown", Text::Exact, "The student is not on the list for this test administration"},
    {11, "scan.page_missing", Text::Exact, "Missing page number"},
    {11, "scan.page_invalid", Text::Exact, "Invalid page code"},
    {11, "scan.page_out_of_range", Text::Exact, "Page number outside the model’s range"},
    {11, "scan.page_duplicate", Text::Exact, "Duplicate page for the same student"},
    {11, "scan.question_unlocated", Text::Exact, "Question {0} has neither coordinates nor a readable 3×3 code"},
    {11, "scan.crop_invalid", Text::Exact, "Invalid crop area for question {0}"},
    {11, "scan.question_duplicate", Text::Exact, "Duplicate question for this student"},
    {11, "scan.page_context", Text::Exact, "Scan page {0}"},
    {11, "scan.question_missing", Text::Exact, "Question {0} not found for {1}"},
    {11, "db.copy_missing", Text::Exact, "Select an existing database copy"},
    {11, "db.copy_journal", Text::Exact, "Select a closed, consistent database copy without journal files"},
    {11, "db.path_invalid", Text::Exact, "Invalid database path"},
    {11, "db.library_unusable", Text::Free, ""},
    {11, "db.library_busy", Text::Free, ""},
    {11, "db.model_missing", Text::Exact, "Test administration or model schema not found"},
    {11, "db.model_invalid", Text::Exact, "No valid administration or test model in this database copy"},
    {11, "db.model_empty", Text::Exact, "Empty test model"},
    {11, "db.model_numbering", Text::Exact, "Invalid question numbering or page number in the model"},
    {11, "db.vision_invalid", Text::Exact, "The installed vision model is invalid; remove or replace it in a working library"},
    {11, "archive.library_dir_missing", Text::Exact, "Library directory missing"},
    {11, "archive.dir_conflict", Text::Exact, "Both ScanArchive and Scanarchief exist. No archive selected; check the folders."},
    {11, "archive.scan_changed", Text::Exact, "The scan content has changed since recognition"},
    {11, "archive.copy_damaged", Text::Exact, "The existing archive copy is damaged; nothing was overwritten"},
    {11, "archive.question_invalid", Text::Exact, "Invalid question number"},
    {11, "archive.store_failed", Text::Exact, "Cannot save the unmodified scan in the scan archive; no grades were imported"},
    {11, "maker.title_questions", Text::Exact, "Give the test a title and at least one question"},
    {11, "maker.exam_id_invalid", Text::Exact, "Invalid test ID"},
    {11, "maker.question_number", Text::Exact, "Duplicate or invalid question number {0}"},
    {11, "maker.question_text", Text::Exact, "Enter the text for question {0}"},
    {11, "maker.question_points", Text::Exact, "Invalid points for question {0}"},
    {11, "maker.question_style", Text::Exact, "Unknown source formatting for question {0}"},
    {11, "maker.question_image", Text::Exact, "Image missing for question {0}"},
    {11, "maker.question_options", Text::Exact, "Fill in the answer options for question {0} (A–Z)"},
    {11, "maker.question_answer", Text::Exact, "Invalid model answer for question {0}"},
    {11, "maker.answer_lines", Text::Exact, "Use 1–30 answer lines"},
    {11, "maker.drawing_invalid", Text::Exact, "Invalid drawing area"},
    {11, "maker.question_type", Text::Exact, "Unknown question type: {0}"},
    {11, "maker.image_size", Text::Exact, "Image too large"},
    {11, "maker.image_format", Text::Exact, "Choose PNG, JPG, WebP or BMP"},
    {11, "maker.package_size", Text::Exact, "Test package too large"},
    {11, "maker.package_version", Text::Exact, "Unknown package version"},
    {11, "maker.checksum_mismatch", Text::Exact, "Checksum mismatch for {0}"},
    {11, "maker.exam_id_mismatch", Text::Exact, "Test ID does not match"},
    {11, "maker.image_path", Text::Exact, "Invalid image path"},
    {11, "maker.conversion_version", Text::Exact, "Unknown conversion version"},
    {11, "maker.path_invalid", Text::Exact, "Invalid path"},
    {11, "maker.questions_missing", Text::Exact, "Question list missing"},
    {11, "maker.option_missing", Text::Exact, "Missing answer option letter"},
    {11, "maker.option_duplicate", Text::Exact, "Duplicate answer option letter"},
    {11, "maker.json_image_missing", Text::Exact, "Image missing from JSON"},
    {11, "maker.image_outside_folder", Text::Exact, "The image must be inside the import folder"},
    {11, "pdf.dll_invalid", Text::Exact, "pdfium.dll is missing from the program folder or is not an x64 DLL"},
    {11, "pdf.open_failed", Text::Exact, "The PDF is damaged or password-protected"},
    {11, "pdf.document_size", Text::Free, ""},
    {11, "pdf.print_unreadable", Text::Exact, "Cannot read the page"},
    {11, "pdf.print_failed", Text::Free, ""},
    {11, "pdf.render_unreadable", Text::Exact, "The page is unreadable"},
    {11, "pdf.page_size", Text::Exact, "Page dimensions are invalid or too large"},
    {11, "pdf.bitmap_failed", Text::Exact, "Cannot create the bitmap"},
    {11, "updates.version_incomplete", Text::Exact, "Incomplete version number"},
    {11, "updates.version_invalid", Text::Exact, "Invalid version number"},
    {11, "updates.manifest_invalid", Text::Exact, "Invalid update.json file"},
    {11, "updates.signature_invalid", Text::Exact, "Invalid signature"},
    {11, "updates.publisher_unverified", Text::Exact, "The update is not signed by the Quiremark publisher"},
    {11, "updates.file_invalid", Text::Exact, "Unusable update file"},
    {11, "updates.installer_mismatch", Text::Exact, "The installer does not match the signed file; nothing was saved"},
    {11, "updates.filename_invalid", Text::Exact, "Incorrect filename"},
    {11, "updates.http_status", Text::Exact, "The update server returned HTTP {0}"},
    {11, "updates.download_timeout", Text::Exact, "The download is taking too long"},
    {11, "updates.download_size", Text::Exact, "Download larger than expected"},
    {11, "updates.check_busy", Text::Exact, "An update check is already in progress"},
    {11, "updates.check_first", Text::Exact, "Check for updates first"},
    {11, "updates.filename_required", Text::Exact, "Use the suggested filename"},
    {11, "updates.choose_folder", Text::Exact, "Choose a folder"},
    {11, "updates.save_failed", Text::Exact, "Could not save the file; existing files are not replaced"},
    {11, "updates.check_missing", Text::Exact, "No update check has been started"},
    {12, "startup_error_title", Text::Exact, "Quiremark cannot start"},
    {12, "startup_program_dir", Text::Exact, "Cannot locate the program folder"},
    {12, "startup_ambiguous_library", Text::Exact, "Multiple personal libraries found. Choose the library explicitly with --library; nothing has been changed."},
    {12, "startup_local_dir", Text::Exact, "Cannot locate the local user data folder"},
    {12, "startup_library_dir", Text::Exact, "Cannot locate the library folder"},
    {12, "startup_first_title", Text::Exact, "Quiremark · first start"},
    {12, "startup_found", Text::Exact, "An earlier working library was found in the program folder."},
    {12, "startup_copy_found", Text::Exact, "Yes: continue with a local copy of that library."},
    {12, "startup_choose_other", Text::Exact, "No: choose another library, such as your quiremark.db file."},
    {12, "startup_use_existing", Text::Exact, "Would you like to use your existing library?"},
    {12, "startup_choose_copy", Text::Exact, "Yes: choose your quiremark.db or .qmwerk file to make a local copy."},
    {12, "startup_start_empty", Text::Exact, "No: start with a new, empty library."},
    {12, "startup_cancel", Text::Exact, "Cancel: change nothing."},
    {12, "startup_pick_title", Text::Exact, "Select your closed library file · the source stays intact"},
    {12, "startup_file_type", Text::Exact, "Quiremark library"},
    {13, "runtime_error", Text::Exact, "Unexpected Quiremark error"},
    {13, "runtime_tk", Text::Exact, "Tcl/Tk is missing. Copy the entire dist folder."},
    {13, "runtime_cursor", Text::Exact, "Cursor position unavailable"},
    {13, "runtime_area", Text::Exact, "Work area unavailable"},
    {13, "runtime_window", Text::Exact, "Window position unavailable"},
    {13, "runtime_cli", Text::Exact, "Use --library FILE or --working-copy SOURCE DESTINATION."},
};

// The caption table of the interface script, in table order.
struct KnownCaption {
    // Caption keys share no namespace with the catalog: the tests demand that a key found here is
    // absent from the catalog, and that qm::has_key answers false for it.
    std::string_view key;
    // Only Text::Exact leads to a comparison here; a Text::Free caption has its key and position
    // checked but not its English wording.
    Text kind;
    std::string_view english;
};

// Compared with captions.txt index by index. A new caption goes in at the same position in both
// tables, and the literal 128 in HoldsItsKeysInTableOrder goes up with it.
const KnownCaption known_captions[] = {
    {"window_title", Text::Exact, "Quiremark - create and grade paper tests"},
    {"file", Text::Exact, "File"},
    {"settings", Text::Exact, "Settings"},
    {"language", Text::Exact, "Language"},
    {"classes", Text::Exact, "Classes"},
    {"exams", Text::Exact, "Tests"},
    {"administrations", Text::Exact, "Test sessions"},
    {"grading", Text::Exact, "Grading"},
    {"results", Text::Exact, "Results"},
    {"analysis", Text::Exact, "Test analysis"},
    {"help", Text::Exact, "Help"},
    {"exit", Text::Exact, "Exit"},
    {"close", Text::Exact, "Close"},
    {"cancel", Text::Exact, "Cancel"},
    {"copy_all", Text::Exact, "Copy all"},
    {"roster", Text::Exact, "Classes and students"},
    {"new_class", Text::Exact, "New class"},
    {"class_name", Text::Exact, "Class name"},
    {"year", Text::Exact, "School year"},
    {"class", Text::Exact, "Class"},
    {"students", Text::Exact, "Students"},
    {"students_paste", Text::Exact, "Students - paste from Excel"},
    {"add_student", Text::Exact, "Add student"},
    {"paste_excel", Text::Exact, "Paste from Excel"},
    {"save_changes", Text::Exact, "Save changes"},
    {"test", Text::Exact, "Test"},
    {"subject", Text::Exact, "Subject"},
    {"version", Text::Exact, "Version"},
    {"pages", Text::Exact, "Pages"},
    {"new_test", Text::Exact, "New test"},
    {"new_test_dialog", Text::Exact, "New test…"},
    {"edit_test", Text::Exact, "Edit test"},
    {"delete_test", Text::Exact, "Delete test"},
    {"test_list", Text::Exact, "Test overview"},
    {"import_test", Text::Exact, "Import test from JSON…"},
    {"copy_instructions", Text::Exact, "Copy AI conversion instructions"},
    {"session", Text::Exact, "Test session"},
    {"new_session", Text::Exact, "New session"},
    {"session_list", Text::Exact, "Session overview"},
    {"edit_session", Text::Exact, "Edit session"},
    {"delete_session", Text::Exact, "Delete session"},
    {"export_session", Text::Exact, "Save session as PDF…"},
    {"print_students", Text::Exact, "Print by student…"},
    {"grade_session", Text::Exact, "Grade session"},
    {"date", Text::Exact, "Date"},
    {"status", Text::Exact, "Status"},
    {"open_scan", Text::Exact, "Open scan for grading…"},
    {"start_scan", Text::Exact, "Open a PDF to begin."},
    {"question", Text::Exact, "Question"},
    {"student", Text::Exact, "Student"},
    {"points", Text::Exact, "Points"},
    {"note", Text::Exact, "Comment"},
    {"order", Text::Exact, "Grading order"},
    {"by_question", Text::Exact, "By question"},
    {"by_student", Text::Exact, "By student"},
    {"grade_by_question", Text::Exact, "Grade by question"},
    {"grade_by_student", Text::Exact, "Grade by student"},
    {"review_filter", Text::Exact, "Only open questions and uncertain answers"},
    {"horizontal", Text::Exact, "Image on left, input on right"},
    {"vertical", Text::Exact, "Image above, input below"},
    {"previous", Text::Exact, "← Previous"},
    {"confirm_next", Text::Exact, "Confirm and continue →"},
    {"confirm_answer", Text::Exact, "Confirm answer"},
    {"answer", Text::Exact, "Student answer"},
    {"no_answer", Text::Exact, "No answer"},
    {"no_question", Text::Exact, "No question selected"},
    {"keys", Text::Exact, "Digit: enter points. Enter: confirm and continue. Letter: select answer. PgUp/PgDn: change student."},
    {"scores", Text::Exact, "Scores by student"},
    {"csv", Text::Exact, "Save results as CSV…"},
    {"feedback_pdf", Text::Exact, "Save graded work as PDF…"},
    {"print_class", Text::Exact, "Print graded class work…"},
    {"name", Text::Exact, "Name"},
    {"student_number", Text::Exact, "Student number"},
    {"total", Text::Exact, "Total"},
    {"grade", Text::Free, ""},
    {"with_grade", Text::Exact, "Graded"},
    {"mean", Text::Exact, "Average"},
    {"recalculate", Text::Free, ""},
    {"overview", Text::Free, ""},
    {"item_analysis", Text::Free, ""},
    {"explanation", Text::Free, ""},
    {"charts_table", Text::Free, ""},
    {"flagged", Text::Free, ""},
    {"search", Text::Free, ""},
    {"question_text", Text::Exact, "Question text"},
    {"topic", Text::Free, ""},
    {"type", Text::Exact, "Type"},
    {"flags", Text::Free, ""},
    {"details", Text::Free, ""},
    {"prev", Text::Free, ""},
    {"next", Text::Free, ""},
    {"apply_test", Text::Free, ""},
    {"export_items", Text::Free, ""},
    {"export_json", Text::Free, ""},
    {"print_report", Text::Free, ""},
    {"collect_training", Text::Free, ""},
    {"training_overview", Text::Free, ""},
    {"export_training", Text::Free, ""},
    {"delete_training", Text::Free, ""},
    {"import_vision", Text::Free, ""},
    {"vision_overview", Text::Free, ""},
    {"delete_vision", Text::Free, ""},
    {"single", Text::Exact, "Single choice"},
    {"multiple", Text::Exact, "Multiple choice"},
    {"open", Text::Exact, "Open question"},
    {"drawing", Text::Exact, "Drawing question"},
    {"chosen", Text::Exact, "Selected:"},
    {"model_answer", Text::Exact, "Model answer:"},
    {"none", Text::Exact, "none"},
    {"recognized", Text::Exact, "Automatically detected:"},
    {"needs_review", Text::Exact, "Assessment: review required"},
    {"confidence", Text::Exact, "Recognition margin:"},
    {"choose_all", Text::Exact, "Everyone"},
    {"choose_none", Text::Exact, "No one"},
    {"choose_printer", Text::Exact, "Choose printer…"},
    {"select_students", Text::Exact, "Choose students…"},
    {"save_as", Text::Exact, "Save as…"},
    {"graded_work", Text::Exact, "Graded work"},
    {"include_what", Text::Exact, "What would you like to include?"},
    {"include_scans", Text::Exact, "Completed test sheets (including handwriting)"},
    {"include_points", Text::Exact, "Beside the question: points awarded / maximum"},
    {"include_key", Text::Exact, "Beside the question: correct answers"},
    {"include_notes", Text::Exact, "Appendix: comments per question"},
    {"include_choices", Text::Exact, "Appendix: student's choices after correction"},
    {"include_model", Text::Exact, "Appendix: model answers to open and drawing questions"},
    {"include_grade", Text::Exact, "Appendix: total and grade"},
    {"check_updates", Text::Exact, "Check for updates…"},
    {"daily_updates", Text::Exact, "Check for updates daily"},
};

// The Dutch texts the interface probe looks for.
const struct {
    // A catalog key, not a caption key: FixedTextsPerLanguage looks it up in catalog_rows and
    // stops if it is absent.
    std::string_view key;
    // Matched in full, conversions included, so "%s van %s geselecteerd" must keep both "%s" in
    // the row.
    std::string_view dutch;
} probe_dutch[] = {
    {"library_select_administrations", "Selecteer eerst een afname."},
    {"output_print_count", "%s van %s geselecteerd"},
    {"grading_sufficient", "Voldoende"},
    {"output_csv_filename", "%s-resultaten.csv"},
    {"output_release_notes", "Nieuw in deze versie"},
};

// Rows whose six texts differ by language in a fixed way.
const struct {
    // A catalog key as well. The decimal separator has two rows, one with the "analysis_" and one
    // with the "doc_" prefix, and both are pinned so that they cannot drift apart.
    std::string_view key;
    // In the order of language_codes. For the separators this means a point at index 0, English,
    // and a comma in the other five columns.
    std::array<std::string_view, language_count> texts;
} per_language[] = {
    {"analysis_decimal", {".", ",", ",", ",", ",", ","}},
    {"doc_decimal_separator", {".", ",", ",", ",", ",", ","}},
    {"analysis_html_lang", {"en", "nl", "de", "fr", "es", "it"}},
};

// Texts the item analysis fills itself by replacing every "%s" or "%d" (not
// through Tcl), so they may hold no other "%".
constexpr std::string_view replaced_by_core[] = {
    "analysis_warn_unused", "analysis_warn_key", "analysis_err_duplicate_result",
    "analysis_err_max",     "analysis_err_option", "analysis_err_score",
};

// Catalog rows that the script shows as fixed menu captions: it registers them
// by their Dutch text, so that text must lead back to the same row.
constexpr std::string_view menu_captions[] = {"help_offline", "help_online", "grading_default_menu",
                                              "output_help_update"};

// ---- Reading the tables -------------------------------------------------------------------

struct Row {
    // Taken from the first field as it stands. read_sheet does not judge it; its form is tested
    // against a pattern in PiecesHoldTheirKeysInCatalogOrder.
    std::string key;
    // Indexed by language column. An entry stays an empty string when the field in the file was
    // empty, and that case has already been recorded as a fault of the sheet.
    std::array<std::string, language_count> text;
    // Counted from one over all lines of the file, including those that were rejected, so it can
    // run ahead of the row's index in Sheet::rows.
    int line = 0;
};

// The outcome of reading one table file. Problems are gathered as data instead of ending the read,
// so the sheet of a missing or broken file still exists and the position of the other sheets in
// the list does not change.
struct Sheet {
    // The file name without its folder, which is enough to recognise it in a message.
    std::string name;
    // The untouched contents, line feeds included. EmbedsThePiecesAsTheyStand compares them with
    // what the program carries, so nothing may be normalised on the way in.
    std::string bytes;
    // Every line that split into the right number of fields, even if one of its texts has a fault.
    // Lines with a wrong number of fields are left out.
    std::vector<Row> rows;
    std::vector<std::string> faults;  // "file:line: what"
};

// Opens in binary mode so that no platform translates line ends: the check for carriage returns
// and the byte comparison with the embedded pieces both depend on seeing the real bytes. A file
// that cannot be opened gives an empty string, which read_sheet then reports as lacking its final
// line feed.
std::string read_bytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // Inserting the stream buffer copies the whole file in one go. An empty file sets the fail bit
    // of the output stream, which does no harm because str() still returns the empty string.
    out << in.rdbuf();
    return out.str();
}

// Walks the text one character at a time and checks that each lead byte is followed by the number
// of continuation bytes it announces. The "é" stored as C3 A9 passes as follows: C3 masked with E0
// is C0, so one more byte is due, and A9 masked with C0 is 80.
bool valid_utf8(std::string_view s)
{
    // The loop header has no step because the advance depends on the length of the character just
    // read. An empty text never enters the loop and counts as valid.
    for (std::size_t i = 0; i < s.size();) {
        // Plain char may be signed. Without this cast a byte such as C3 would be negative, would
        // pass the test for being below 0x80, and any non-ASCII text would be taken for plain
        // ASCII.
        auto c = static_cast<unsigned char>(s[i]);
        // Number of bytes that must follow: none for ASCII, then one, two or three by the leading
        // bits. A byte that cannot begin a character, such as a continuation byte 80 to BF on its
        // own, gives -1. The ellipsis E2 80 A6 gives 2.
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        // The negative case has to be tested first, as adding -1 to the unsigned index would wrap
        // round at zero. The second half catches a character cut off by the end of the text: for a
        // lone C3, i is 0, extra is 1 and the size is 1, so 1 >= 1 ends the check.
        if (extra < 0 || i + extra >= s.size())
            return false;
        // The bound tested above guarantees that s[i + k] exists for every k up to extra.
        for (int k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        // Steps over the lead byte and its followers: 1 for ASCII, 3 for the ellipsis.
        i += extra + 1;
    }
    return true;
}

// "{N}" placeholders of a text, as written.
std::multiset<std::string> brace_placeholders(std::string_view text)
{
    // Static, so the pattern is compiled once and not for each of the many texts. It wants at
    // least one digit, which means that "{}" and "{name}" are not placeholders; read_sheet reports
    // such braces as stray.
    static const std::regex placeholder(R"(\{[0-9]+\})");
    // A multiset ignores the order, as a translation may put "{1}" before "{0}", but keeps
    // repetitions, so a text that uses "{0}" twice differs from one that uses it once.
    std::multiset<std::string> out;
    // The regex iterator works on iterators of a std::string and keeps them while it advances, so
    // the view is copied into a local that outlives the loop.
    std::string s(text);
    for (auto it = std::sregex_iterator(s.begin(), s.end(), placeholder); it != std::sregex_iterator(); ++it)
        out.insert(it->str());
    return out;
}

// "%s" and "%d" conversions of a text; "%%" is a literal per cent sign.
std::multiset<std::string> script_placeholders(std::string_view text)
{
    // Order is lost on purpose of comparison between languages, but the number of elements matters
    // too: its size is the number of arguments the Tcl test hands to `format`.
    std::multiset<std::string> out;
    // Written as i + 1 < size so that the next character can be read, and so that an empty text
    // does not make an unsigned size minus one wrap to a huge bound.
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '%')
            continue;
        // The character after the sign decides the case. Conversions with a width or precision,
        // such as "%5d", are not recognised here, because only a directly following "s" or "d"
        // counts.
        char next = text[i + 1];
        if (next == 's' || next == 'd')
            out.insert(std::string{'%', next});
        // Steps over the second character of the pair. This matters for "%%": in "%%s" the first
        // two signs form a literal per cent and the "s" is ordinary text, whereas without the skip
        // the second sign would be read together with the "s" as a conversion. "(%s%%)" gives
        // exactly one "%s".
        if (next == '%' || next == 's' || next == 'd')
            ++i;
    }
    return out;
}

// Limited to the space and the tab. A no-break space is several bytes in UTF-8 and is not matched.
bool blank(char c) { return c == ' ' || c == '\t'; }

// Reads one table file and records every breach of the row format.
Sheet read_sheet(const fs::path& path)
{
    // The reader goes on after a fault wherever it can, so that one run of the test lists all the
    // broken rows and not just the first.
    Sheet sheet;
    sheet.name = path.filename().string();
    auto fault = [&](int line, const std::string& what) {
        sheet.faults.push_back(sheet.name + ":" + std::to_string(line) + ": " + what);
    };
    // Returns a sheet without rows and with one fault. Later tests that walk the rows then find
    // nothing to read, and the counts they compare make them fail.
    if (!fs::is_regular_file(path)) {
        fault(0, "missing");
        return sheet;
    }
    sheet.bytes = read_bytes(path);
    // The test for emptiness has to come first, because back() is undefined on an empty string.
    // Both cases get the same message.
    if (sheet.bytes.empty() || sheet.bytes.back() != '\n')
        fault(0, "does not end with a line feed");
    // Recorded for the whole file; the split below works on the separators as bytes and is carried
    // out all the same.
    if (!valid_utf8(sheet.bytes))
        fault(0, "is not valid UTF-8");

    // Offset of the first byte of the next line. It is advanced right after the line is cut out,
    // before any of the `continue` statements below, so a rejected line cannot hold up the loop.
    std::size_t start = 0;
    int line = 0;
    // With the required final line feed, start equals the size after the last line and the loop
    // ends there. The final line feed is therefore not taken for an additional empty line.
    while (start < sheet.bytes.size()) {
        // A last line without a line feed runs to the end of the bytes. start then becomes size +
        // 1, which also ends the loop.
        std::size_t end = sheet.bytes.find('\n', start);
        if (end == std::string::npos)
            end = sheet.bytes.size();
        std::string text = sheet.bytes.substr(start, end - start);
        start = end + 1;
        ++line;
        // The line is still parsed afterwards, with the carriage return as part of its last text.
        // A file saved with CRLF ends thus gets this fault on each of its lines while its rows
        // remain countable.
        if (text.find('\r') != std::string::npos)
            fault(line, "carriage return");
        // The format has neither blank separator lines nor comments, so an empty line is a fault
        // in itself. It still counts in the line numbers.
        if (text.empty()) {
            fault(line, "empty line");
            continue;
        }
        // Splits at each bar and keeps empty fields: "a||b" gives three fields, and a bar at the
        // end of the line gives a last empty one. That way a missing text is reported as empty
        // under its own language instead of moving the later columns up.
        std::vector<std::string> fields;
        for (std::size_t from = 0;;) {
            std::size_t bar = text.find('|', from);
            // With no further bar the count is npos and substr takes the rest of the line. The
            // last field is stored before the loop is left, so a line without any bar gives one
            // field.
            fields.push_back(text.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
            if (bar == std::string::npos)
                break;
            from = bar + 1;
        }
        // A bar inside a text cannot be escaped and shows up here as an eighth field. Dropping the
        // line also keeps the access to fields[1 + c] below within range.
        if (fields.size() != 1 + language_count) {
            fault(line, std::to_string(fields.size()) + " fields instead of 7 (a \"|\" inside a text?)");
            continue;
        }
        Row row;
        row.key = fields[0];
        row.line = line;
        // Column c of the row is field c + 1, as field 0 is the key.
        for (int c = 0; c < language_count; ++c) {
            const std::string& t = fields[1 + c];
            // Names the row and the language for the messages, for example "doc_name [de]".
            std::string where = row.key + " [" + std::string(language_codes[c]) + "]";
            // Leaving early protects the calls of front() and back() below, which need a non-empty
            // string. The other languages of the row are still examined and the row itself is
            // kept.
            if (t.empty()) {
                fault(line, where + ": empty text");
                continue;
            }
            if (blank(t.front()) || blank(t.back()))
                fault(line, where + ": text begins or ends with a blank");
            // Takes out the well-formed placeholders, after which any brace that remains must be
            // stray. "Page {0} of {1}" leaves no brace and passes; "{{0}}" leaves "{}" and "Page
            // {x}" stays unchanged, so both are reported.
            static const std::regex placeholder(R"(\{[0-9]+\})");
            std::string rest = std::regex_replace(t, placeholder, "");
            if (rest.find_first_of("{}") != std::string::npos)
                fault(line, where + ": brace outside a placeholder");
            // A text with a misplaced blank or brace is stored too, which lets the later tests
            // compare what the file really says.
            row.text[c] = t;
        }
        // Runs for rows with faults in single texts as well. If they were dropped, each following
        // row would be one position off in the order test and hide the real cause.
        sheet.rows.push_back(std::move(row));
    }
    return sheet;
}

// Reads all pieces on the first call and hands out the same list from then on. Sheet p belongs to
// piece_layouts[p], and a file that is missing still takes up its place. The list is constant and
// lives to the end of the program, which is what allows catalog_rows to give out pointers into it.
const std::vector<Sheet>& catalog_sheets()
{
    // The initialiser is a lambda called on the spot, so the vector can be filled in a loop and
    // still be const. A function-local static is initialised once, when control first gets here.
    static const std::vector<Sheet> sheets = [] {
        std::vector<Sheet> out;
        for (const auto& layout : piece_layouts)
            out.push_back(read_sheet(source_dir / "ui" / "catalog" / layout.file));
        return out;
    }();
    return sheets;
}

// The counterpart of catalog_sheets for the single caption file. It goes through the same reader,
// so captions obey the same row format, and it is likewise read once and kept.
const Sheet& caption_sheet()
{
    static const Sheet sheet = read_sheet(source_dir / "ui" / "captions.txt");
    return sheet;
}

// Index by key over all pieces. The map is built anew on each call, but its pointers lead into the
// static sheets and stay valid after the map is gone. If a key occurs twice, emplace keeps the
// first row; the repetition itself is found by the count of distinct keys in
// PiecesHoldTheirKeysInCatalogOrder.
std::map<std::string, const Row*> catalog_rows()
{
    std::map<std::string, const Row*> out;
    for (const auto& sheet : catalog_sheets())
        for (const auto& row : sheet.rows)
            out.emplace(row.key, &row);
    return out;
}

// "help_", "scale.": the key up to and including its first "_" or ".".
std::string prefix_of(std::string_view key)
{
    // The first separator of either kind decides, whatever follows: "grading_preset_GB-ENG" gives
    // "grading_" and "scale.range_invalid" gives "scale.".
    std::size_t cut = key.find_first_of("_.");
    // A key with no separator is returned whole. It then appears as a prefix that no layout names,
    // so the comparison of prefix counts fails.
    return std::string(cut == std::string_view::npos ? key : key.substr(0, cut + 1));
}

// Puts each fault on an indented line of its own under the assertion's message. An empty list
// gives an empty string.
std::string joined(const std::vector<std::string>& faults)
{
    std::string out;
    for (const auto& f : faults)
        out += "\n  " + f;
    return out;
}

// ---- Tcl ------------------------------------------------------------------------------------

struct InterpDeleter {
    // Lets a unique_ptr own the interpreter, so it is also deleted when an ASSERT leaves a test
    // early. unique_ptr does not call the deleter for a null pointer.
    void operator()(Tcl_Interp* interp) const { Tcl_DeleteInterp(interp); }
};
using Interp = std::unique_ptr<Tcl_Interp, InterpDeleter>;

// Returns an interpreter owned by the caller. Creation is not checked here;
// ScriptFormattedTextsRunThroughTclFormat asserts that the pointer is set before using it.
Interp make_interp()
{
    // Tcl wants Tcl_FindExecutable to be called before the first interpreter is created, as it
    // also sets up the library itself. The static makes this happen once per process, however many
    // tests ask for an interpreter.
    static const bool initialised = [] {
        Tcl_FindExecutable(nullptr);
        return true;
    }();
    (void)initialised;
    // Tcl_Init is not called, so Tcl's script library is not loaded. `format` is a built-in
    // command and does not need it.
    return Interp(Tcl_CreateInterp());
}

// Runs Tcl's own `format` on the template with `count` arguments "7" (valid
// for "%s" and "%d" alike). Answers whether it succeeded and the result or
// the error text.
std::pair<bool, std::string> tcl_format(Tcl_Interp* interp, const std::string& templ, std::size_t count)
{
    // The command is passed as a list of ready words and not as a script. Dollar signs, brackets,
    // quotes or spaces in a catalog text thus reach `format` unchanged, where a composed script
    // would have to quote them first.
    std::vector<Tcl_Obj*> words;
    // A length of -1 makes Tcl measure the string up to its terminating zero. The template below
    // is given with its explicit length instead.
    words.push_back(Tcl_NewStringObj("format", -1));
    words.push_back(Tcl_NewStringObj(templ.data(), static_cast<int>(templ.size())));
    // One argument per conversion. Too few would make `format` fail for a reason that has nothing
    // to do with the text, so the count must come from the same text as the template.
    for (std::size_t i = 0; i < count; ++i)
        words.push_back(Tcl_NewStringObj("7", -1));
    // New Tcl objects start with a reference count of zero. The caller has to hold a reference
    // during the evaluation, else an object could be freed when the command lets go of it while
    // the array still points to it.
    for (Tcl_Obj* w : words)
        Tcl_IncrRefCount(w);
    int rc = Tcl_EvalObjv(interp, static_cast<int>(words.size()), words.data(), TCL_EVAL_GLOBAL);
    // The result belongs to the interpreter, so it is copied into a std::string before the reset
    // below. After a failure the same call gives Tcl's error text.
    std::string result = Tcl_GetStringResult(interp);
    // Gives back the references taken above, on success and on failure alike, since no path
    // returns in between. Objects that nobody else holds are freed here.
    for (Tcl_Obj* w : words)
        Tcl_DecrRefCount(w);
    // The interpreter is shared by hundreds of calls in one test; clearing it means that no call
    // starts with the result or error of the one before.
    Tcl_ResetResult(interp);
    return {rc == TCL_OK, result};
}

// ---- Sources that look keys up --------------------------------------------------------------

struct Use {
    // Relative to the source folder, so that messages read the same wherever the tree lies.
    std::string file;
    // Line on which the whole match begins. If a call is broken after its opening parenthesis,
    // this is the line of the function name and not that of the key.
    int line;
    // The literal as found in the source. Whether it exists is decided by the test, which holds it
    // against the catalog or the captions.
    std::string key;
};

// Searches each file below `root` with one of the given extensions for all the patterns, and
// returns each literal key with its place. A pattern must have the key as its first capture group.
// A key is listed once per use, not once in total, so that each wrong place is reported. Words in
// `ignored` are dropped, as are matches on lines that begin a Tcl procedure.
std::vector<Use> find_uses(const fs::path& root, const std::set<std::string>& extensions,
                           const std::vector<std::regex>& patterns, const std::set<std::string>& ignored = {})
{
    std::vector<Use> uses;
    // The recursive iterator throws on a folder that does not exist. An empty list is returned
    // instead, and for src/ the test turns that into a failure of its own.
    if (!fs::is_directory(root))
        return uses;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // The extensions are compared with their leading point, as path::extension returns them,
        // and with regard to case.
        if (!entry.is_regular_file() || !extensions.count(entry.path().extension().string()))
            continue;
        // The file is searched as one string, not line by line, so a lookup whose argument stands
        // on the next line is found too, as \s also matches a line feed. The string has to live as
        // long as the regex iterators below.
        std::string text = read_bytes(entry.path());
        for (const auto& pattern : patterns) {
            for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator();
                 ++it) {
                // Group 1 is the bare key without the quotes or the name of the function around
                // it.
                std::string key = (*it)[1].str();
                if (ignored.count(key))
                    continue;
                // A Tcl procedure's own definition names its parameters, not keys.
                std::size_t line_start = text.rfind('\n', it->position());
                // Start of the line in which the match begins. Without a line feed before it the
                // match is on the first line, hence 0; otherwise the line starts one past the line
                // feed.
                line_start = line_start == std::string::npos ? 0 : line_start + 1;
                // Leading blanks are skipped so that an indented procedure definition is
                // recognised too.
                std::size_t first = text.find_first_not_of(" \t", line_start);
                // The five characters compared include the space, so a command that merely starts
                // with "proc" does not count. In a line like "proc editorCaption key {" the
                // pattern would otherwise take the parameter "key" for a catalog key.
                if (first != std::string::npos && text.compare(first, 5, "proc ") == 0)
                    continue;
                // The line feeds before the match plus one. It is worked out only for matches that
                // are kept, as it runs through the file from the start each time.
                int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + it->position(), '\n'));
                uses.push_back({fs::relative(entry.path(), source_dir).string(), line, key});
            }
        }
    }
    return uses;
}

// ---- The row format --------------------------------------------------------------------------

TEST(CatalogFiles, RowsAreSevenNonEmptyFieldsWithoutStrayCharacters)
{
    // EXPECT and not ASSERT, so the faults of all the pieces appear in a single run, each list
    // under its own failure.
    for (const auto& sheet : catalog_sheets())
        EXPECT_TRUE(sheet.faults.empty()) << joined(sheet.faults);
    EXPECT_TRUE(caption_sheet().faults.empty()) << joined(caption_sheet().faults);
}

// Checks the set of keys from several sides: rows per file, their order, the form of each key, the
// split by prefix and the totals over all files. The expected tables are held against each other
// first, so that a mistake in them is not mistaken for one in the catalog.
TEST(CatalogFiles, PiecesHoldTheirKeysInCatalogOrder)
{
    ASSERT_EQ(std::size(known_keys), catalog_size);
    const auto& sheets = catalog_sheets();
    // Works together with total. If one row were replaced by a copy of another, total would still
    // be 712, but distinct would hold 711 keys.
    std::set<std::string> distinct;
    std::size_t total = 0;
    for (std::size_t p = 0; p < sheets.size(); ++p) {
        const auto& layout = piece_layouts[p];
        const auto& rows = sheets[p].rows;
        EXPECT_EQ(rows.size(), static_cast<std::size_t>(layout.rows)) << layout.file;

        // Picks this piece's entries out of the full table. Their relative order is kept, which
        // makes the comparison by index below meaningful.
        std::vector<std::string_view> expected;
        for (const auto& k : known_keys)
            if (k.piece == static_cast<int>(p) + 1)
                expected.push_back(k.key);
        // Compares two tables of this test with each other, without the file. It stops the test
        // because the checks by position below would say nothing with a wrong expectation.
        ASSERT_EQ(expected.size(), static_cast<std::size_t>(layout.rows)) << "key table of " << layout.file;
        // Bounded by the shorter list, so a missing or additional row cannot lead past the end;
        // the difference in number has been reported above. After one inserted row all the
        // following ones differ as well, and the first message is the one to look at.
        for (std::size_t i = 0; i < std::min(rows.size(), expected.size()); ++i)
            EXPECT_EQ(rows[i].key, expected[i]) << layout.file << ":" << rows[i].line;

        std::map<std::string, int> prefixes;
        for (const auto& row : rows) {
            ++prefixes[prefix_of(row.key)];
            // Lower-case letters, one separator, then at least one letter, digit, underscore,
            // point or hyphen. The second part has to admit capitals and hyphens for keys like
            // "analysis_col_maxScore" and "grading_preset_GB-ENG". regex_match covers the whole
            // key, so a blank at either end fails.
            static const std::regex key_shape(R"([a-z]+[._][A-Za-z0-9_.-]+)");
            EXPECT_TRUE(std::regex_match(row.key, key_shape))
                << layout.file << ":" << row.line << ": key " << row.key;
            distinct.insert(row.key);
            ++total;
        }
        // Turned into a map of the same type as the counts found, so that one comparison reports
        // missing prefixes, unknown ones and wrong counts alike.
        std::map<std::string, int> wanted;
        for (const auto& [prefix, count] : layout.prefixes)
            wanted[std::string(prefix)] = count;
        EXPECT_EQ(prefixes, wanted) << layout.file;
    }
    EXPECT_EQ(total, catalog_size);
    EXPECT_EQ(distinct.size(), catalog_size) << "a key occurs twice";
    // front() and back() are undefined on an empty vector, and a piece that could not be read has
    // no rows. These two checks must therefore stay ahead of the two below.
    ASSERT_FALSE(sheets.front().rows.empty());
    ASSERT_FALSE(sheets.back().rows.empty());
    // The ends of the catalog are pinned by name here, in addition to the table, so a piece put
    // before the first or after the last one is noticed.
    EXPECT_EQ(sheets.front().rows.front().key, "help_offline");
    EXPECT_EQ(sheets.back().rows.back().key, "runtime_cli");
}

// ---- The texts -------------------------------------------------------------------------------

TEST(CatalogTexts, EnglishTextsAreTheOnesTheMessagesAreKnownBy)
{
    auto rows = catalog_rows();
    // Counts the comparisons made, because missing keys are passed over in silence below.
    int checked = 0;
    for (const auto& k : known_keys) {
        auto it = rows.find(std::string(k.key));
        // A missing key is left to the order test, which reports it with file and line. The test
        // for the end must come before any use of the iterator.
        if (it == rows.end() || k.kind == Text::Free)
            continue;
        const std::string& text = it->second->text[english_column];
        if (k.kind == Text::Exact) {
            EXPECT_EQ(text, k.english) << k.key;
        } else {
            // With "{0}" present this is the part before it. Without it find gives npos, substr
            // returns the whole text, and the next check names the missing placeholder.
            EXPECT_EQ(text.substr(0, text.find("{0}")), k.english) << k.key << ": first line";
            EXPECT_NE(text.find("{0}"), std::string::npos) << k.key << ": no line break placeholder";
        }
        ++checked;
    }
    // Keeps the test from passing on nothing. If the files could not be read, the map would be
    // empty and the loop would skip every key without a single failure.
    EXPECT_GT(checked, 600);
}

// Pins single cells of the table where other code or the language itself dictates the text, as
// opposed to the English column, which the test above covers.
TEST(CatalogTexts, FixedTextsPerLanguage)
{
    auto rows = catalog_rows();
    for (const auto& c : probe_dutch) {
        auto it = rows.find(std::string(c.key));
        // Has to be an ASSERT, as the next line follows the iterator.
        ASSERT_NE(it, rows.end()) << c.key;
        EXPECT_EQ(it->second->text[dutch_column], c.dutch) << c.key;
    }
    for (const auto& c : per_language) {
        auto it = rows.find(std::string(c.key));
        ASSERT_NE(it, rows.end()) << c.key;
        // One check per column, with the language code in the message, so that a failure shows
        // which translation is off.
        for (int l = 0; l < language_count; ++l)
            EXPECT_EQ(it->second->text[l], c.texts[l]) << c.key << " [" << language_codes[l] << "]";
    }
}

// Takes the English row as the reference and compares the other five with it. It also keeps the
// two ways of filling a text apart, and ends by counting the rows of each kind, so that a
// placeholder lost in all six languages at once is noticed too.
TEST(CatalogTexts, PlaceholdersAreTheSameInAllSixLanguages)
{
    int with_braces = 0, with_conversions = 0;
    for (const auto& sheet : catalog_sheets()) {
        for (const auto& row : sheet.rows) {
            // The expectation for this row. Repetitions count and the order does not, so "{1} …
            // {0}" in a translation agrees with "{0} … {1}" in English.
            auto braces = brace_placeholders(row.text[english_column]);
            auto conversions = script_placeholders(row.text[english_column]);
            // Begins at 1, as comparing English with itself would say nothing.
            for (int l = 1; l < language_count; ++l) {
                EXPECT_EQ(brace_placeholders(row.text[l]), braces)
                    << sheet.name << ":" << row.line << ": " << row.key << " [" << language_codes[l] << "]";
                EXPECT_EQ(script_placeholders(row.text[l]), conversions)
                    << sheet.name << ":" << row.line << ": " << row.key << " [" << language_codes[l] << "]";
            }
            // A row belongs to one of the two mechanisms. "{0}" is filled in by translate_with and
            // "%s" by a later replacement or `format`, so a mixed row would come out of either one
            // with the other's marks still in it.
            EXPECT_FALSE(!braces.empty() && !conversions.empty())
                << row.key << ": formatted both by the core and by the script";
            // Three is also the number of values that EveryKeyInEveryLanguage hands to
            // translate_with. A "{3}" would need this check and that call to be extended together.
            for (const auto& b : braces)
                EXPECT_TRUE(b == "{0}" || b == "{1}" || b == "{2}") << row.key << ": " << b;
            // The comparison with empty gives 0 or 1, so a row adds at most one, however many
            // placeholders it has.
            with_braces += !braces.empty();
            with_conversions += !conversions.empty();
        }
    }
    // The exact totals are part of the contract: adding a text with a placeholder means raising
    // brace_keys or script_keys in the same change.
    EXPECT_EQ(with_braces, brace_keys);
    EXPECT_EQ(with_conversions, script_keys);
}

// These texts do not go through Tcl, so the doubled sign that `format` needs would be wrong in
// them: a plain replacement leaves "%%" as two visible signs. The same rows do take part in the
// Tcl test below, which picks its texts by their conversions alone.
TEST(CatalogTexts, TextsTheCoreFillsByReplacementHoldOnlyTheirPlaceholder)
{
    auto rows = catalog_rows();
    for (std::string_view key : replaced_by_core) {
        auto it = rows.find(std::string(key));
        ASSERT_NE(it, rows.end()) << key;
        for (int l = 0; l < language_count; ++l) {
            std::string text = it->second->text[l];
            // Imitates the filling with a value of two digits and then looks for a per cent sign
            // that is left over. "Item %d" becomes "Item 12" and passes, while "%d%%" becomes
            // "12%%" and fails.
            text = std::regex_replace(text, std::regex("%[sd]"), "12");
            EXPECT_EQ(text.find('%'), std::string::npos) << key << " [" << language_codes[l] << "]";
        }
    }
}

// Lets Tcl itself judge the templates, in each language separately, because a translation can
// damage a per cent sign that is right in English.
TEST(CatalogTexts, ScriptFormattedTextsRunThroughTclFormat)
{
    Interp interp = make_interp();
    // make_interp passes on whatever Tcl returned, so a null pointer is ruled out here before the
    // calls below use it.
    ASSERT_TRUE(interp);
    // Compared with a fixed number at the end, so the test cannot pass by finding no text to
    // format.
    int checked = 0;
    auto check = [&](const Sheet& sheet) {
        for (const auto& row : sheet.rows) {
            for (int l = 0; l < language_count; ++l) {
                // Counted in the translation itself and not in the English text, so that a
                // difference between the two is left to the placeholder test and does not show up
                // here as a lack of arguments.
                auto conversions = script_placeholders(row.text[l]);
                if (conversions.empty())
                    continue;
                // For "Mean %s · SD %s" this calls `format` with two arguments "7" and gets "Mean
                // 7 · SD 7".
                auto [ok, result] = tcl_format(interp.get(), row.text[l], conversions.size());
                EXPECT_TRUE(ok) << sheet.name << ":" << row.line << ": " << row.key << " ["
                                << language_codes[l] << "]: " << result;
                // On failure result holds Tcl's error text, already shown above, and looking for
                // conversions in it would be pointless.
                if (ok) {
                    // The arguments contain no per cent sign, so a conversion in the output must
                    // come from a doubled one in the template: "%s %%d" is accepted by Tcl and
                    // yields "7 %d", which the user would then see.
                    EXPECT_EQ(script_placeholders(result).size(), 0u) << row.key << ": " << result;
                }
                ++checked;
            }
        }
    };
    for (const auto& sheet : catalog_sheets())
        check(sheet);
    // Captions may hold no conversions at all, which HoldsItsKeysInTableOrder verifies. They add
    // nothing to the count while that rule is kept, and a conversion that slips in makes the total
    // too high.
    check(caption_sheet());
    // 62 rows in 6 languages make 372. A translation that has lost its conversions is skipped
    // above and lowers the number.
    EXPECT_EQ(checked, script_keys * language_count);
}

TEST(CatalogTexts, TclFormatCheckCatchesABadPercentSign)
{
    // The check above is only worth something if Tcl refuses what it must.
    Interp interp = make_interp();
    // A correct template: the doubled sign comes out as one, and the result is "7 (7%)".
    EXPECT_TRUE(tcl_format(interp.get(), "%s (%s%%)", 2).first);
    // Here the last sign is followed by a parenthesis, which is not a conversion Tcl knows, so
    // `format` raises an error. This is the typical slip of writing a per cent sign once.
    EXPECT_FALSE(tcl_format(interp.get(), "%s (%s%)", 2).first);
    // Two conversions and one argument: Tcl reports that there are not enough arguments. It shows
    // that the number of arguments passed by the test above really matters.
    EXPECT_FALSE(tcl_format(interp.get(), "%s of %s", 1).first);
}

// ---- The caption table -----------------------------------------------------------------------

TEST(CaptionTable, HoldsItsKeysInTableOrder)
{
    const auto& rows = caption_sheet().rows;
    // Checks the expected table against a written-out number, so that a line lost from it is
    // noticed even if the same row has vanished from the file.
    ASSERT_EQ(std::size(known_captions), 128u);
    EXPECT_EQ(rows.size(), std::size(known_captions));
    // Both lists are read up to the shorter length; the check above has already reported a
    // difference in size.
    for (std::size_t i = 0; i < std::min(rows.size(), std::size(known_captions)); ++i) {
        EXPECT_EQ(rows[i].key, known_captions[i].key) << "captions.txt:" << rows[i].line;
        // The text is compared only where the key is the expected one. After an inserted row the
        // keys alone then report the shift, without a second message about wording for each
        // following row.
        if (rows[i].key == known_captions[i].key && known_captions[i].kind == Text::Exact) {
            EXPECT_EQ(rows[i].text[english_column], known_captions[i].english) << rows[i].key;
        }
    }
    // Needed for the rule that the two tables have no key in common, on which the separate lookup
    // functions rely.
    auto catalog = catalog_rows();
    for (const auto& row : rows) {
        EXPECT_FALSE(catalog.count(row.key)) << row.key << " is also a catalog key";
        // Captions are looked up by key alone and nothing is filled in, so a placeholder in any
        // language would be shown to the user as it stands.
        for (int l = 0; l < language_count; ++l) {
            EXPECT_TRUE(brace_placeholders(row.text[l]).empty()) << row.key;
            EXPECT_TRUE(script_placeholders(row.text[l]).empty()) << row.key;
        }
    }
}

// The Dutch column works as a key here, so a Dutch text that is used twice is allowed only where
// it makes no difference which of the rows is found.
TEST(CaptionTable, DutchTextsIdentifyTheirRow)
{
    // The script finds a caption by its Dutch text: two rows with the same
    // Dutch text must agree in every language.
    std::map<std::string, const Row*> by_dutch;
    for (const auto& row : caption_sheet().rows) {
        // emplace does not overwrite. For a text seen before it returns the entry of the earlier
        // row and false, which gives the two rows to compare.
        auto [it, fresh] = by_dutch.emplace(row.text[dutch_column], &row);
        if (!fresh) {
            // Compares the whole array of six texts. Rows with the same Dutch wording and a
            // different English one fail, because a lookup by the Dutch text could then return the
            // wrong translation.
            EXPECT_EQ(it->second->text, row.text)
                << row.key << " and " << it->second->key << " share the Dutch text " << row.text[dutch_column];
        }
    }
}

// Repeats the two steps of the lookup by Dutch text on the tables themselves: a menu text must not
// be found among the captions, and among the catalog rows it must be found first at its own key.
TEST(CaptionTable, CatalogMenuCaptionsLeadBackToTheirRow)
{
    // The caption lookup prefers the script's rows, then the first catalog row
    // with that Dutch text.
    std::set<std::string> caption_dutch;
    // Any caption row with the same Dutch text would win over the catalog row, so presence is all
    // that has to be known.
    for (const auto& row : caption_sheet().rows)
        caption_dutch.insert(row.text[dutch_column]);
    // Dutch text to key. emplace keeps the first entry, and the sheets are walked in catalog
    // order, so this holds the row that a search from the top would reach.
    std::map<std::string, std::string> first_catalog_key;
    for (const auto& sheet : catalog_sheets())
        for (const auto& row : sheet.rows)
            first_catalog_key.emplace(row.text[dutch_column], row.key);
    auto rows = catalog_rows();
    for (std::string_view key : menu_captions) {
        auto it = rows.find(std::string(key));
        ASSERT_NE(it, rows.end()) << key;
        // The text comes from a row of the catalog, so the map above is sure to have an entry for
        // it and the subscript below does not create an empty one.
        const std::string& text = it->second->text[dutch_column];
        EXPECT_FALSE(caption_dutch.count(text)) << key << ": Dutch text taken by a caption row";
        // If an earlier row had the same Dutch text, its key would stand here instead, and the
        // menu entry would change to that row's wording when the language is switched.
        EXPECT_EQ(first_catalog_key[text], key) << key << ": Dutch text taken by an earlier row";
    }
}

// ---- The lookup functions --------------------------------------------------------------------

TEST(CaptionLookup, EveryRowInEveryLanguageAndNoCatalogKey)
{
    // The current language is shared by the whole process. It is remembered here and put back at
    // the end, so that tests running later in the same process find it as it was.
    const qm::Language before = qm::current_language();
    for (const auto& row : caption_sheet().rows)
        for (int l = 0; l < language_count; ++l) {
            // Goes from the column index through the enum to the code that set_language takes.
            // This is right as long as the columns and qm::Language have the same order.
            qm::set_language(qm::language_code(qm::Language(l)));
            EXPECT_EQ(qm::translate_caption(row.key), row.text[l]) << row.key;
        }
    // The two tables stay apart: a catalog key is no caption.
    EXPECT_THROW(qm::translate_caption("doc_choose_a4"), qm::InternalFault);
    // The checks above are EXPECTs, which do not leave the test, so a wrong text does not prevent
    // this step.
    qm::set_language(qm::language_code(before));
}

// Connects the two halves of this file: the other tests judge the tables on disk, and this one
// shows that the program carries the same bytes, joined in the same way and giving the same keys
// in the same order. A program built before the last change to a table fails here.
TEST(CatalogLookup, EmbedsThePiecesAsTheyStand)
{
    const auto& sheets = catalog_sheets();
    std::string script_text;
    // The count comes from the library, while sheets and piece_layouts are indexed with it, so all
    // three have to agree on the number of pieces.
    for (int p = 0; p < qm::catalog_piece_count; ++p) {
        EXPECT_EQ(qm::catalog_piece(p), sheets[p].bytes) << piece_layouts[p].file;
        // One line feed goes between two pieces and none before the first or after the last. As
        // each piece already ends with one, the joined text has an empty line at each seam.
        if (p > 0)
            script_text += '\n';
        script_text += sheets[p].bytes;
    }
    EXPECT_EQ(qm::catalog_script_text(), script_text);

    std::vector<std::string_view> order = qm::catalog_keys();
    // An ASSERT, so that the walk below compares two lists that are meant to be of equal length.
    ASSERT_EQ(order.size(), catalog_size);
    // Runs on across the sheets, because the library returns one flat list for all pieces.
    std::size_t i = 0;
    for (const auto& sheet : sheets)
        for (const auto& row : sheet.rows) {
            // order has 712 entries at this point, but the files could hold more rows than that.
            // The guard keeps the index within the list, and the row counts are reported by the
            // order test.
            if (i < order.size()) {
                EXPECT_EQ(order[i++], row.key);
            }
        }
}

// Goes through the catalog twice. The first pass names the language in the call, the second sets
// it as the current one; the two must give the same texts, and those of the files. The second pass
// also fills in each text.
TEST(CatalogLookup, EveryKeyInEveryLanguage)
{
    // A copy, so that the value to restore does not depend on anything that changes with the
    // language.
    const std::string before(qm::language_code());
    for (const auto& sheet : catalog_sheets()) {
        for (const auto& row : sheet.rows) {
            // Stops at the first unknown key, before the translation functions are asked for it.
            ASSERT_TRUE(qm::has_key(row.key)) << row.key;
            for (int l = 0; l < language_count; ++l)
                EXPECT_EQ(qm::translate_in(row.key, static_cast<qm::Language>(l)), row.text[l]) << row.key;
        }
    }
    for (int l = 0; l < language_count; ++l) {
        // Besides switching the language this confirms that the code in column l stands for the
        // enum value l, on which each cast from a column index in this file relies.
        ASSERT_EQ(static_cast<int>(qm::set_language(language_codes[l])), l);
        for (const auto& sheet : catalog_sheets()) {
            for (const auto& row : sheet.rows) {
                EXPECT_EQ(qm::translate(row.key), row.text[l]) << row.key;
                // Declared outside the macro, because EXPECT_NO_THROW puts its statement into a
                // block of its own and the result is needed after it.
                std::string filled;
                // Each text gets three values, including those with fewer placeholders or none, so
                // surplus values must be accepted. For "Page {0} of {1}" the result is "Page A of
                // B" and the "C" goes unused.
                EXPECT_NO_THROW(filled = qm::translate_with(row.key, {"A", "B", "C"})) << row.key;
                // The values are plain letters, so a "{N}" in the result can only be one that was
                // not filled.
                EXPECT_TRUE(brace_placeholders(filled).empty()) << row.key << ": " << filled;
            }
        }
    }
    qm::set_language(before);
    // The key must match exactly: neither an empty key nor one with a blank at its end may be
    // recognised.
    EXPECT_FALSE(qm::has_key(""));
    EXPECT_FALSE(qm::has_key("help_offline "));
    // The reverse of the check in the caption test, which asks translate_caption for a catalog
    // key. Together they show that neither lookup falls back on the other's table.
    for (const auto& row : caption_sheet().rows)
        EXPECT_FALSE(qm::has_key(row.key)) << row.key;
}

// ---- Keys the sources use --------------------------------------------------------------------

TEST(CatalogUse, EveryKeyTheProgramLooksUpExists)
{
    // Only the names are needed here, for a quick test of membership.
    std::set<std::string> catalog;
    for (const auto& [key, row] : catalog_rows())
        catalog.insert(key);

    // The pattern finds literal first arguments of translate, translate_with, translate_in and
    // message_error, also behind a namespace. translate_caption does not match, since the name
    // must be followed by the parenthesis; it has its own search below. A key passed in a variable
    // is not seen.
    auto cpp = find_uses(source_dir / "src", {".cpp", ".h", ".hpp", ".cc"},
                         {std::regex(R"(\b(?:translate(?:_with|_in)?|message_error)\s*\(\s*"([^"\\]*)\")")});
    // If the functions were renamed, the search would find nothing and the loop below would pass
    // without checking a key. This makes that case a failure.
    EXPECT_FALSE(cpp.empty()) << "no lookup found in src/: is the pattern still right?";
    for (const auto& use : cpp)
        EXPECT_TRUE(catalog.count(use.key)) << use.file << ":" << use.line << ": unknown key " << use.key;
    // Kept apart from the catalog keys, so that a catalog key passed to translate_caption is
    // reported, just as the function itself refuses it.
    std::set<std::string> captions;
    for (const auto& row : caption_sheet().rows)
        captions.insert(row.key);
    // The temporary list returned by find_uses lives until the loop has ended, as a range-based
    // for extends its life.
    for (const auto& use : find_uses(source_dir / "src", {".cpp", ".h", ".hpp", ".cc"},
                                     {std::regex(R"(\btranslate_caption\s*\(\s*"([^"\\]*)\")")}))
        EXPECT_TRUE(captions.count(use.key)) << use.file << ":" << use.line << ": unknown caption " << use.key;

    // The script's lookups: its own caption keys count as well. Keys composed
    // at run time ("analysis_type_$kind") are not literal words and so not
    // matched; "progress" is the review status line's own word, not a key.
    std::set<std::string> script_known = catalog;
    for (const auto& row : caption_sheet().rows)
        script_known.insert(row.key);
    // An optional pair of quotes around a word that must be followed by a blank, a bracket or a
    // closing brace. In "analysis_type_$kind" the letters run up to the dollar sign, which is none
    // of these, and no shorter part fits either. The raw string needs its own delimiter, because
    // the pattern contains a parenthesis followed by a quote, which would end a plain one.
    const std::string word = R"re("?([A-Za-z][A-Za-z0-9_.-]*)"?(?=[\s\]}]))re";
    // Four forms of lookup: a bracketed tr call, editorCaption, editorStatus and reviewStatus.
    // editorStatus takes another word before the key, which its pattern skips with \S+. A new
    // helper that takes a key needs a pattern here, else its keys go unchecked.
    auto tcl = find_uses(source_dir / "ui", {".tcl"},
                         {std::regex(R"(\[\s*tr\s+)" + word), std::regex(R"(\beditorCaption\s+)" + word),
                          std::regex(R"(\beditorStatus\s+\S+\s+)" + word),
                          std::regex(R"(\breviewStatus\s+)" + word)},
                         {"progress"});
    // One message per place of use, with file and line, so a key that was renamed in the table
    // shows all the spots in the script that still have the old name.
    for (const auto& use : tcl)
        EXPECT_TRUE(script_known.count(use.key)) << use.file << ":" << use.line << ": unknown key " << use.key;
}

}  // namespace
