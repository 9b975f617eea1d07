// Training samples (ids, metadata, pictures), their ZIP export, the
// collection switch and the stored vision model.
#include "library/training.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zip.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#pragma GCC diagnostic pop

#include "core/faults.h"
#include "library/scan_fixture.h"
#include "library/vision_files.h"
#include "scan/vision.h"

using qm::fs::Path;
using namespace qmtest;

namespace {

// Exercises the training sample store from a picture in memory to a database row to a ZIP entry,
// and then the two stored files of the vision model. The helpers build pictures, save them through
// a borrowed connection and give rows or archive entries back in plain form, so that a test can
// compare them as text or bytes. Tests on the Training fixture work on its library, fx, and
// several of them insert rows with plain SQL to set the stored contents directly. The install
// tests also write model files to a scratch directory and check that a failure leaves the earlier
// rows in place.
qm::RowSample sample(uint32_t w, uint32_t h, std::vector<uint8_t> grey, std::vector<std::string> labels = {},
                     std::vector<std::pair<uint32_t, uint32_t>> bands = {})
{
    qm::RowSample s;
    s.width = w;
    s.height = h;
    s.grey = std::move(grey);
    s.labels = std::move(labels);
    s.bands = std::move(bands);
    return s;
}

// A 96 x 48 gradient picture of three option rows.
qm::RowSample option_area(uint8_t shift = 0)
{
    // Pixels go in row by row. With shift 0 the largest value is 47 + 95 = 142, so the modulo only
    // starts to matter from shift 114. A shift of 1 changes every pixel, which is how the tests
    // get a second picture with another id.
    std::vector<uint8_t> px;
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 96; ++x)
            px.push_back(static_cast<uint8_t>((x + y + shift) % 256));
    // Labels and bands pair up by position: A gets rows 0 to 16, B 16 to 32 and C 32 to 48, which
    // together cover the full height.
    return sample(96, 48, std::move(px), {"A", "B", "C"}, {{0, 16}, {16, 32}, {32, 48}});
}

// Holds one archive entry with its bytes already unpacked, so tests compare contents and check the
// compression separately through method.
struct Entry {
    std::string name;
    std::string bytes;
    // Compared with libzip's ZIP_CM_ constants. The library's own field is an unsigned 16-bit
    // number, so it fits here without loss.
    int32_t method;
};

// Returns the entries in archive order, which the export test needs because it compares by index.
// An archive that does not open is recorded as a test failure and gives an empty list, so a size
// assertion in the caller stops the test before it indexes anything.
std::vector<Entry> read_zip(const Path& p)
{
    std::vector<Entry> out;
    int error = 0;
    zip_t* z = zip_open(p.c_str(), ZIP_RDONLY, &error);
    if (!z) {
        ADD_FAILURE() << "cannot open " << p;
        return out;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, i, 0, &st);
        // The size in the entry's statistics is the uncompressed length, and opening by index
        // without flags reads unpacked data, so the buffer has room for the whole picture or
        // manifest.
        std::string bytes(st.size, '\0');
        zip_file_t* f = zip_fopen_index(z, i, 0);
        zip_fread(f, bytes.data(), bytes.size());
        zip_fclose(f);
        out.push_back({st.name, bytes, st.comp_method});
    }
    // Closes the archive without writing anything back; it was only opened for reading.
    zip_discard(z);
    return out;
}

// GoogleTest builds a new fixture for each test, so rows saved in one test are not there in the
// next. The helpers borrow a connection for the length of one call and keep none between calls.
struct Training : ::testing::Test {
    ScanLibrary fx;

    // Hands the status back instead of asserting, so that the calling test can stop at its own
    // line.
    qm::Status save(const qm::RowSample& s, const std::string& kind, const std::string& answer)
    {
        auto conn = fx.lib->borrow();
        return qm::save_training_sample(**conn, s, kind, answer);
    }
    // Rows look like id|metadata and are sorted by id. The id comes from a digest, so this order
    // says nothing about the order of saving. The picture itself is left out.
    std::vector<std::string> samples()
    {
        auto conn = fx.lib->borrow();
        return dump(**conn, "SELECT id,metadata FROM training_samples ORDER BY id");
    }
    // Lists all stored files, not just those of the model, so a test also sees whether an
    // unrelated row was touched. A blob shows up as its length: one byte under the name other
    // reads as other|blob:1.
    std::vector<std::string> model_rows()
    {
        auto conn = fx.lib->borrow();
        return dump(**conn, "SELECT name,content FROM app_files ORDER BY name");
    }
    // A failed query is recorded as a test failure and replaced by a default status, so callers
    // can read fields without first checking the result.
    qm::TrainingStatus status()
    {
        auto s = qm::training_status(*fx.lib);
        EXPECT_TRUE(s.ok()) << err(s);
        return s.ok() ? *s : qm::TrainingStatus{};
    }
};

}  // namespace

