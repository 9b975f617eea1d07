// The test package ZIP: reproducible bytes (entry order, deflate level 6,
// fixed dates), the manifest, checksums byte for byte, and reading within
// the budget however the sizes are declared.
#include "authoring/maker.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <cstring>

#include "authoring/maker_test_support.h"
#include "core/digest.h"

using qm::Draft;
using qm::Q;

namespace {

// Holds the contents uncompressed; make_zip compresses them and entries_of produces them again.
struct Entry {
    std::string name;
    std::string data;
};

// A ZIP made with libzip directly, for packages the writer would never make.
std::string make_zip(const std::vector<Entry>& entries)
{
    zip_error_t e;
    zip_error_init(&e);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &e);
    // zip_close gives up the archive's hold on the source. This extra reference keeps the buffer
    // alive so that the finished bytes can be read from it afterwards.
    zip_source_keep(src);
    // ZIP_TRUNCATE starts a new archive whatever the source holds; the empty buffer is not a
    // readable ZIP.
    zip_t* z = zip_open_from_source(src, ZIP_TRUNCATE, &e);
    EXPECT_TRUE(z);
    for (const auto& en : entries) {
        // The bytes are not copied, and the final 0 tells libzip not to free them. They are read
        // only when zip_close compresses them, so the entries must stay alive and unchanged until
        // then.
        zip_source_t* s = zip_source_buffer(z, en.data.data(), en.data.size(), 0);
        zip_int64_t i = zip_file_add(z, en.name.c_str(), s, ZIP_FL_ENC_UTF_8);
        EXPECT_GE(i, 0);
        // Level 1 differs from the level 6 the package writer uses. The unchanged package zipped
        // again this way must still be accepted, so the reader may not depend on the compressed
        // bytes.
        zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 1);
    }
    // The compressing and writing happen here; before this call the source holds no archive.
    EXPECT_EQ(zip_close(z), 0);
    zip_source_open(src);
    // The position at the end gives the size of the archive, after which reading starts again from
    // the front.
    zip_source_seek(src, 0, SEEK_END);
    std::string out(static_cast<size_t>(zip_source_tell(src)), '\0');
    zip_source_seek(src, 0, SEEK_SET);
    zip_source_read(src, out.data(), out.size());
    zip_source_close(src);
    // Drops the reference kept above, which frees the buffer; the result has been copied out by
    // then.
    zip_source_free(src);
    zip_error_fini(&e);
    return out;
}

