// The black-box scans: a class's booklets printed by our own sheet writer,
// filled in by students (filled_sheets.h), scanned with one scanner's
// distortions into a PDF and read back by the scan import, each question's
// reading held against what the student meant. Shared by the black-box test,
// which runs a few booklets per distortion, and the marks survey benchmark,
// which runs many more.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "platform/files.h"
#include "records/scan.h"
#include "scan/scan_import.h"
#include "support/filled_sheets.h"

namespace qmtest {

// One student's booklet as filled in.
struct Booklet {
    qm::Participant student;
    uint32_t index = 0;  // the student's place in the class, which seeds the marks
    std::vector<FilledQuestion> answers;
};

// The scanned booklets of some students with what they meant; `pages` are
// the scanned page images in the PDF's order.
struct ScannedBatch {
    qm::Model model;
    std::vector<Booklet> booklets;
    std::vector<qm::PageImage> pages;
    std::string pdf;
};

// The booklets of the students at these places in the class, filled in
// from `seed` + place (light shadings of these greys), scanned with `scan`
// (noise from `seed` too), the pages muddled when `shuffle` is given (a pile
// dropped on the floor, `shuffle` seeding the order).
qm::Result<ScannedBatch> scan_batch(const ClassSheets& cls, const std::vector<uint32_t>& places,
                                    const ScanSettings& scan, uint32_t seed, std::optional<uint32_t> shuffle = {},
                                    const std::vector<uint8_t>& greys = visible_shading_greys());

// scan_batch in its two steps, for tests that scan the same filled booklets
// with several scanners: the booklets filled in, their pages at 300 dpi in
// booklet order...
struct FilledBatch {
    qm::Model model;
    std::vector<Booklet> booklets;
    std::vector<qm::PageImage> pages;
};
qm::Result<FilledBatch> fill_batch(const ClassSheets& cls, const std::vector<uint32_t>& places, uint32_t seed,
                                   const std::vector<uint8_t>& greys = visible_shading_greys());
// ...and these scanned with `scan`, exactly as scan_batch does with the same
// seed. `noise` replaces the page noise of scan_batch when given: it gets the
// scanned page and its noise seed.
ScannedBatch scan_filled(const FilledBatch& filled, const ScanSettings& scan, uint32_t seed,
                         std::optional<uint32_t> shuffle = {},
                         const std::function<qm::PageImage(qm::PageImage, uint32_t)>& noise = {});

// How a question came back.
enum class Verdict { CertainRight, Review, CertainWrong };

struct ReadQuestion {
    const Booklet* booklet = nullptr;
    const FilledQuestion* filled = nullptr;
    const qm::ScanRow* row = nullptr;  // nullptr when the import made none
    Verdict verdict = Verdict::Review;
    std::string detail;  // who, what was marked and meant, what was read
};

// The batch read back by the scan import with `options` (through a fixture
// library in `folder`), one entry per filled-in question.
struct ReadBack {
    qm::fs::Path library;
    qm::fs::Path pdf;
    qm::ScanImport imported;
    std::vector<ReadQuestion> questions;
};
qm::Result<ReadBack> read_back(const ClassSheets& cls, const ScannedBatch& batch, const qm::fs::Path& folder,
                               const qm::ScanOptions& options = {});

// The kinds of mark a question holds, one entry each ("pencil", "light
// shading 195", "large tick", ...; "empty" for a question left blank).
std::vector<std::string> mark_kinds(const FilledQuestion& f);

// A question with one mark only: a plain tick centred on its box.
bool single_plain_tick(const FilledQuestion& f);

// Certain and right, in review, certain and wrong.
struct Tally {
    uint32_t right = 0, review = 0, wrong = 0;
    void add(Verdict v);
    void add(const Tally& t);
    uint32_t total() const { return right + review + wrong; }
};

// A table of tallies by row name (mark kind) and column name (distortion),
// printed with one line per row and a cell "right/review/wrong" per column.
class TallyTable {
public:
    void add(const std::string& row, const std::string& column, Verdict v);
    void print(const char* title) const;
    Tally row_total(const std::string& row) const;

private:
    std::vector<std::string> columns_;
    std::map<std::string, std::map<std::string, Tally>> cells_;
};

std::string joined(const std::vector<std::string>& v);
std::string describe(const FilledQuestion& f);

}  // namespace qmtest