// Pins the ids to fixed strings, so a change in what is hashed fails here. Each id has 24 hex
// digits, which stand for 12 bytes.
TEST(TrainingSampleId, IsTheStartOfTheDigestOfSizeAndPixels)
{
    std::vector<uint8_t> gradient;
    // The same pixels as option_area() with shift 0. That sample also carries labels and bands,
    // which by the last case below do not change the id.
    for (uint32_t y = 0; y < 48; ++y)
        for (uint32_t x = 0; x < 96; ++x)
            gradient.push_back(static_cast<uint8_t>((x + y) % 256));
    struct Case {
        qm::RowSample s;
        std::string id;
    };
    const Case cases[] = {
        {sample(2, 1, {0, 255}), "3d279791a66efa5ad732fdd6"},
        {sample(96, 48, gradient), "5aab6b601fb4a3db586e4aa0"},
        {sample(3, 2, {128, 128, 128, 128, 128, 128}), "824f50f2c359a14104b1998b"},
        {sample(1, 1, {7}), "4b5675d0c1ab5b3a4be5e43f"},
        // Labels and bands are not part of the id.
        {sample(1, 1, {7}, {"A"}, {{0, 1}}), "4b5675d0c1ab5b3a4be5e43f"},
    };
    for (const Case& k : cases)
        EXPECT_EQ(qm::training_sample_id(k.s), k.id);
}

// Checks one saved sample completely: first the metadata as exact text, then the picture down to
// its pixels.
TEST_F(Training, ASampleStoresItsMetadataAndAGreyPng)
{
    auto s = option_area();
    ASSERT_TRUE(save(s, "multiple", "AC").ok());
    const std::string id = qm::training_sample_id(s);
    // The JSON is compared as a whole, so key order and spacing count: keys are alphabetical and
    // there are no spaces. The answer AC is stored as a list of single letters.
    EXPECT_EQ(samples(), std::vector<std::string>{
                             id + "|{\"bestand\":\"samples/" + id +
                             ".png\",\"breedte\":96,\"gekozen\":[\"A\",\"C\"],\"hoogte\":48,\"id\":\"" + id +
                             "\",\"opties\":[\"A\",\"B\",\"C\"],\"rijgrenzen\":{\"A\":[0,16],\"B\":[16,32],\"C\":[32,"
                             "48]},\"status\":\"docent_bevestigd\",\"vorm\":\"vierkant\"}"});

    auto conn = fx.lib->borrow();
    auto st = (*conn)->prepare("SELECT image FROM training_samples");
    ASSERT_TRUE(st.ok() && *st->step());
    std::string png = *st->blob(0);
    // A PNG starts with an 8-byte signature and a 25-byte header chunk, 33 bytes together. The
    // check keeps the reads at offsets 24 and 25 below inside the string.
    ASSERT_GT(png.size(), 33u);
    // Starts at offset 1 because the first byte of the signature is not a letter.
    EXPECT_EQ(png.substr(1, 3), "PNG");
    EXPECT_EQ(png[24], 8);  // bit depth
    EXPECT_EQ(png[25], 0);  // colour type: greyscale
    // The unchanged flag keeps the stored depth and channel count. The default mode would turn the
    // picture into three colour channels and the type check below would fail.
    cv::Mat back = cv::imdecode(std::vector<uchar>(png.begin(), png.end()), cv::IMREAD_UNCHANGED);
    ASSERT_EQ(back.type(), CV_8UC1);
    ASSERT_EQ(back.cols, 96);
    ASSERT_EQ(back.rows, 48);
    // A freshly decoded matrix has no gaps between its rows, so its buffer is 96 x 48 = 4608 bytes
    // and can be compared in one go. PNG is lossless, so equality is exact.
    EXPECT_EQ(std::vector<uint8_t>(back.datastart, back.dataend), s.grey);
}

