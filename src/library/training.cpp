// Training samples, their ZIP export and the stored vision model (see
// training.h).
#include "library/training.h"

#include <climits>
#include <map>

// OpenCV's headers mix enumeration types in arithmetic, which C++20 warns about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-enum-enum-conversion"
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#pragma GCC diagnostic pop

#include "core/digest.h"
#include "core/faults.h"
#include "core/json.h"
#include "core/text.h"
#include "core/zip_writer.h"
#include "library/preferences.h"
#include "scan/vision.h"
#include "core/i18n.h"

namespace qm {

namespace {

// A row model's two files are tens of kilobytes; anything far larger is not one.
constexpr size_t model_file_limit = 16u << 20;

// Both the "bestand" value in the metadata and the entry name in the ZIP are filled from this one
// pattern, so the two agree for the same id.
constexpr std::string_view sample_entry_template = "samples/{}.png";

// The product is taken in 64 bits so that it cannot wrap in a narrower type: a 300 by 40 picture
// must hold 12000 bytes. grey_png hands OpenCV a bare pointer with these sizes and would read past
// the end of a shorter buffer.
void check_pixels(const RowSample& s)
{
    if (s.grey.size() != static_cast<uint64_t>(s.width) * s.height)
        fault("training sample with " + std::to_string(s.grey.size()) + " pixels for " + std::to_string(s.width) +
              "x" + std::to_string(s.height));
}

// The teacher's answer as one text per character (the answer is made of
// option letters; a byte that is not UTF-8 stands alone).
json::Value answer_characters(std::string_view answer)
{
    // "BD" becomes ["B","D"] and an empty answer an empty array. summarize_training_samples later
    // counts these items, so one item must stay one chosen letter.
    json::Value out = json::Value::array();
    while (!answer.empty()) {
        char32_t cp = 0;
        size_t n = decode_utf8(answer, cp);
        // A length of 0 would remove nothing below and the loop would never end; taking one byte
        // guarantees progress.
        if (n == 0)
            n = 1;
        out.push(std::string(answer.substr(0, n)));
        answer.remove_prefix(n);
    }
    return out;
}

// The keys and values written here are read back elsewhere in this file: the summary looks at
// "vorm" and "gekozen", the export replaces "bestand". A change to one side needs the other, and
// rows already stored keep the old form.
json::Value sample_metadata(const RowSample& s, const std::string& id, std::string_view kind, std::string_view answer)
{
    // Option rows by label; labels and bands pair up to the shorter list.
    // Bands are kept as the sample gives them: start row, and the end row
    // just past the option's rows.
    std::map<std::string, json::Value> bounds;
    // With three labels and two bands the third label gets no bounds, though it still appears
    // under "opties". A label that occurs twice keeps its last band, and the map puts the labels
    // in sorted order.
    for (size_t i = 0; i < s.labels.size() && i < s.bands.size(); ++i)
        bounds.insert_or_assign(s.labels[i],
                                json::Value::array({json::Value(s.bands[i].first), json::Value(s.bands[i].second)}));
    json::Value rows = json::Value::object();
    for (auto& [label, pair] : bounds)
        rows.set(label, std::move(pair));
    json::Value labels = json::Value::array();
    for (const auto& l : s.labels)
        labels.push(l);

    json::Value m = json::Value::object();  // keys in sorted order
    m.set("bestand", fill_braces(sample_entry_template, {id}));
    m.set("breedte", s.width);
    m.set("gekozen", answer_characters(answer));
    m.set("hoogte", s.height);
    m.set("id", id);
    m.set("opties", std::move(labels));
    m.set("rijgrenzen", std::move(rows));
    m.set("status", "docent_bevestigd");
    // Only the exact kind "single" gives a round box; every other text, an empty one included,
    // gives a square one.
    m.set("vorm", kind == "single" ? "rond" : "vierkant");
    return m;
}

Result<std::string> grey_png(const RowSample& s)
{
    // cv::Mat takes its dimensions as int, so larger sizes must be turned away before the casts
    // below.
    if (s.width == 0 || s.height == 0 || s.width > INT_MAX || s.height > INT_MAX)
        return Error("cannot encode an empty or oversized sample picture as PNG");
    try {
        // The matrix borrows the sample's pixels without copying them, rows first and with no
        // padding between rows. The const_cast is there because the constructor wants a mutable
        // pointer; encoding only reads, and the sample outlives the matrix.
        const cv::Mat pixels(static_cast<int>(s.height), static_cast<int>(s.width), CV_8UC1,
                             const_cast<uint8_t*>(s.grey.data()));
        std::vector<uchar> png;
        if (!cv::imencode(".png", pixels, png))
            return Error("cannot encode the sample picture as PNG");
        return std::string(png.begin(), png.end());
    } catch (const cv::Exception& e) {
        // OpenCV can throw as well as return false; both end as an Error, so callers have only the
        // Result to check.
        return Error(e.what());
    }
}

// Every entry at zlib's default level and dated 1980-01-01 00:00, so that an
// export of the same samples gives the same bytes.
Status add_deflated(ZipWriter& zip, std::string_view name, std::string bytes)
{
    return zip.add(name, std::move(bytes), 6, zip_dos_time_1980, zip_dos_date_1980);
}

// The id becomes part of a ZIP entry name, so separators and dots must not get through. Upper-case
// digits pass too, although training_sample_id makes lower-case ones.
bool is_sample_id(std::string_view id)
{
    if (id.size() != 24)
        return false;
    for (char ch : id)
        if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F')))
            return false;
    return true;
}

}  // namespace

std::string training_sample_id(const RowSample& s)
{
    check_pixels(s);
    Sha256 digest;
    // The size goes into the hash because the pixels alone do not tell shapes apart: 2 by 6 and 3
    // by 4 both hold 12 bytes. Changing this prefix would give stored pictures new ids, and saving
    // them again would add rows instead of replacing them.
    digest.update(std::to_string(s.width) + "x" + std::to_string(s.height) + ":L");
    digest.update(std::string_view(reinterpret_cast<const char*>(s.grey.data()), s.grey.size()));
    // is_sample_id demands this same length, so the two numbers must change together or the export
    // refuses new samples.
    return digest.finish_hex().substr(0, 24);
}

Status save_training_sample(sql::Connection& c, const RowSample& sample, std::string_view kind,
                            std::string_view answer)
{
    // This comes first because it also checks the pixel count that grey_png relies on. The id
    // depends on the picture alone, so saving the same picture with another answer or kind
    // replaces the earlier metadata.
    const std::string id = training_sample_id(sample);
    const std::string metadata = json::write(sample_metadata(sample, id, kind, answer));
    QM_TRY_ASSIGN(std::string png, grey_png(sample));
    QM_TRY(c.execute("INSERT OR REPLACE INTO training_samples VALUES (?,?,?)",
                     {id, metadata, sql::Blob{std::move(png)}}));
    return ok();
}

Result<size_t> export_training_samples(WorkLibrary& library, const fs::Path& target)
{
    QM_TRY_ASSIGN(ZipWriter zip, ZipWriter::open());
    json::Value samples = json::Value::array();
    {
        // The inner block ends the statement and then the loan of the connection before the
        // archive is finished and the file written.
        auto conn = library.borrow();
        // The fixed order, together with the fixed entry dates, is what makes repeated exports of
        // the same samples equal.
        QM_TRY_ASSIGN(sql::Statement st, (*conn)->prepare("SELECT id,metadata,image FROM training_samples ORDER BY id"));
        for (;;) {
            QM_TRY_ASSIGN(bool row, st.step());
            if (!row)
                break;
            QM_TRY_ASSIGN(std::string id, st.text(0));
            if (!is_sample_id(id))
                return message_error("work_sample_id");
            QM_TRY_ASSIGN(std::string metadata_text, st.text(1));
            QM_TRY_ASSIGN(json::Value metadata, json::parse(metadata_text));
            if (!metadata.is_object())
                return json::invalid_type(metadata, "a map");
            const std::string entry = fill_braces(sample_entry_template, {id});
            auto& members = metadata.members();
            // Every stored "bestand" goes, duplicates included, so that the manifest names the
            // entry this picture really gets, whatever the stored text said.
            std::erase_if(members, [](const json::Member& m) { return m.first == "bestand"; });
            metadata.set("bestand", entry);
            samples.push(std::move(metadata));
            QM_TRY_ASSIGN(std::string image, st.blob(2));
            QM_TRY(add_deflated(zip, entry, std::move(image)));
        }
    }
    // Taken before the array is moved into the manifest, because the count is also the return
    // value.
    const size_t count = samples.items().size();
    if (count == 0)
        return message_error("work_no_samples");
    json::Value manifest = json::Value::object();
    manifest.set("samples", std::move(samples));
    manifest.set("schema_version", 1);
    manifest.sort_keys();
    QM_TRY(add_deflated(zip, "manifest.json", json::write(manifest)));
    QM_TRY_ASSIGN(std::string bytes, zip.finish());
    QM_TRY(write_output_file(target, "zip", bytes));
    return count;
}

// Removes the samples only; the collection switch and the installed model stay as they are.
Status clear_training_samples(WorkLibrary& library)
{
    auto conn = library.borrow();
    QM_TRY((*conn)->execute("DELETE FROM training_samples"));
    return ok();
}

Status set_training_opt_in(WorkLibrary& library, bool on)
{
    // training_status compares with exactly "1", so a missing preference counts as off just like
    // "0".
    return write_preference(library, "lumo_training_opt_in", on ? "1" : "0");
}

Result<TrainingStatus> training_status(WorkLibrary& library)
{
    auto conn = library.borrow();
    // One statement reads all three values, so they describe the same state of the library. Only
    // the SVM file is looked for, since install_vision_model puts in both files or neither.
    QM_TRY_ASSIGN(sql::Statement st,
                  (*conn)->prepare("SELECT EXISTS(SELECT 1 FROM review_preferences WHERE name='lumo_training_opt_in' "
                                   "AND value='1'),(SELECT count(*) FROM training_samples),EXISTS(SELECT 1 FROM "
                                   "app_files WHERE name=?)"));
    QM_TRY(st.bind(1, std::string(vision_svm_file)));
    QM_TRY_ASSIGN(bool row, st.step());
    if (!row)
        return Error("Query returned no rows");
    QM_TRY_ASSIGN(int64_t collecting, st.integer(0));
    QM_TRY_ASSIGN(int64_t samples, st.integer(1));
    QM_TRY_ASSIGN(int64_t installed, st.integer(2));
    TrainingStatus out;
    out.collecting = collecting != 0;
    out.samples = static_cast<uint64_t>(samples);
    out.model_installed = installed != 0;
    return out;
}

// The old pair is deleted first and the new one inserted in the same transaction. An early return
// on a failed read, check or insert never reaches the commit, so the deletion does not last.
// Without a path only the deletion is committed.
Status install_vision_model(WorkLibrary& library, const std::optional<fs::Path>& svm_file)
{
    auto conn = library.borrow();
    sql::Connection& c = **conn;
    QM_TRY_ASSIGN(sql::Transaction tx, sql::Transaction::begin(c));
    QM_TRY(c.execute("DELETE FROM app_files WHERE name IN (?,?)",
                     {std::string(vision_descriptor_file), std::string(vision_svm_file)}));
    QM_TRY(faults::checkpoint());
    if (svm_file) {
        QM_TRY_ASSIGN(std::string descriptor, fs::read_file(svm_file->parent_path() / "model.json", model_file_limit));
        QM_TRY_ASSIGN(std::string svm, fs::read_file(*svm_file, model_file_limit));
        // Run only as a check, the loaded model being dropped. It has to come before the inserts,
        // which move both texts away.
        QM_TRY(load_vision_model(descriptor, svm));
        QM_TRY(c.execute("INSERT INTO app_files VALUES (?,?)",
                         {std::string(vision_descriptor_file), sql::Blob{std::move(descriptor)}}));
        QM_TRY(faults::checkpoint());
        QM_TRY(c.execute("INSERT INTO app_files VALUES (?,?)",
                         {std::string(vision_svm_file), sql::Blob{std::move(svm)}}));
    }
    return tx.commit();
}

// A missing row is a success without a value, so a caller must test the Result first and the
// optional after it.
Result<std::optional<std::string>> read_app_file(sql::Connection& c, std::string_view name)
{
    QM_TRY_ASSIGN(sql::Statement st, c.prepare("SELECT content FROM app_files WHERE name=?"));
    QM_TRY(st.bind(1, std::string(name)));
    QM_TRY_ASSIGN(bool row, st.step());
    if (!row)
        return std::optional<std::string>();
    QM_TRY_ASSIGN(std::string content, st.blob(0));
    return std::optional<std::string>(std::move(content));
}

Result<std::optional<std::string>> read_app_file(WorkLibrary& library, std::string_view name)
{
    auto conn = library.borrow();
    return read_app_file(**conn, name);
}

// Each sample is counted once by shape and once by number of letters, so both groups add up to the
// same total: "rond" with ["B","D"] raises round and multiple_choice. One unreadable metadata text
// ends the whole count with an error.
Result<SampleSummary> summarize_training_samples(WorkLibrary& library)
{
    auto conn = library.borrow();
    QM_TRY_ASSIGN(sql::Statement st, (*conn)->prepare("SELECT metadata FROM training_samples"));
    SampleSummary out;
    for (;;) {
        QM_TRY_ASSIGN(bool row, st.step());
        if (!row)
            break;
        QM_TRY_ASSIGN(std::string text, st.text(0));
        QM_TRY_ASSIGN(json::Value meta, json::parse(text));
        const json::Value* shape = meta.find("vorm");
        if (shape && shape->is_string() && shape->as_string() == "rond")
            ++out.round;
        else
            ++out.square;
        const json::Value* chosen = meta.find("gekozen");
        const size_t letters = chosen && chosen->is_array() ? chosen->items().size() : 0;
        if (letters == 0)
            ++out.no_choice;
        else if (letters == 1)
            ++out.one_choice;
        else
            ++out.multiple_choice;
    }
    return out;
}

}  // namespace qm
