// The in-memory ZIP writer: what libzip reads back (order, names, bytes,
// method, dates), the same calls giving the same bytes, and its refusals.
#include "core/zip_writer.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <random>

namespace {

// Builds ZIP archives in memory with ZipWriter and has libzip, a separate reader, say what is in
// them. write_archive opens a writer, adds the entries in order and finishes; read_back turns the
// bytes into the same Entry type, so both sides compare field by field. What libzip is not asked
// about, the stored time and date, is read straight from the first local header with le16. A
// writer is finished once, and using it afterwards throws.
struct Entry {
    std::string name;
    std::string bytes;
    // Filled in by read_back; the expected entries leave it at -1, and their method is checked
    // against a constant instead.
    int32_t method = -1;
};

// Every entry as libzip reads it from the archive's bytes, in archive order.
std::vector<Entry> read_back(const std::string& archive)
{
    std::vector<Entry> out;
    zip_error_t e;
    zip_error_init(&e);
    // The 0 tells libzip not to free the buffer. It reads from the string's own memory, so archive
    // has to outlive z.
    zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &e);
    // ZIP_CHECKCONS adds consistency checks that fail the opening of a damaged archive. Once
    // opened, z owns src; if opening fails, src is still the caller's and must be freed, as below.
    zip_t* z = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &e) : nullptr;
    if (!z) {
        ADD_FAILURE() << "libzip cannot open the archive: " << zip_error_strerror(&e);
        if (src)
            zip_source_free(src);
        zip_error_fini(&e);
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        EXPECT_EQ(zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st), 0);
        Entry en{st.name, std::string(st.size, '\0'), st.comp_method};
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        EXPECT_TRUE(f);
        if (f) {
            // A short read or an error gives a different count, so this also proves that the entry
            // unpacks to its stated size.
            EXPECT_EQ(zip_fread(f, en.bytes.data(), en.bytes.size()), static_cast<zip_int64_t>(en.bytes.size()));
            zip_fclose(f);
        }
        out.push_back(std::move(en));
    }
    // Closes without writing anything back and releases the source along with z.
    zip_discard(z);
    zip_error_fini(&e);
    return out;
}

uint16_t le16(const std::string& b, size_t at)
{
    // The low byte comes first: bytes 0x21 0x00 give 33. Without the casts a byte of 0x80 or more
    // could be negative where char is signed, and its sign bits would spill over the high byte.
    return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

// Bytes that deflate cannot shrink, from a fixed seed.
std::string noise(size_t n, unsigned seed)
{
    // The C++ standard fixes the sequence of mt19937 for a given seed, so the same bytes come out
    // on every platform.
    std::mt19937 rng(seed);
    std::string out(n, '\0');
    for (char& c : out)
        c = static_cast<char>(rng() & 0xff);
    return out;
}

// Covers small text, data that does not compress, an empty entry, and a name outside ASCII with
// data that compresses well. The names are not in alphabetical order, so a writer that sorted them
// would be noticed.
const std::vector<Entry> sample_entries = {
    {"manifest.json", R"({"a":1})"},
    {"assets/b.png", noise(70000, 7)},
    {"leeg.txt", ""},
    {"map/ü-teken.txt", std::string(5000, 'x')},
};

// The level is fixed at 6, so two archives can differ only by entries, time or date.
qm::Result<std::string> write_archive(const std::vector<Entry>& entries, uint16_t time, uint16_t date)
{
    QM_TRY_ASSIGN(qm::ZipWriter zip, qm::ZipWriter::open());
    for (const Entry& en : entries)
        QM_TRY(zip.add(en.name, en.bytes, 6, time, date));
    return zip.finish();
}

}  // namespace

TEST(ZipWriter, EntriesComeBackInOrderWithTheirBytes)
{
    auto archive = write_archive(sample_entries, qm::zip_dos_time_1980, qm::zip_dos_date_1980);
    ASSERT_TRUE(archive.ok()) << archive.error().text();
    auto got = read_back(*archive);
    ASSERT_EQ(got.size(), sample_entries.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].name, sample_entries[i].name);
        EXPECT_EQ(got[i].bytes, sample_entries[i].bytes) << got[i].name;
        // Holds for the empty entry and the noise too: the writer does not fall back to storing
        // when deflate gains nothing.
        EXPECT_EQ(got[i].method, ZIP_CM_DEFLATE) << got[i].name;
    }
    // The first local header: modification time at offset 10, date at 12.
    EXPECT_EQ(le16(*archive, 10), qm::zip_dos_time_1980);
    EXPECT_EQ(le16(*archive, 12), (1 << 5) | 1);  // 1980-01-01

    // An archive with no entries is a valid, empty one.
    auto empty = write_archive({}, 0, qm::zip_dos_date_1980);
    ASSERT_TRUE(empty.ok()) << empty.error().text();
    EXPECT_TRUE(read_back(*empty).empty());
}

TEST(ZipWriter, TheSameCallsGiveTheSameBytes)
{
    auto first = write_archive(sample_entries, qm::zip_dos_time_1980, qm::zip_dos_date_1980);
    auto second = write_archive(sample_entries, qm::zip_dos_time_1980, qm::zip_dos_date_1980);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(*first, *second);
    // The date given is the date written: nothing comes from the clock.
    const uint16_t noon = 12 << 11, later = (45 << 9) | (6 << 5) | 15;  // 12:00:00, 2025-06-15
    auto dated = write_archive(sample_entries, noon, later);
    ASSERT_TRUE(dated.ok());
    EXPECT_NE(*dated, *first);
    EXPECT_EQ(le16(*dated, 10), noon);
    EXPECT_EQ(le16(*dated, 12), later);
}

TEST(ZipWriter, RefusesANameTwiceAndUseAfterFinish)
{
    auto zip = qm::ZipWriter::open();
    ASSERT_TRUE(zip.ok());
    ASSERT_TRUE(zip->add("a.txt", "one", 6, 0, qm::zip_dos_date_1980).ok());
    // A repeated name is an ordinary failure that leaves the writer usable: finish still succeeds,
    // and the archive holds the first bytes, "one".
    EXPECT_FALSE(zip->add("a.txt", "two", 6, 0, qm::zip_dos_date_1980).ok());
    auto bytes = zip->finish();
    ASSERT_TRUE(bytes.ok()) << bytes.error().text();
    auto got = read_back(*bytes);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, "one");
    // Use after finish counts as a programming mistake and throws, unlike the repeated name, which
    // came back as a failed result.
    EXPECT_THROW((void)zip->add("b.txt", "", 6, 0, qm::zip_dos_date_1980), qm::InternalFault);
    EXPECT_THROW((void)zip->finish(), qm::InternalFault);
}