// Shows how the variable parts of the metadata are derived. Of the kinds tried, only single gives
// rond; multiple and open give vierkant. The answer is split into letters with order and repeats
// kept, so ABA gives three items.
TEST_F(Training, MetadataFollowsKindAnswerAndBands)
{
    struct Case {
        qm::RowSample s;
        std::string kind, answer, want;  // "vorm", "gekozen", "rijgrenzen"
    };
    // The second pixel differs in each case, so each sample has its own id and row. Labels and
    // bands pair by position and the surplus is dropped: three labels with two bands give A and B,
    // one label with two bands gives only A. In the last case B comes first and gets [0,7], but
    // the keys are written sorted. Bands past the picture's height of 1 are stored as given.
    const Case cases[] = {
        {sample(2, 1, {1, 2}, {"A", "B"}, {{0, 1}, {1, 2}}), "single", "B",
         R"("vorm":"rond"|["B"]|{"A":[0,1],"B":[1,2]})"},
        {sample(2, 1, {1, 3}, {"A", "B", "C"}, {{0, 1}, {1, 2}}), "multiple", "", R"("vorm":"vierkant"|[]|{"A":[0,1],"B":[1,2]})"},
        {sample(2, 1, {1, 4}, {"A"}, {{0, 1}, {1, 2}}), "multiple", "ABA",
         R"("vorm":"vierkant"|["A","B","A"]|{"A":[0,1]})"},
        {sample(2, 1, {1, 5}, {"B", "A"}, {{0, 7}, {7, 9}}), "open", "A", R"("vorm":"vierkant"|["A"]|{"A":[7,9],"B":[0,7]})"},
    };
    for (const Case& k : cases) {
        ASSERT_TRUE(save(k.s, k.kind, k.answer).ok());
        auto conn = fx.lib->borrow();
        auto st = (*conn)->prepare("SELECT metadata FROM training_samples WHERE id=?");
        ASSERT_TRUE(st->bind(1, qm::training_sample_id(k.s)).ok());
        ASSERT_TRUE(*st->step());
        auto meta = qm::json::parse(*st->text(0));
        ASSERT_TRUE(meta.ok());
        std::string vorm = "\"vorm\":" + qm::json::write(*meta->find("vorm"));
        EXPECT_EQ(vorm + "|" + qm::json::write(*meta->find("gekozen")) + "|" + qm::json::write(*meta->find("rijgrenzen")),
                  k.want);
    }
}

// Three saves leave two rows: the first two pictures have the same id, so the answer C takes the
// place of A, and the shifted picture gets a row of its own.
TEST_F(Training, TheSamePictureTwiceKeepsOneSampleWithTheLaterAnswer)
{
    ASSERT_TRUE(save(option_area(), "single", "A").ok());
    ASSERT_TRUE(save(option_area(), "single", "C").ok());
    ASSERT_TRUE(save(option_area(1), "single", "B").ok());
    auto rows = samples();
    ASSERT_EQ(rows.size(), 2u);
    const std::string id = qm::training_sample_id(option_area());
    // Which of the two rows comes first depends on the digests, so the row is looked up by the id
    // at its start.
    auto it = std::find_if(rows.begin(), rows.end(), [&](const std::string& r) { return r.rfind(id, 0) == 0; });
    ASSERT_NE(it, rows.end());
    EXPECT_NE(it->find("\"gekozen\":[\"C\"]"), std::string::npos);
    EXPECT_EQ(status().samples, 2u);
}

