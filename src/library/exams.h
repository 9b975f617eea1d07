// Tests in the library: a test's row and its stored package, written in one
// step, and the package read back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "authoring/sheets.h"
#include "library/workspace.h"
#include "platform/files.h"
#include "records/draft.h"

namespace qm {

// Stores the test (exam id, title and subject of the draft, the version
// label) with `package` as its only file, in one transaction. A test that
// an administration uses is never changed ("work_exam_in_use"). Saving
// again keeps the creation time and drops the proof layout and the stored
// proof PDF.
Status save_exam(WorkLibrary& lib, const Draft& draft, std::string package, std::string_view version_label);

// The stored package bytes, unchecked. Any failure, a missing package
// included, is "work_no_package" with the cause after it.
Result<std::string> load_exam_package(WorkLibrary& lib, std::string_view exam_id);
Result<std::string> load_exam_package(sql::Connection& c, std::string_view exam_id);

// The editor's save: the test row (created, or its title, subject and
// version label changed) and its package, in one transaction. Unlike
// save_exam it saves a test whatever administrations it has; those keep
// their own issued models. With a proof, the proof's Model becomes the
// test's model, the proof PDF is stored and written to `proof_output`
// (extension "pdf") inside the transaction, so a file that cannot be
// written leaves the library unchanged. Without one, the stored model and
// proof stay as they were.
struct DraftProof {
    const SheetSet& proof;
    const fs::Path& output;
};
Status store_draft(WorkLibrary& lib, const Draft& draft, std::string package, const DraftProof* proof = nullptr);

// Copies the test's package, unchanged, out of another library file (read
// through open_library_copy) into this one, unless this one already holds
// a package of the test. The package must read back as a test with that
// very id ("desk_exam_id_mismatch").
Status recover_exam_package(WorkLibrary& lib, std::string_view exam_id, const fs::Path& other_library);

// The number of administrations of the test (0 for an unknown id).
Result<uint64_t> count_exam_administrations(WorkLibrary& lib, std::string_view exam_id);

// Deletes the test and everything that depends on it, in one transaction:
// its administrations' results, review positions, snapshots and scan
// layouts (and, by cascade, their archived scan pages and grade scales),
// the administrations, the stored package and proof, and the test row.
// Files outside the library stay. An unknown id deletes nothing.
Status delete_exam(WorkLibrary& lib, std::string_view exam_id);

}  // namespace qm
