// The marks survey: the black-box scans at full size. Many students'
// booklets (every mark the fixture knows: clear fills, ticks of every size
// and slant, light shadings, smudges, erasures, ...) scanned with many
// scanner settings, read back by the scan import. Prints the table of
// certain right / review / certain wrong per mark kind and setting, the
// share of clear fills and of single plain ticks read certain, and every
// certain wrong answer; exits 1 if there is one.
//
// With a file name as its argument it also writes one line per option box
// (CSV) with what the reading's doubt rules measure there: the band's paper
// white, the two scores, the interior's relative greys (in bins of 5), the
// ink beside and inside the box and how much of the ink beside it belongs to
// a stroke in another box. The thresholds of those rules were chosen from
// such a file.
//
//   build-release/bench/marks_survey [options.csv] [students per setting]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "core/i18n.h"
#include "core/numbers.h"
#include "platform/pdf.h"
#include "scan/marks.h"
#include "scan/recognition.h"
#include "scan/scan_import.h"
#include "support/blackbox.h"
#include "support/temp.h"

namespace {

using qmtest::ScanSettings;

constexpr uint32_t seed = 71122031;

// The black-box test's distortions, then brightness and paper tints alone
// and with the rest.
const ScanSettings settings[] = {
    {"clean 300 dpi"},
    {"rotated +3", 3.0},
    {"rotated -3, shifted", -3.0, 1, 2.5, -1.8},
    {"scaled 0.97", 0.6, 0.97},
    {"scaled 1.03", -1.0, 1.03, -1.0, 0.8},
    {"shifted 3 mm", 0, 1, 3.0, 2.5},
    {"blurred", 0.4, 1, 0, 0, 0.8},
    {"noisy", -0.8, 1, 0, 0, 0, 10},
    {"JPEG 40", 1.2, 1, 0, 0, 0, 0, 40},
    {"quarter turn clockwise", 0.5, 1, 0, 0, 0, 0, 85, 1},
    {"upside down", -0.7, 1, 1, 1, 0, 0, 85, 2},
    {"150 dpi scan", 1.0, 1, 0, 0, 0.5, 4, 75, 0, 150},
    {"grey paper, everything at once", 1.5, 0.985, 1.5, -1.2, 0.6, 6, 50, 0, 150, 236},
    {"200 dpi, turned 1", 1.0, 1, 0, 0, 0.5, 3, 80, 0, 200},
    {"brightness 0.9", 0.3, 1, 0, 0, 0, 3, 85, 0, 300, 255, {255, 255, 255}, 0.9},
    {"brightness 1.1", -0.4, 1, 0, 0, 0, 3, 85, 0, 300, 255, {255, 255, 255}, 1.1},
    {"warm paper", 0.8, 1, 0, 0, 0, 3, 85, 0, 300, 255, {255, 242, 220}},
    {"grey paper 225", -0.6, 1, 0, 0, 0, 3, 85, 0, 300, 225},
    {"warm paper, brightness 1.1, 150 dpi", 1.1, 1, 0, 0, 0.5, 5, 60, 0, 150, 255, {255, 240, 215}, 1.1},
    {"grey paper, brightness 0.9, noisy", -1.2, 1, 0, 0, 0.4, 8, 70, 0, 300, 240, {236, 236, 240}, 0.9},
    {"brightness 1.05, blurred, JPEG 50", 0.7, 1, 0, 0, 0.8, 4, 50, 0, 300, 255, {255, 255, 255}, 1.05},
    {"brightness 0.95, warm, 200 dpi", -0.9, 1, 0, 0, 0.5, 4, 75, 0, 200, 255, {255, 246, 228}, 0.95},
};

// One option box as the doubt rules see it, in the scan import's own steps.
void write_options(std::ofstream& csv, const ScanSettings& s, const qmtest::ScannedBatch& batch)
{
    auto doc = qm::open_pdf_document_in(QM_DIST_DIR, batch.pdf);
    if (!doc.ok())
        return;
    const uint32_t per = batch.model.pages_per_student;
    for (uint32_t p = 0; p < uint32_t(qm::pdf_page_count(**doc)); ++p) {
        const qmtest::Booklet& b = batch.booklets[p / per];
        const uint32_t page_number = p % per + 1;
        auto rendering = qm::render_pdf_page(**doc, p, qm::recognition_scale);
        if (!rendering.ok())
            continue;
        const qm::PageImage page = qm::straighten_page(std::move(rendering).value(), qm::recognition_scale);
        const qm::MarkerMap markers = qm::read_page_markers(page);
        auto located = qm::locate_page_questions(batch.model, page_number, page.width(), markers);
        if (!located.ok())
            continue;
        for (size_t i = 0; i < located->size(); ++i) {
            const qm::LocatedQuestion& lq = (*located)[i];
            const qm::Question& q = *lq.question;
            if (q.kind != "single" && q.kind != "multiple")
                continue;
            const double bottom = lq.fixed_bottom ? lq.bottom
                                  : i + 1 < located->size() ? (*located)[i + 1].top
                                                            : page.height() / qm::recognition_scale;
            const uint32_t y0 = uint32_t(lq.top * qm::recognition_scale);
            const uint32_t y1 = std::min(page.height(), uint32_t(bottom * qm::recognition_scale));
            const qm::OptionColumn column = qm::locate_option_column(page, q, y0, y1, lq.dx, lq.dy);
            const std::vector<double> rows = qm::option_rows(page, q, y0, y1, column.x, column.dy);
            if (rows.size() != q.options.size())
                continue;
            const qm::MarkReading reading = qm::read_marks(page, q, y0, y1, column.x, column.dy, rows);
            const bool doubtful = qm::doubtful_marks(page, q, y0, y1, column.x, rows, reading);
            const qmtest::FilledQuestion* f = nullptr;
            for (const qmtest::FilledQuestion& a : b.answers)
                if (a.number == q.number)
                    f = &a;
            if (!f)
                continue;
            const uint8_t paper = qm::band_paper_white(page, y0, y1);
            for (size_t k = 0; k < q.options.size(); ++k) {
                const std::string& label = q.options[k];
                auto m = f->marks.find(label);
                const bool chosen = std::count(f->truth.begin(), f->truth.end(), label) > 0;
                const qm::OptionScores sc = qm::option_scores(page, column.x, rows[k]);
                const qm::OptionInk ink = qm::option_ink(page, q, column.x, rows[k]);
                const qm::InteriorTone tone = qm::interior_tone(page, q, column.x, rows[k], paper);
                const uint32_t traced = qm::ink_traced_elsewhere(page, q, column.x, rows, k, paper);
                csv << '"' << s.name << "\"," << b.index << ',' << q.number << ',' << q.kind << ",\"" << f->situation
                    << "\"," << label << ",\"" << (m == f->marks.end() ? "none" : qmtest::mark_label(m->second))
                    << "\"," << chosen << ',' << int(paper) << ',' << qm::format_fixed(sc.ink, 3) << ','
                    << qm::format_fixed(sc.dark, 3) << ',' << qm::format_fixed(tone.mean, 2) << ',' << ink.left << ','
                    << ink.right << ',' << ink.interior << ',' << traced << ',' << !reading.needs_review << ','
                    << doubtful << ",\"";
                for (int bin = 0; bin < 52; ++bin) {
                    uint32_t n = 0;
                    for (int v = bin * 5; v < std::min(256, bin * 5 + 5); ++v)
                        n += tone.histogram[size_t(v)];
                    csv << (bin ? " " : "") << n;
                }
                csv << "\"\n";
            }
        }
    }
    qm::close_pdf_document(std::move(doc).value());
}

}  // namespace