// Rebuilds the expected archive from the stored rows and compares it with the export: one picture
// per sample in id order, then the manifest as the last entry.
TEST_F(Training, ExportWritesTheSamplesInIdOrderAndThenTheManifest)
{
    ASSERT_TRUE(save(option_area(0), "single", "B").ok());
    ASSERT_TRUE(save(option_area(1), "multiple", "AC").ok());
    // A sample whose stored metadata names another file, with upper-case hex
    // in its id and a picture that is not even a PNG: exported as stored.
    fx.sql("INSERT INTO training_samples VALUES ('ABCDEF0123456789abcdef01',"
           "'{\"id\":\"x\",\"bestand\":\"elsewhere.png\",\"extra\":[1,2.5]}',x'00ff10')");
    std::vector<std::string> ids = {qm::training_sample_id(option_area(0)), qm::training_sample_id(option_area(1)),
                                    "ABCDEF0123456789abcdef01"};
    // Sorting is by byte value, where digits come before upper-case letters and those before
    // lower-case ones. The export has to use the same order for the comparison by index to hold.
    std::sort(ids.begin(), ids.end());

    auto n = qm::export_training_samples(*fx.lib, fx.dir / "samples.zip");
    ASSERT_TRUE(n.ok()) << err(n);
    EXPECT_EQ(*n, 3u);
    auto entries = read_zip(fx.dir / "samples.zip");
    // Must stop the test on a mismatch, because the code below reads entries 0 to 3.
    ASSERT_EQ(entries.size(), 4u);
    std::string manifest = R"({"samples":[)";
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(entries[i].name, "samples/" + ids[i] + ".png");
        EXPECT_EQ(entries[i].method, ZIP_CM_DEFLATE);
        auto conn = fx.lib->borrow();
        auto st = (*conn)->prepare("SELECT image,metadata FROM training_samples WHERE id=?");
        ASSERT_TRUE(st->bind(1, ids[i]).ok() && *st->step());
        EXPECT_EQ(entries[i].bytes, *st->blob(0));
        // The manifest takes over the stored metadata with two changes: bestand becomes the name
        // of the entry in the archive, and the keys are sorted. Other members, such as extra, stay
        // as they are.
        auto meta = *qm::json::parse(*st->text(1));
        for (auto& m : meta.members())
            if (m.first == "bestand")
                m.second = qm::json::Value(entries[i].name);
        meta.sort_keys();
        manifest += (i ? "," : "") + qm::json::write(meta);
    }
    manifest += R"(],"schema_version":1})";
    EXPECT_EQ(entries[3].name, "manifest.json");
    EXPECT_EQ(entries[3].method, ZIP_CM_DEFLATE);
    EXPECT_EQ(entries[3].bytes, manifest);
    // Looks for the odd row in the expected text itself, to show that the loop above really
    // replaced its file name. Its inner id stays x although the row has another id.
    EXPECT_NE(manifest.find(R"({"bestand":"samples/ABCDEF0123456789abcdef01.png","extra":[1,2.5],"id":"x"})"),
              std::string::npos);

    // The same samples export to the same bytes.
    ASSERT_TRUE(qm::export_training_samples(*fx.lib, fx.dir / "again.zip").ok());
    // Comparing whole files covers the ZIP headers as well as the entries.
    EXPECT_EQ(*qm::fs::read_file(fx.dir / "again.zip"), *qm::fs::read_file(fx.dir / "samples.zip"));
}

// Covers an empty table, bad rows and a wrong extension, and checks after the failures that only
// the library is left in the directory.
TEST_F(Training, ExportFailuresWriteNoFile)
{
    EXPECT_EQ(err(qm::export_training_samples(*fx.lib, fx.dir / "out.zip")), "No training samples");
    struct Case {
        std::string id, metadata, image, want;
    };
    // The first id has 23 characters and the second has 24 but ends in g, which is not a hex
    // digit. The other rows have a valid id, so their errors come from the metadata or from the
    // picture's column type.
    const Case cases[] = {
        {"0123456789abcdef0123456", "{}", "x'00'", "Invalid sample ID"},
        {"0123456789abcdef0123456g", "{}", "x'00'", "Invalid sample ID"},
        {"0123456789abcdef01234567", "{", "x'00'", "EOF while parsing an object at line 1 column 1"},
        {"0123456789abcdef01234567", "[1]", "x'00'", "invalid type: sequence, expected a map at line 1 column 1"},
        {"0123456789abcdef01234567", "{}", "'text'", "Invalid column type Text at index: 2, name: image"},
    };
    for (const Case& k : cases) {
        // Emptying the table first means that the reported error belongs to this case's row.
        fx.sql("DELETE FROM training_samples");
        // The picture is put into the statement as an SQL literal, not bound, so that a case can
        // choose between a blob and a text value.
        fx.sql("INSERT INTO training_samples VALUES (?,?," + k.image + ")", {k.id, k.metadata});
        EXPECT_EQ(err(qm::export_training_samples(*fx.lib, fx.dir / "out.zip")), k.want) << k.id << k.metadata;
    }
    EXPECT_EQ(fx.dir.entries(), (std::vector<std::string>{"Library.db"}));

    fx.sql("DELETE FROM training_samples");
    // With a valid sample in place, the file extension is the only reason left for the refusal.
    ASSERT_TRUE(save(option_area(), "single", "A").ok());
    EXPECT_EQ(err(qm::export_training_samples(*fx.lib, fx.dir / "out.txt")), "Choose a .zip file");
    EXPECT_EQ(fx.dir.entries(), (std::vector<std::string>{"Library.db"}));
}

