// A class scanned at 200 dpi, an office scanner's usual "scan to PDF",
// each sheet with its own mishaps (turned up to 2.5 degrees either way,
// shifted up to 10 pixels, blurred, noisy, on grey paper, JPEG at 85 or 50),
// imported by the scan import and graded: the reviewed-work PDF with the
// scans and their annotations is made for every student, and the class
// print of the graded work through the file back end completes for the
// whole class. Both place their annotations by the question-number grids
// found on the archived scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

#include "authoring/pdf_oracles.h"
#include "core/i18n.h"
#include "library/graded_class.h"
#include "library/library_fixture.h"
#include "library/print_jobs.h"
#include "library/reviewed_pdf.h"
#include "support/filled_sheets.h"
#include "support/scanner.h"

namespace {

namespace fs = std::filesystem;

struct Mishap {
    double degrees;
    double shift_x, shift_y;  // pixels of the 200 dpi scan
    double blur;              // sigma, pixels of the 300 dpi page (as ScanSettings takes it)
    double noise;
    uint8_t paper;
    int quality;
};
const Mishap mishaps[] = {
    {0.3, 10, -7, 0, 0, 255, 85},   {-1.0, 0, 0, 0.9, 0, 255, 85},  {1.0, -6, 4, 0, 8, 255, 50},
    {-0.3, 3, 8, 0, 0, 225, 85},    {2.5, 0, 0, 0.5, 4, 240, 50},   {-2.5, 8, 2, 0.7, 5, 235, 85},
    {0.6, -10, -5, 0.3, 3, 245, 50}, {-0.8, 4, -4, 0.9, 6, 230, 85}, {1.7, 0, 10, 0, 0, 255, 50},
};

qmtest::ScanPage scanned_at_200(size_t i, qm::PageImage page)
{
    const Mishap& m = mishaps[i % std::size(mishaps)];
    qmtest::ScanSettings s;
    s.dpi = 200;
    s.degrees = m.degrees;
    s.dx_mm = m.shift_x * 25.4 / 200;
    s.dy_mm = m.shift_y * 25.4 / 200;
    s.blur = m.blur;
    s.paper = m.paper;
    qm::PageImage scan = qmtest::scan_page(page, s, uint32_t(i));
    if (m.noise > 0)
        scan = qmtest::quick_noisy(scan, m.noise, uint32_t(i));
    return qmtest::scan_page(scan, m.quality);
}

std::vector<std::string> entries(const fs::path& dir)
{
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(GradedScanAt200Dpi, EveryStudentsGradedWorkIsMadeAndTheClassPrints)
{
    qm::set_language("en");
    qmtest::Scratch dir;
    std::string roster;
    for (int i = 0; i < 10; ++i)
        roster += std::to_string(21 + i) + "\tStudent " + std::to_string(i + 1) + "\n";
    fs::create_directories(dir.path() / "class");
    auto graded = qmtest::make_graded_class(dir.path() / "class", roster, scanned_at_200);
    ASSERT_TRUE(graded.ok()) << graded.error().text();
    const qmtest::ScanClass& cls = graded->cls;
    ASSERT_EQ(cls.students.size(), 10u);

    {
        auto lib = qm::open_library_file(cls.library);
        ASSERT_TRUE(lib.ok()) << lib.error().text();
        fs::create_directories(dir.path() / "out");
        for (const qm::Participant& p : cls.students) {
            const fs::path path = dir.path() / "out" / (p.student_id + ".pdf");
            auto s = qm::write_reviewed_pdf(**lib, cls.administration_id, p.student_id, path, {"scans", "points", "key"});
            EXPECT_TRUE(s.ok()) << p.name << ": " << s.error().text();
            if (!s.ok())
                continue;
            auto bytes = qm::fs::read_file(path);
            ASSERT_TRUE(bytes.ok());
            const std::string text = qmtest::PdfFile(*bytes).text();
            for (const qm::Question& q : cls.model.questions)
                EXPECT_NE(text.find(qm::translate_with("doc_question_short", {std::to_string(q.number)})),
                          std::string::npos)
                    << p.name << ", question " << q.number;
        }
    }

    const fs::path tmp = dir.path() / "tmp", printer = dir.path() / "printer";
    fs::create_directories(tmp);
    fs::create_directories(printer);
    setenv("TMPDIR", tmp.c_str(), 1);
    qm::StudentLabels students;
    for (const qm::Participant& p : cls.students)
        students.emplace_back(p.student_id, qm::participant_label(p));
    auto device = qm::choose_file_device(printer.string());
    ASSERT_TRUE(device.ok()) << device.error().text();
    std::atomic<bool> stop{false};
    auto printed = qm::print_graded_job(cls.library, cls.administration_id, students, {"scans", "points", "key", "grade"},
                                        *device->device, stop, [](uint64_t, const std::string&) {});
    unsetenv("TMPDIR");
    ASSERT_TRUE(printed.ok()) << printed.error().text();
    EXPECT_EQ(*printed, 10u);
    std::vector<std::string> jobs = entries(printer);
    jobs.erase(std::remove(jobs.begin(), jobs.end(), "printer.json"), jobs.end());
    EXPECT_EQ(jobs.size(), 10u);
    EXPECT_TRUE(entries(tmp).empty());
}

}  // namespace
