// The PDF object model and writer: serialised forms, reserved numbers, the
// deflate rule and a file that an independent reader accepts.
#include "core/pdf_writer.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include "support/process.h"
#include "support/temp.h"

namespace {

using qm::pdf::Dict;
using qm::pdf::Object;

// Checks PDF output at three levels: the text of a single object, the numbering and compression
// inside a Document, and the bytes of a complete file. Single objects go through write_object by
// way of this helper. A Document hands out object numbers by reserve or add, has reserved ones
// filled by set, and needs a root before write succeeds. Compression is a separate step,
// compress_streams, which changes the stored objects in place. The last test follows the
// cross-reference offsets by hand and then gives the file to qpdf.
std::string text_of(const Object& o)
{
    std::string s;
    qm::pdf::write_object(s, o);
    return s;
}

std::string inflate(const std::string& data)
{
    // uncompress needs room for the whole output up front, and the zlib format does not store the
    // original size, so this is a generous guess. If it were too small the call would return
    // Z_BUF_ERROR and the expectation would fail.
    std::string out(data.size() * 20 + 1024, '\0');
    uLongf len = out.size();
    EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &len,
                         reinterpret_cast<const Bytef*>(data.data()), data.size()),
              Z_OK);
    // len went in as the capacity and came back as the bytes written; without the cut the string
    // would end in NUL padding and compare unequal.
    out.resize(len);
    return out;
}