TEST_F(Training, CollectionSwitchAndStatus)
{
    auto s = status();
    EXPECT_FALSE(s.collecting);
    EXPECT_EQ(s.samples, 0u);
    EXPECT_FALSE(s.model_installed);
    ASSERT_TRUE(qm::set_training_opt_in(*fx.lib, true).ok());
    EXPECT_TRUE(status().collecting);
    ASSERT_TRUE(qm::set_training_opt_in(*fx.lib, false).ok());
    EXPECT_FALSE(status().collecting);
    {
        auto conn = fx.lib->borrow();
        // Switching off writes 0 and keeps the row, so the preference stays recorded.
        EXPECT_EQ(dump(**conn, "SELECT value FROM review_preferences WHERE name='lumo_training_opt_in'"),
                  std::vector<std::string>{"0"});
    }
    fx.sql("UPDATE review_preferences SET value='true' WHERE name='lumo_training_opt_in'");
    EXPECT_FALSE(status().collecting);  // only "1" switches collection on

    ASSERT_TRUE(save(option_area(0), "single", "A").ok());
    ASSERT_TRUE(save(option_area(1), "single", "A").ok());
    EXPECT_EQ(status().samples, 2u);
    ASSERT_TRUE(qm::clear_training_samples(*fx.lib).ok());
    EXPECT_EQ(status().samples, 0u);

    // Installed means: the SVM file is present.
    fx.sql("INSERT INTO app_files VALUES ('vision_model/model.json', x'7b7d')");
    EXPECT_FALSE(status().model_installed);
    fx.sql("INSERT INTO app_files VALUES ('vision_model/quiremark-marker-model.yml', x'00')");
    EXPECT_TRUE(status().model_installed);
}

// Tells three outcomes apart: a stored blob, a value of the wrong type, which is an error, and a
// missing row, which is a success without a value.
TEST_F(Training, ReadAppFile)
{
    fx.sql("INSERT INTO app_files VALUES ('a', x'00ff'), ('b', 'text'), ('c', x'')");
    auto conn = fx.lib->borrow();
    auto a = qm::read_app_file(**conn, "a");
    ASSERT_TRUE(a.ok());
    // The explicit length is needed because the first byte is zero and would otherwise end the
    // literal.
    EXPECT_EQ(*a, std::string("\0\xff", 2));
    EXPECT_EQ(err(qm::read_app_file(**conn, "b")), "Invalid column type Text at index: 0, name: content");
    auto c = qm::read_app_file(**conn, "c");
    // Tests the result and then the optional inside it: an empty file counts as present.
    ASSERT_TRUE(c.ok() && *c);
    EXPECT_EQ(**c, "");
    auto missing = qm::read_app_file(**conn, "vision_model/model.json");
    ASSERT_TRUE(missing.ok());
    EXPECT_FALSE(*missing);
}

// Installing without a path removes the model. Only its two names are deleted, and doing it again
// with nothing stored still succeeds.
TEST_F(Training, RemovingTheModelDeletesBothFiles)
{
    fx.sql("INSERT INTO app_files VALUES ('vision_model/model.json', x'7b7d'),"
           "('vision_model/quiremark-marker-model.yml', x'00'), ('other', x'01')");
    ASSERT_TRUE(qm::install_vision_model(*fx.lib, std::nullopt).ok());
    EXPECT_EQ(model_rows(), std::vector<std::string>{"other|blob:1"});
    EXPECT_FALSE(status().model_installed);
    ASSERT_TRUE(qm::install_vision_model(*fx.lib, std::nullopt).ok());  // nothing to remove
}