int main(int argc, char** argv)
{
    qm::set_language("en");
    const std::string fonts = (qm::fs::Path(QM_DIST_DIR) / "windows").string();
    setenv("WINDIR", fonts.c_str(), 1);
    const uint32_t per_setting = argc > 2 ? uint32_t(std::atoi(argv[2])) : 6;
    std::ofstream csv;
    if (argc > 1) {
        csv.open(argv[1]);
        csv << "setting,student,question,kind,situation,option,mark,chosen,paper,ink,dark,mean,left,right,interior,"
               "traced,certain_reading,doubtful,bins\n";
    }
    const qmtest::ClassSheets cls = qmtest::make_class(qmtest::realistic_draft(), per_setting * std::size(settings));
    // Light shadings up to 230, lighter than the black-box test's: where
    // the scan no longer shows them is part of what this measures.
    std::vector<uint8_t> greys = qmtest::visible_shading_greys();
    for (uint8_t g : {210, 220, 230})
        greys.push_back(g);
    const uint8_t lightest_visible = qmtest::visible_shading_greys().back();
    qmtest::TallyTable by_kind;
    qmtest::Tally clear, beside_erasure, plain_tick;
    uint32_t wrong = 0, unseen = 0;
    for (size_t si = 0; si < std::size(settings); ++si) {
        const ScanSettings& s = settings[si];
        std::vector<uint32_t> places;
        for (uint32_t k = 0; k < per_setting; ++k)
            places.push_back(uint32_t(si) * per_setting + k);
        auto batch = qmtest::scan_batch(cls, places, s, seed, {}, greys);
        if (!batch.ok()) {
            std::fprintf(stderr, "%s: %s\n", s.name.c_str(), batch.error().text().c_str());
            return 1;
        }
        qmtest::Scratch dir;
        auto back = qmtest::read_back(cls, *batch, dir.path());
        if (!back.ok()) {
            std::fprintf(stderr, "%s: %s\n", s.name.c_str(), back.error().text().c_str());
            return 1;
        }
        qmtest::Tally here;
        for (const qmtest::ReadQuestion& q : back->questions) {
            const qmtest::FilledQuestion& f = *q.filled;
            if (f.kind != "single" && f.kind != "multiple")
                continue;
            here.add(q.verdict);
            for (const std::string& kind : qmtest::mark_kinds(f))
                by_kind.add(kind, s.name, q.verdict);
            if (f.expect == qmtest::Expect::Certain)
                clear.add(q.verdict);
            bool erased = false, too_light = false;
            for (const auto& [label, m] : f.marks) {
                erased |= m == qmtest::Mark::Erased;
                too_light |= m == qmtest::Mark::Shading && m.grey > lightest_visible;
            }
            if (erased && !too_light && f.situation.find("erased") != std::string::npos)
                beside_erasure.add(q.verdict);
            if (qmtest::single_plain_tick(f))
                plain_tick.add(q.verdict);
            if (q.verdict == qmtest::Verdict::CertainWrong) {
                // A shading lighter than the black-box test's may be lost to
                // the scanner: reported, not failed.
                ++(too_light ? unseen : wrong);
                std::printf("CERTAIN AND WRONG%s (%s): %s\n", too_light ? ", too light to see" : "", s.name.c_str(),
                            q.detail.c_str());
            }
        }
        std::printf("%-40s %4u questions: %4u certain right, %4u review, %u certain wrong\n", s.name.c_str(),
                    here.total(), here.right, here.review, here.wrong);
        std::fflush(stdout);
        if (csv.is_open())
            write_options(csv, s, *batch);
    }
    by_kind.print("Choice questions by mark kind and scanner setting");
    std::printf("\nclear fills (questions with pencil and ballpoint fills only): "
                "%u of %u certain and right, %u in review, %u certain and wrong\n",
                clear.right, clear.total(), clear.review, clear.wrong);
    std::printf("clear fills beside an erased box: %u of %u certain and right, %u in review, %u certain and wrong\n",
                beside_erasure.right, beside_erasure.total(), beside_erasure.review, beside_erasure.wrong);
    std::printf("single plain ticks (one tick of the usual size, centred): %u of %u certain and right, %u in review, "
                "%u certain and wrong\n",
                plain_tick.right, plain_tick.total(), plain_tick.review, plain_tick.wrong);
    std::printf("certain and wrong: %u; on shadings lighter than %u, which the scan may lose: %u\n", wrong,
                unsigned(lightest_visible), unseen);
    return wrong ? 1 : 0;
}