// ZIP numbers are stored lowest byte first: 50 4b 01 02 reads as 0x02014b50. Going through
// unsigned char keeps bytes above 0x7f from being sign-extended into the higher ones. The caller
// must make sure that four bytes follow the position.
uint32_t le32(const std::string& b, size_t at)
{
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
uint16_t le16(const std::string& b, size_t at)
{
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
// The reverse of le32: 1000, which is 0x3e8, becomes e8 03 00 00. It overwrites in place, so the
// offsets elsewhere in the archive stay valid.
void put32(std::string& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

// What the central directory says of each entry, in archive order.
struct RawEntry {
    // The sizes are what the headers claim, which with_declared_size can make differ from the real
    // contents.
    std::string name;
    uint16_t method, time, date;
    uint32_t compressed, size, local_offset;
};

std::vector<RawEntry> central_directory(const std::string& zip)
{
    // The end record stands last in the file, so the search runs backwards. It holds the number of
    // entries at offset 10 and the start of the central directory at offset 16.
    size_t eocd = zip.rfind(std::string("PK\x05\x06", 4));
    EXPECT_NE(eocd, std::string::npos);
    size_t count = le16(zip, eocd + 10), at = le32(zip, eocd + 16);
    std::vector<RawEntry> out;
    for (size_t i = 0; i < count; ++i) {
        EXPECT_EQ(le32(zip, at), 0x02014b50u);
        RawEntry r;
        r.method = le16(zip, at + 10);
        r.time = le16(zip, at + 12);
        r.date = le16(zip, at + 14);
        r.compressed = le32(zip, at + 20);
        r.size = le32(zip, at + 24);
        // A name, an extra field and a comment of variable length follow the 46 fixed bytes, and
        // all three must be skipped to reach the next record. A record for "test.json" without the
        // other two takes 46 + 9 = 55 bytes.
        size_t name_len = le16(zip, at + 28), extra = le16(zip, at + 30), comment = le16(zip, at + 32);
        r.local_offset = le32(zip, at + 42);
        r.name = zip.substr(at + 46, name_len);
        out.push_back(r);
        at += 46 + name_len + extra + comment;
    }
    return out;
}

// Makes both headers of one entry declare another uncompressed size.
std::string with_declared_size(std::string zip, const std::string& name, uint32_t size)
{
    // The archive was passed by value, so the caller's copy keeps its true sizes.
    size_t eocd = zip.rfind(std::string("PK\x05\x06", 4));
    size_t at = le32(zip, eocd + 16);
    // The parsed list is complete before any byte is patched, and the position advances alongside
    // it, record by record. Patching a size changes no length, so both stay in step.
    for (const RawEntry& r : central_directory(zip)) {
        if (r.name == name) {
            // The uncompressed size stands at offset 24 in the central record and at offset 22 in
            // the local header. Both are changed so that they agree on the wrong value; the
            // compressed size and the data remain true.
            put32(zip, at + 24, size);
            put32(zip, r.local_offset + 22, size);
        }
        at += 46 + r.name.size() + le16(zip, at + 30) + le16(zip, at + 32);
    }
    return zip;
}

// The entry's stored (compressed) bytes.
std::string stored_bytes(const std::string& zip, const RawEntry& r)
{
    // The name and extra lengths come from the local header, because its extra field may differ in
    // length from the one in the central directory.
    size_t data = r.local_offset + 30 + le16(zip, r.local_offset + 26) + le16(zip, r.local_offset + 28);
    return zip.substr(data, r.compressed);
}

std::string raw_deflate(const std::string& in, int level)
{
    z_stream s{};
    // The negative window size asks for a bare deflate stream without the zlib header and trailer,
    // which is the form a ZIP entry stores.
    EXPECT_EQ(deflateInit2(&s, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives room for the worst case, so one call with Z_FINISH must reach the end of
    // the stream.
    std::string out(deflateBound(&s, in.size()), '\0');
    // zlib's input pointer is usually not const, but deflate does not write to its input.
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&s, Z_FINISH), Z_STREAM_END);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

std::string entry_text(const std::string& zip, const std::string& name)
{
    zip_error_t e;
    zip_error_init(&e);
    zip_source_t* s = zip_source_buffer_create(zip.data(), zip.size(), 0, &e);
    zip_t* z = zip_open_from_source(s, ZIP_RDONLY, &e);
    std::string out;
    // A name that is not in the archive gives an empty string instead of a failure; a test below
    // uses this to show that an unused image was left out.
    if (zip_file_t* f = zip_fopen(z, name.c_str(), 0)) {
        char buf[4096];
        zip_int64_t n;
        // Both the end of the data (0) and a read error (negative) stop the loop, so a damaged
        // entry gives only the part that could be read.
        while ((n = zip_fread(f, buf, sizeof buf)) > 0)
            out.append(buf, static_cast<size_t>(n));
        zip_fclose(f);
    }
    // Closes the archive without writing anything and releases the source with it.
    zip_discard(z);
    zip_error_fini(&e);
    return out;
}

// Keeps the archive order, which the damage cases rely on to find test.json first and the manifest
// last.
std::vector<Entry> entries_of(const std::string& zip)
{
    std::vector<Entry> out;
    for (const RawEntry& r : central_directory(zip))
        out.push_back({r.name, entry_text(zip, r.name)});
    return out;
}

Draft sample_draft()
{
    Draft d;
    d.title = "Scheikunde H2";
    d.exam_id = "a1b2c3d4e5f60718";
    d.subject = "Scheikunde";
    d.level = "vwo 3";
    // The writer takes its label as an argument. This different value shows up in the comparisons
    // if the writer uses the draft's own label instead.
    d.version_label = "ignored by the writer";
    std::string p1 = qmtest::png_bytes(1), p2 = qmtest::jpeg_bytes(2);
    std::string n1 = "assets/" + qm::sha256_hex(p1) + ".png", n2 = "assets/" + qm::sha256_hex(p2) + ".jpg";
    d.assets = {{n1, p1}, {n2, p2}};
    Q a = qm::default_question();
    a.text = "Welk element?";
    a.options = {{"A", "H"}, {"B", "He"}};
    a.correct = {"B"};
    a.image_path = n2;
    Q b = qm::default_question();
    b.number = 2;
    b.kind = "open";
    b.text = "Leg uit.";
    b.image_path = n1;
    // Three questions share two images, so a writer that stored one image per question would
    // produce a duplicate entry.
    Q c = b;
    c.number = 3;
    c.image_path = n2;  // the same picture again
    d.questions = {a, b, c};
    return d;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text does not loop. The searched text must not be empty, as it would then be found at every
    // position without end.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

}  // namespace

TEST_F(AuthoringTexts, PackageBytesAreReproducible)
{
    Draft d = sample_draft();
    auto first = qm::write_test_package(d, "7");
    auto second = qm::write_test_package(d, "7");
    ASSERT_TRUE(first.ok()) << err(first);
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(*first, *second);

    // Entry order, method, the fixed date and zlib's level 6 stream.
    auto raw = central_directory(*first);
    std::vector<std::string> names;
    for (const auto& r : raw)
        names.push_back(r.name);
    std::string n1 = d.questions[1].image_path, n2 = d.questions[0].image_path;
    // The images are stored in name order, not in question order: the first question uses the
    // JPEG, but which image comes first depends on the digests in the names.
    std::vector<std::string> images = {std::min(n1, n2), std::max(n1, n2)};
    EXPECT_EQ(names, (std::vector<std::string>{"test.json", images[0], images[1], "manifest.json"}));
    for (const auto& r : raw) {
        EXPECT_EQ(r.method, 8) << r.name;              // deflate
        // A DOS date holds the years since 1980 from bit 9, the month from bit 5 and the day below
        // that, so 1 January 1980 is 0 + 32 + 1 = 33.
        EXPECT_EQ(r.date, (0 << 9) | (1 << 5) | 1) << r.name;  // 1980-01-01
        EXPECT_EQ(r.time, 0) << r.name;                // 00:00:00
        // Compressing the contents again at level 6 must give the stored bytes exactly. The
        // expected stream is computed with the zlib at hand, so no bytes are fixed in the test.
        EXPECT_EQ(stored_bytes(*first, r), raw_deflate(entry_text(*first, r.name), 6)) << r.name;
    }
    EXPECT_EQ(entry_text(*first, "test.json"), qm::draft_to_json(d));
    // The manifest is compared as exact text: no blanks, and keys in byte order at both levels,
    // which puts the assets before test.json. The digests are those of the uncompressed contents.
    EXPECT_EQ(entry_text(*first, "manifest.json"),
              R"({"exam_id":"a1b2c3d4e5f60718","files":{")" + images[0] + R"(":")" + qm::sha256_hex(d.assets.at(images[0])) +
                  R"(",")" + images[1] + R"(":")" + qm::sha256_hex(d.assets.at(images[1])) + R"(","test.json":")" +
                  qm::sha256_hex(qm::draft_to_json(d)) +
                  R"("},"level":"vwo 3","schema_version":"1.0","subject":"Scheikunde","title":"Scheikunde H2","version_label":"7"})");

    auto back = qm::read_test_package(*first);
    ASSERT_TRUE(back.ok()) << err(back);
    Draft expected = d;
    // The label in the manifest, here the "7" given to the writer, replaces the one the draft had.
    expected.version_label = "7";
    EXPECT_EQ(*back, expected);
    // Written again from what was read: the same bytes.
    EXPECT_EQ(*qm::write_test_package(*back, back->version_label), *first);
}

TEST_F(AuthoringTexts, PackageWritesOnlyReferencedImagesAndChecksDraftsWithQuestions)
{
    Draft d = sample_draft();
    d.assets["assets/unused.png"] = qmtest::png_bytes(3);
    auto zip = qm::write_test_package(d, "1");
    ASSERT_TRUE(zip.ok()) << err(zip);
    // test.json, two images and the manifest; the unreferenced picture adds no entry.
    EXPECT_EQ(central_directory(*zip).size(), 4u);
    EXPECT_EQ(entry_text(*zip, "assets/unused.png"), "");
    auto back = qm::read_test_package(*zip);
    ASSERT_TRUE(back.ok()) << err(back);
    EXPECT_EQ(back->assets.size(), 2u);

    // As soon as there are questions, the writer applies the draft rules and passes their message
    // on unchanged.
    d.questions[1].text = " ";
    EXPECT_EQ(err(qm::write_test_package(d, "1")), "Enter the text for question 2");

    // No questions: written and read back without any check.
    Draft empty;
    empty.exam_id = "";
    auto z = qm::write_test_package(empty, "");
    ASSERT_TRUE(z.ok()) << err(z);
    // Just test.json and the manifest. validate_draft would refuse this draft for its missing
    // title and questions, so neither the writer nor the reader may call for it here.
    EXPECT_EQ(central_directory(*z).size(), 2u);
    auto e = qm::read_test_package(*z);
    ASSERT_TRUE(e.ok()) << err(e);
    EXPECT_EQ(*e, empty);
}

TEST_F(AuthoringTexts, PackageReaderRefusesDamagedPackages)
{
    Draft d = sample_draft();
    const std::string good = *qm::write_test_package(d, "2");
    const auto entries = entries_of(good);
    const std::string image = d.questions[0].image_path;
    // Relies on the writer's order, with test.json as the first entry and the manifest as the
    // last.
    const std::string test_json = entries[0].data, manifest = entries.back().data;
    const std::string test_digest = qm::sha256_hex(test_json);
    // toupper is undefined for negative values, hence the cast to unsigned char.
    auto upper = [](std::string s) {
        for (char& c : s)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return s;
    };
    // Entries of the good package with one entry's bytes replaced (or dropped).
    auto edited = [&](const std::string& name, std::optional<std::string> data) {
        std::vector<Entry> out;
        for (const auto& e : entries)
            if (e.name != name)
                out.push_back(e);
            else if (data)
                out.push_back({name, *data});
        return make_zip(out);
    };
    // A manifest that lists a new test.json correctly.
    auto with_test_json = [&](const std::string& text) {
        std::vector<Entry> out = entries;
        out[0].data = text;
        // Puts the new digest in place of the old one, so the checksum passes and the case reaches
        // the check behind it: JSON shape, image path or draft rules.
        out.back().data = replace_all(manifest, test_digest, qm::sha256_hex(text));
        return make_zip(out);
    };
    // Each case damages one thing and names the check that must catch it. Digests are compared as
    // text, so the same digest in upper case is a mismatch, and the schema version must be the
    // string "1.0", not the number. Columns count bytes up to the point of the error: the text
    // without questions is 42 bytes long and fails at its closing brace, and the string "q" ends
    // at byte 58.
    struct Case {
        const char* what;
        std::string zip;
        std::string error;
    } cases[] = {
        {"as written", good, "ok"},
        {"rezipped unchanged", make_zip(entries), "ok"},
        {"not a ZIP", "PK but not really", "Not a zip archive"},
        {"no manifest", edited("manifest.json", std::nullopt), "No such file"},
        {"manifest not JSON", edited("manifest.json", "{"), "EOF while parsing an object at line 1 column 1"},
        {"other schema version", edited("manifest.json", replace_all(manifest, "\"1.0\"", "\"2.0\"")), "Unknown package version"},
        {"schema version a number", edited("manifest.json", replace_all(manifest, "\"1.0\"", "1.0")), "Unknown package version"},
        {"replaced image", edited(image, qmtest::png_bytes(99)), "Checksum mismatch for " + image},
        {"replaced test.json", edited("test.json", replace_all(test_json, "Leg uit.", "Leg uit!")), "Checksum mismatch for test.json"},
        {"upper-case digest", edited("manifest.json", replace_all(manifest, test_digest, upper(test_digest))),
         "Checksum mismatch for test.json"},
        {"digest not listed", edited("manifest.json", replace_all(manifest, "\"test.json\"", "\"other.json\"")),
         "Checksum mismatch for test.json"},
        {"image missing", edited(image, std::nullopt), "No such file"},
        {"other exam id", edited("manifest.json", replace_all(manifest, "a1b2c3d4e5f60718", "ffffffffffffffff")),
         "Test ID does not match"},
        {"test.json without questions",
         with_test_json(R"({"title":"T","exam_id":"a1b2c3d4e5f60718"})"), "missing field `questions` at line 1 column 42"},
        {"test.json of the wrong shape",
         with_test_json(R"({"title":"T","exam_id":"a1b2c3d4e5f60718","questions":["q"]})"),
         "invalid type: string \"q\", expected struct Q at line 1 column 58"},
        {"image path leaving assets",
         with_test_json(R"({"title":"T","exam_id":"a1b2c3d4e5f60718","questions":[{"text":"x","options":{"A":"a"},"image_path":"assets/.."}]})"),
         "Invalid image path"},
        {"invalid draft",
         with_test_json(R"({"title":"T","exam_id":"a1b2c3d4e5f60718","questions":[{"text":" ","options":{"A":"a"}}]})"),
         "Enter the text for question 1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(err(qm::read_test_package(c.zip)), c.error) << c.what;

    // Damaged compressed data fails with the ZIP reader's own message.
    std::string broken = good;
    // The first entry is test.json, which every package needs, so the reader cannot pass over the
    // damage.
    const RawEntry first = central_directory(good)[0];
    size_t data = first.local_offset + 30 + le16(good, first.local_offset + 26);
    // Inverts bytes 2 to 9 of the compressed data. No length changes, so the archive still opens
    // and the fault appears only when the entry is inflated.
    for (size_t i = 0; i < 8; ++i)
        broken[data + 2 + i] = static_cast<char>(~broken[data + 2 + i]);
    auto r = qm::read_test_package(broken);
    ASSERT_FALSE(r.ok());
    // A chain of one means that the message reaches the caller without any context wrapped around
    // it.
    EXPECT_EQ(r.error().chain().size(), 1u);
    EXPECT_EQ(r.error().text(), "Zlib error: data error");

    // Fields the manifest may leave out.
    std::string bare = R"({"exam_id":"a1b2c3d4e5f60718","files":)" +
                       qm::json::write(*qm::json::parse(manifest)->find("files")) + R"(,"schema_version":"1.0"})";
    // The digests are carried over from the real manifest, so the missing fields are the only
    // difference from a good package.
    auto m = qm::read_test_package(edited("manifest.json", bare));
    ASSERT_TRUE(m.ok()) << err(m);
    // A missing label reads as "1", while a missing subject or level reads as empty.
    EXPECT_EQ(m->version_label, "1");
    EXPECT_EQ(m->subject, "");
    EXPECT_EQ(m->level, "");
    // A stored question without drawing_grid reads as "none".
    auto g = qm::read_test_package(
        with_test_json(R"({"title":"T","exam_id":"a1b2c3d4e5f60718","questions":[{"kind":"drawing","text":"x"}]})"));
    // The new test.json uses no images, yet the archive and the manifest still contain them;
    // entries that no question needs are not an error.
    ASSERT_TRUE(g.ok()) << err(g);
    EXPECT_EQ(g->questions[0].drawing_grid, "none");
}

TEST_F(AuthoringTexts, PackageReadStaysWithinTheBudget)
{
    Draft d = sample_draft();
    const std::string zip = *qm::write_test_package(d, "1");
    // Adds up the real uncompressed sizes of all entries, the manifest included. An image used by
    // two questions counts once here, so the reader accepts this exact total only if it counts
    // that image once too.
    size_t total = 0;
    for (const auto& e : entries_of(zip))
        total += e.data.size();
    // A content exactly as large as the remaining budget is accepted.
    EXPECT_EQ(err(qm::read_test_package(zip, total)), "ok");
    // One byte less is too little, so the limit is exact and covers the whole package, not each
    // entry by itself.
    EXPECT_EQ(err(qm::read_test_package(zip, total - 1)), "Test package too large");

    // A bomb that declares small sizes: the reader stops one byte past the
    // budget instead of trusting the headers.
    const std::string image = d.questions[0].image_path;
    // The image now claims 10 bytes, which brings the declared total below the budget. Only
    // counting the bytes that are really inflated shows that the contents exceed it by one.
    std::string liar = with_declared_size(zip, image, 10);
    auto r = qm::read_test_package(liar, total - 1);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), "Test package too large");
}

TEST_F(AuthoringTexts, PackageZipBombRefusedAtTheRealBudget)
{
    // 128,000,001 bytes of zeros deflate to about 125 KB.
    Draft d = sample_draft();
    std::string huge = d.assets.at(d.questions[0].image_path);
    // One byte more than the whole budget, so this image alone is too large whatever the other
    // entries take. The zeros after the JPEG's own bytes make it compress to almost nothing.
    huge.resize(qm::package_read_budget + 1, '\0');
    d.assets["assets/huge.jpg"] = std::move(huge);
    // The writer stores only referenced images, so without this line the large one would be left
    // out.
    d.questions[2].image_path = "assets/huge.jpg";
    auto zip = qm::write_test_package(d, "1");
    // Writing succeeds: the budget applies when a package is read, not when it is written.
    ASSERT_TRUE(zip.ok()) << err(zip);
    // Releases the 128 MB of image data before the reads below need memory of their own.
    d.assets.clear();
    // Shows that the size of the archive itself gives no hint of what it expands to.
    EXPECT_LT(zip->size(), 1'000'000u);
    // Refused by its declared size...
    EXPECT_EQ(err(qm::read_test_package(*zip)), "Test package too large");
    // ...and by its actual size when the headers lie.
    EXPECT_EQ(err(qm::read_test_package(with_declared_size(*zip, "assets/huge.jpg", 1000))), "Test package too large");
}
