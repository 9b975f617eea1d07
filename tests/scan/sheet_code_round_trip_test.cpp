// Every payload the sheet code can build comes back from the printed page as
// the same bytes: the answer sheets, the proof and the answer key of tests
// whose ids hold a NUL, non-ASCII text or are as long as a QR code can carry,
// printed, rendered as the scan import renders them and read back. An id that
// the payload grammar cannot carry ("|") is refused before anything prints.
#include <gtest/gtest.h>

#include "authoring/maker.h"
#include "authoring/sheets.h"
#include "core/i18n.h"
#include "platform/pdf.h"
#include "records/sheet_code.h"
#include "scan/recognition.h"
#include "scan/scan_import.h"

namespace {

const qm::fs::Path dist = QM_DIST_DIR;
const qm::fs::Path fonts = dist / "windows";
constexpr std::string_view admin = "0123456789abcdef";
constexpr std::string_view student = "fedcba9876543210";

qm::Draft draft_with_id(std::string id)
{
    qm::Draft d;
    d.title = "Round trip";
    d.exam_id = std::move(id);
    qm::Q q = qm::default_question();
    q.text = "Which one?";
    q.options = {{"A", "this"}, {"B", "that"}};
    q.correct = {"A"};
    d.questions.push_back(q);
    return d;
}

// The first page's payload as the scan import reads it: at 150 dpi, and at
// 300 dpi when the code is unreadable there.
struct Read {
    std::optional<std::string> payload;
    double dpi = 0;
};

Read read_first_page(const std::string& pdf)
{
    for (double scale : {qm::recognition_scale, qm::qr_retry_scale}) {
        qm::PageImage page;
        {
            auto doc = qm::open_pdf_document_in(dist, pdf);
            EXPECT_TRUE(doc.ok());
            if (!doc.ok())
                return {};
            auto rendered = qm::render_pdf_page(**doc, 0, scale);
            EXPECT_TRUE(rendered.ok());
            if (!rendered.ok())
                return {};
            page = std::move(rendered).value();
        }
        if (auto payload = qm::read_page_qr(qm::straighten_page(std::move(page), scale)))
            return {payload, scale * 72};
    }
    return {};
}

// `n` bytes of NULs, ASCII and two-byte characters, never a "|".
std::string long_id(size_t n)
{
    std::string s;
    const std::string piece = std::string("Q\0\xC3\xA9", 4) + "7";
    while (s.size() + piece.size() <= n)
        s += piece;
    s.resize(n, 'z');
    return s;
}

}  // namespace

TEST(SheetCodeRoundTrip, EveryPayloadReadsBackAsItsBytes)
{
    qm::set_language("en");
    const size_t longest = qm::max_exam_id_bytes;
    // The answer key also prints the id in its footer, in Arial: an id with
    // a character Arial lacks gets the key refused with that character named.
    struct Case {
        const char* what;
        std::string exam_id;
        std::string key_refusal;  // the character of the id that Arial lacks
    } cases[] = {
        {"an id the program makes", "00ff13a9c0de4b21", ""},
        {"a NUL inside", std::string("exam\0id\0", 8), std::string(1, '\0')},
        {"a NUL first", std::string("\0exam", 5), std::string(1, '\0')},
        {"non-ASCII", "Prüfung – Ελληνικά", ""},
        {"beyond Arial", "日本 🙂", "日"},
        {"the longest id, NULs and all", long_id(longest), std::string(1, '\0')},
        {"the longest id, printable", std::string(longest - 2, 'k') + "é", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const qm::Draft d = draft_with_id(c.exam_id);
        auto valid = qm::validate_draft(d);
        ASSERT_TRUE(valid.ok()) << valid.error().text();

        auto sheets = qm::make_sheets_pdf(d, admin, "4A", "2030-01-05", {{std::string(student), "7", "Ada"}}, fonts);
        ASSERT_TRUE(sheets.ok()) << sheets.error().text();
        Read r = read_first_page(sheets->pdf);
        ASSERT_TRUE(r.payload) << "answer sheet unreadable";
        EXPECT_EQ(r.dpi, 150);
        EXPECT_EQ(*r.payload, qm::with_layout(qm::answer_sheet_payload(admin, student, c.exam_id, 1)));
        auto code = qm::parse_sheet_code(*r.payload);
        ASSERT_TRUE(code.ok()) << code.error().text();
        EXPECT_EQ(code->at("EXAM"), c.exam_id);
        EXPECT_EQ(code->at("ADMIN"), admin);
        EXPECT_EQ(code->at("STUDENT"), student);
        EXPECT_EQ(code->at("PAGE"), "1");
        EXPECT_EQ(qm::payload_administration(*r.payload), std::string(admin));

        auto proof = qm::make_proof_pdf(d, fonts);
        ASSERT_TRUE(proof.ok()) << proof.error().text();
        r = read_first_page(proof->pdf);
        ASSERT_TRUE(r.payload) << "proof unreadable";
        EXPECT_EQ(*r.payload, qm::with_layout(qm::proof_payload(c.exam_id, 1)));

        auto key = qm::make_answer_key_pdf(d, fonts);
        if (!c.key_refusal.empty()) {
            ASSERT_FALSE(key.ok());
            EXPECT_EQ(key.error().text(), qm::translate_with("doc_missing_glyph", {c.key_refusal}));
            continue;
        }
        ASSERT_TRUE(key.ok()) << key.error().text();
        r = read_first_page(*key);
        ASSERT_TRUE(r.payload) << "answer key unreadable";
        code = qm::parse_sheet_code(*r.payload);
        ASSERT_TRUE(code.ok()) << code.error().text();
        EXPECT_EQ(code->at("MODEL"), c.exam_id);
    }

    // "|" would split the id in two on reading, and a longer id makes a code
    // too dense to scan: refused by the draft rules, so nothing prints.
    for (std::string id : {std::string("a|b"), std::string("|"), std::string("ab|"), long_id(longest + 1),
                           std::string(longest - 1, 'k') + "é"}) {
        const qm::Draft d = draft_with_id(id);
        EXPECT_EQ(qm::validate_draft(d).error().text(), qm::translate("maker.exam_id_invalid")) << id;
        EXPECT_EQ(qm::make_proof_pdf(d, fonts).error().text(), qm::translate("maker.exam_id_invalid")) << id;
    }
}