TEST(PdfWriter, ObjectForms)
{
    // A real keeps a decimal part even when whole, so real(2) gives "2.0" while a plain integer
    // has none. Names and strings escape differently: in a name, space and # become # with two hex
    // digits, while in a string, parentheses and backslash get a backslash and the byte 1 becomes
    // the octal \001.
    struct Case {
        Object o;
        const char* text;
    } cases[] = {
        {Object(), "null"},
        {Object(true), "true"},
        {Object(-42), "-42"},
        {qm::pdf::real(595.2756), "595.2756"},
        {qm::pdf::real(2), "2.0"},
        {qm::pdf::name("FlateDecode"), "/FlateDecode"},
        {qm::pdf::name("A B#"), "/A#20B#23"},
        {Object::string("Adobe"), "(Adobe)"},
        {Object::string("a(b)c\\\n\x01"), "(a\\(b\\)c\\\\\\n\\001)"},
        {Object(std::vector<Object>{0, 0, qm::pdf::real(1.5)}), "[0 0 1.5]"},
        {Object(std::vector<Object>{}), "[]"},
        {Object(qm::pdf::Ref{12, 0}), "12 0 R"},
        {Object(Dict()), "<< >>"},
        {Object(Dict().set("Type", qm::pdf::name("Page")).set("Count", 3)), "<< /Type /Page /Count 3 >>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text_of(c.o), c.text);
}

TEST(PdfWriter, DictionariesKeepInsertionOrderAndReplaceInPlace)
{
    Dict d;
    // The second set of A changes the value where the key already stands, so the order stays Z, A,
    // M and A does not move to the end.
    d.set("Z", 1).set("A", 2).set("M", 3).set("A", 4);
    EXPECT_EQ(text_of(Object(d)), "<< /Z 1 /A 4 /M 3 >>");
    d.remove("Z");
    EXPECT_EQ(text_of(Object(d)), "<< /A 4 /M 3 >>");
}

TEST(PdfWriter, StreamsGetTheirLengthLast)
{
    // The Length of 999 is deliberately wrong: the writer leaves it out and puts the real count of
    // data bytes, 5, as the last key. Length1 is a different key and passes through.
    Object s = Object::stream(Dict().set("Length1", 5).set("Length", 999), "hello");
    EXPECT_EQ(text_of(s), "<< /Length1 5 /Length 5 >>\nstream\nhello\nendstream");
}

TEST(PdfWriter, ReservedNumbersAndNextNumbers)
{
    qm::pdf::Document doc("1.5");
    EXPECT_EQ(doc.reserve(), 1u);
    EXPECT_EQ(doc.reserve(), 2u);
    EXPECT_EQ(doc.add(Object(1)).number, 3u);
    EXPECT_EQ(doc.max_number(), 3u);
    // The root is set before the first write so that the failure below can come only from the
    // unfilled numbers and not from a lacking root.
    doc.set_root(qm::pdf::Ref{3, 0});
    auto unfilled = doc.write();
    ASSERT_FALSE(unfilled.ok());
    EXPECT_EQ(unfilled.error().text(), "PDF object 1 was reserved but never written");
    // Filling 1 and 2 is enough for the same document to be written: the failed write did not
    // spoil it.
    doc.set(1, Object(Dict()));
    doc.set(2, Object(Dict()));
    EXPECT_TRUE(doc.write().ok());

    qm::pdf::Document no_root("1.5");
    no_root.add(Object(1));
    EXPECT_FALSE(no_root.write().ok());
}

TEST(PdfWriter, DeflateKeptOnlyWhenAtLeast20BytesShorter)
{
    // Find the longest run of one byte whose deflated form saves fewer than
    // 20 bytes, and check both sides of that boundary.
    size_t boundary = 0;
    for (size_t n = 1; n < 200; ++n) {
        auto packed = qm::pdf::deflate_zlib(std::string(n, 'a'));
        ASSERT_TRUE(packed.ok());
        // True while packing saves fewer than 20 bytes. If a run packed to 11 bytes, n = 30 would
        // give 31 > 30 and stay plain, while n = 31 would give 31 > 31, which is false, and be
        // packed. The last n that passes is the boundary.
        if (packed->size() + 20 > n)
            boundary = n;
    }
    ASSERT_GT(boundary, 0u);
    qm::pdf::Document doc("1.5");
    auto short_ref = doc.add(Object::stream(Dict(), std::string(boundary, 'a')));
    auto long_ref = doc.add(Object::stream(Dict(), std::string(boundary + 1, 'a')));
    // A thousand equal bytes would shrink far more than needed, so only the Filter already present
    // can explain why this stream stays as it is.
    auto filtered = doc.add(Object::stream(Dict().set("Filter", qm::pdf::name("DCTDecode")),
                                           std::string(1000, 'a')));
    ASSERT_TRUE(doc.compress_streams().ok());
    EXPECT_FALSE(doc.get(short_ref.number)->dict().has("Filter"));
    EXPECT_EQ(doc.get(short_ref.number)->data(), std::string(boundary, 'a'));
    const Object* packed = doc.get(long_ref.number);
    ASSERT_TRUE(packed->dict().has("Filter"));
    EXPECT_EQ(packed->dict().get("Filter")->text(), "FlateDecode");
    EXPECT_EQ(inflate(packed->data()), std::string(boundary + 1, 'a'));
    // zlib format at the highest level: header 78 DA.
    EXPECT_EQ(packed->data().substr(0, 2), "\x78\xDA");
    EXPECT_EQ(doc.get(filtered.number)->data(), std::string(1000, 'a'));
}

TEST(PdfWriter, FileLayoutWithClassicCrossReferenceTable)
{
    qm::pdf::Document doc("1.5");
    // The page names its parent and the page tree names its kids, so one number must be known
    // before its object exists. Reserving it here makes the tree 1, the content stream 2, the page
    // 3 and the catalog 4, which the expected texts below rely on.
    uint32_t pages = doc.reserve();
    std::string content = "0 0 m 100 100 l S\n";
    auto stream = doc.add(Object::stream(Dict(), content));
    auto page = doc.add(Object(Dict()
                                   .set("Type", qm::pdf::name("Page"))
                                   .set("Parent", qm::pdf::Ref{pages, 0})
                                   .set("Contents", stream)));
    doc.set(pages, Object(Dict()
                              .set("Type", qm::pdf::name("Pages"))
                              .set("Count", 1)
                              .set("Kids", std::vector<Object>{page})
                              .set("MediaBox", std::vector<Object>{0, 0, qm::pdf::real(595.2756),
                                                                   qm::pdf::real(841.8898)})));
    auto catalog = doc.add(Object(Dict().set("Type", qm::pdf::name("Catalog")).set("Pages", qm::pdf::Ref{pages, 0})));
    doc.set_root(catalog);
    auto bytes = doc.write();
    ASSERT_TRUE(bytes.ok());
    const std::string& pdf = *bytes;
    // rfind with start position 0 can match only at the very beginning, so this is a prefix test.
    EXPECT_EQ(pdf.rfind("%PDF-1.5\n", 0), 0u);
    EXPECT_NE(pdf.find("\n1 0 obj\n<< /Type /Pages /Count 1 /Kids [3 0 R] /MediaBox [0 0 595.2756 841.8898] >>\nendobj\n"),
              std::string::npos);
    // Every offset in the table points at its object.
    size_t xref = pdf.find("xref\n0 5\n0000000000 65535 f \n");
    ASSERT_NE(xref, std::string::npos);
    for (int n = 1; n <= 4; ++n) {
        // The heading "xref\n0 5\n" takes 9 bytes and an entry takes 20, with entry 0 being the
        // free one. Object 1 is therefore at xref + 29, and its first 10 characters are the offset
        // in decimal.
        size_t off = std::stoul(pdf.substr(xref + 9 + 20 * n, 10));
        // The 6 is the length of " 0 obj", added to the digits of the number.
        EXPECT_EQ(pdf.substr(off, std::to_string(n).size() + 6), std::to_string(n) + " 0 obj") << n;
    }
    EXPECT_NE(pdf.find("trailer\n<< /Size 5 /Root 4 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n"),
              std::string::npos);

    qmtest::Scratch dir;
    qmtest::write_text(dir / "t.pdf", pdf);
    auto check = qmtest::run({"qpdf", "--check", (dir / "t.pdf").string()});
    // qpdf also exits with a nonzero code when it has only warnings, so zero means it found
    // nothing to report.
    EXPECT_EQ(check.exit_code, 0) << check.out << check.err;
}

}  // namespace
