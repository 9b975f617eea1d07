// What the library keeps for the vision row model: training samples (the
// grey option-area pictures of confirmed gradings, with the teacher's
// answer), their ZIP export, the collection switch, and the installed model's
// two files in app_files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/sqlite.h"
#include "library/workspace.h"
#include "platform/files.h"
#include "records/scan.h"

namespace qm {

constexpr std::string_view vision_descriptor_file = "vision_model/model.json";
constexpr std::string_view vision_svm_file = "vision_model/quiremark-marker-model.yml";

// The first 24 lower-case hexadecimal digits of the SHA-256 of
// "<width>x<height>:L" followed by the pixels: the same picture always gets
// the same id. The sample must hold exactly width * height pixels.
std::string training_sample_id(const RowSample& sample);

// Stores (or replaces, by id) one sample with its metadata and its picture as
// a greyscale PNG. One statement: runs inside the caller's transaction.
Status save_training_sample(sql::Connection& c, const RowSample& sample, std::string_view kind,
                            std::string_view answer);

// Writes every sample, in id order, and "manifest.json" as a ZIP to a file
// the teacher chose (extension "zip"); returns the number of samples.
// "work_no_samples" without samples, "work_sample_id" for a stored id that is
// not 24 hexadecimal digits; no file is written on any failure.
Result<size_t> export_training_samples(WorkLibrary& library, const fs::Path& target);

Status clear_training_samples(WorkLibrary& library);
Status set_training_opt_in(WorkLibrary& library, bool on);

struct TrainingStatus {
    bool collecting = false;       // preference lumo_training_opt_in is "1"
    uint64_t samples = 0;
    bool model_installed = false;  // the SVM file is present
};
Result<TrainingStatus> training_status(WorkLibrary& library);

// With a path: reads "model.json" beside the given SVM text file and the file
// itself, checks the pair with the vision model loader and replaces the
// installed pair. Without: removes the installed model. Any failure leaves the
// previously installed model as it was.
Status install_vision_model(WorkLibrary& library, const std::optional<fs::Path>& svm_file);

// The content of an app_files row, or nothing when there is no such row. A
// content not stored as a blob is an error.
Result<std::optional<std::string>> read_app_file(sql::Connection& c, std::string_view name);
Result<std::optional<std::string>> read_app_file(WorkLibrary& library, std::string_view name);

// The collected samples counted by their metadata: "vorm" "rond" is a round
// box (anything else square); "gekozen" an array of no, one, or two or more
// letters (not an array: no choice). A metadata text that is not JSON is
// the reader's error.
struct SampleSummary {
    uint64_t round = 0;
    uint64_t square = 0;
    uint64_t no_choice = 0;
    uint64_t one_choice = 0;
    uint64_t multiple_choice = 0;
};
Result<SampleSummary> summarize_training_samples(WorkLibrary& library);

}  // namespace qm