TEST_F(Training, AFailedInstallKeepsThePreviousModel)
{
    fx.sql("INSERT INTO app_files VALUES ('vision_model/model.json', x'01'),"
           "('vision_model/quiremark-marker-model.yml', x'02')");
    // Taken before the first attempt and compared after each failure, so any change to the names
    // or sizes of the stored rows shows up.
    const auto previous = model_rows();
    Scratch models;
    ASSERT_TRUE(qm::fs::create_directories(models / "without").ok());
    write_text(models / "without" / "marker.yml", vision_svm_text());
    // The descriptor is expected beside the SVM file under the name model.json. Only marker.yml
    // exists here, so the missing descriptor causes the error.
    EXPECT_EQ(err(qm::install_vision_model(*fx.lib, models / "without" / "marker.yml")),
              "No such file or directory (os error 2)");
    EXPECT_EQ(model_rows(), previous);

    ASSERT_TRUE(qm::fs::create_directories(models / "bad").ok());
    write_text(models / "bad" / "model.json", vision_descriptor());
    // One number short: the text still declares 1980 features while the vector holds 1979.
    write_text(models / "bad" / "marker.yml", vision_svm_text(0.01, 1979));
    auto bad = qm::install_vision_model(*fx.lib, models / "bad" / "marker.yml");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(err(bad), "Invalid decision function");
    EXPECT_EQ(model_rows(), previous);

    // Finite numbers whose weights add up past the double range.
    write_text(models / "bad" / "marker.yml", vision_svm_text(1e306));
    // The sum would be 1980 x 1e306 = 1.98e309, while a double ends near 1.8e308, although each
    // weight alone is valid.
    EXPECT_EQ(err(qm::install_vision_model(*fx.lib, models / "bad" / "marker.yml")), "Invalid weights");
    EXPECT_EQ(model_rows(), previous);

    // A device named as the model is refused without reading it.
    ASSERT_EQ(::symlink("/dev/zero", (models / "bad" / "zero.yml").c_str()), 0);
    EXPECT_EQ(err(qm::install_vision_model(*fx.lib, models / "bad" / "zero.yml")),
              (models / "bad" / "zero.yml").string() + ": Is a device, not a file");
    EXPECT_EQ(model_rows(), previous);

    EXPECT_EQ(err(qm::install_vision_model(*fx.lib, models / "bad" / "missing.yml")),
              "No such file or directory (os error 2)");
    EXPECT_EQ(model_rows(), previous);
    auto conn = fx.lib->borrow();
    // An open transaction would keep later writes on this connection uncommitted.
    EXPECT_FALSE((*conn)->in_transaction());
}

TEST_F(Training, AValidModelReplacesThePreviousOneAsAPair)
{
    fx.sql("INSERT INTO app_files VALUES ('vision_model/model.json', x'01'),"
           "('vision_model/quiremark-marker-model.yml', x'02')");
    const auto previous = model_rows();
    Scratch models;
    write_text(models / "model.json", vision_descriptor());
    write_text(models / "quiremark-marker-model.yml", vision_svm_text());
    const Path svm = models / "quiremark-marker-model.yml";

    // An injected failure after the delete or between the inserts keeps the pair.
    for (int n = 1; n <= 2; ++n) {
        // Arms the failure for checkpoint n. It is switched off again straight after the call, so
        // that the checks and the real install below run without it.
        qm::faults::fail_at(n);
        auto r = qm::install_vision_model(*fx.lib, svm);
        qm::faults::fail_at(0);
        EXPECT_EQ(err(r), "injected failure");
        EXPECT_EQ(model_rows(), previous);
    }
    ASSERT_TRUE(qm::install_vision_model(*fx.lib, svm).ok());
    auto conn = fx.lib->borrow();
    auto d = qm::read_app_file(**conn, qm::vision_descriptor_file);
    auto m = qm::read_app_file(**conn, qm::vision_svm_file);
    ASSERT_TRUE(d.ok() && *d && m.ok() && *m);
    // Both files are stored byte for byte as they were on disk.
    EXPECT_EQ(**d, vision_descriptor());
    EXPECT_EQ(**m, vision_svm_text());
}
