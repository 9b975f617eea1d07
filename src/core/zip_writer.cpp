// The in-memory ZIP writer (see zip_writer.h), on libzip's buffer source.
#include "core/zip_writer.h"

#include <zip.h>

#include <list>

namespace qm {

namespace {

struct ZipDiscard {
    void operator()(zip_t* z) const { zip_discard(z); }
};

struct SourceFree {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};

// zip_error_t needs its fini call; its text is the ZIP library's own.
class ZipError {
public:
    ZipError() { zip_error_init(&e_); }
    ~ZipError() { zip_error_fini(&e_); }
    ZipError(const ZipError&) = delete;
    ZipError& operator=(const ZipError&) = delete;
    zip_error_t* get() { return &e_; }
    Error error() { return Error(zip_error_strerror(&e_)); }

private:
    zip_error_t e_;
};

Error source_error(zip_source_t* s) { return Error(zip_error_strerror(zip_source_error(s))); }

// The whole content of a closed buffer source.
Result<std::string> read_source(zip_source_t* s)
{
    if (zip_source_open(s) != 0)
        return source_error(s);
    std::string out;
    Status read = [&]() -> Status {
        if (zip_source_seek(s, 0, SEEK_END) != 0)
            return source_error(s);
        zip_int64_t size = zip_source_tell(s);
        if (size < 0 || zip_source_seek(s, 0, SEEK_SET) != 0)
            return source_error(s);
        out.resize(static_cast<size_t>(size));
        if (zip_source_read(s, out.data(), out.size()) != size)
            return source_error(s);
        return ok();
    }();
    zip_source_close(s);
    QM_TRY(read);
    return out;
}

}  // namespace

struct ZipWriter::State {
    // Our reference to the buffer the archive writes into; the archive holds
    // its own and drops it on close, after which ours reads the bytes.
    std::unique_ptr<zip_source_t, SourceFree> source;
    std::unique_ptr<zip_t, ZipDiscard> zip;
    // The entries' bytes: libzip reads them only on close. A list, so that
    // adding never moves the ones already handed over.
    std::list<std::string> data;
    bool finished = false;

    Error archive_error() { return Error(zip_error_strerror(zip_get_error(zip.get()))); }
};

Result<ZipWriter> ZipWriter::open()
{
    auto state = std::make_unique<State>();
    ZipError err;
    zip_source_t* raw = zip_source_buffer_create(nullptr, 0, 0, err.get());
    if (!raw)
        return err.error();
    state->source.reset(raw);
    zip_source_keep(raw);  // the reference the archive takes over
    zip_t* z = zip_open_from_source(raw, ZIP_TRUNCATE, err.get());
    if (!z) {
        zip_source_free(raw);  // the archive did not take it
        return err.error();
    }
    state->zip.reset(z);
    return ZipWriter(std::move(state));
}

ZipWriter::ZipWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
ZipWriter::ZipWriter(ZipWriter&&) noexcept = default;
ZipWriter& ZipWriter::operator=(ZipWriter&&) noexcept = default;
ZipWriter::~ZipWriter() = default;

ZipWriter::State& ZipWriter::state()
{
    if (!state_ || state_->finished)
        fault("ZIP writer used after finish or move");
    return *state_;
}

Status ZipWriter::add(std::string_view name, std::string bytes, uint32_t deflate_level, uint16_t dos_time,
                      uint16_t dos_date)
{
    // The ZIP library takes names as C strings: a NUL would cut this one short.
    if (name.find('\0') != std::string_view::npos)
        return Error("Invalid argument");
    State& st = state();
    zip_t* z = st.zip.get();
    const std::string& kept = st.data.emplace_back(std::move(bytes));
    zip_source_t* s = zip_source_buffer(z, kept.data(), kept.size(), 0);
    if (!s) {
        st.data.pop_back();
        return st.archive_error();
    }
    const std::string entry_name(name);
    zip_int64_t index = zip_file_add(z, entry_name.c_str(), s, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        zip_source_free(s);
        st.data.pop_back();
        return st.archive_error();
    }
    auto i = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(z, i, ZIP_CM_DEFLATE, deflate_level) != 0 ||
        zip_file_set_dostime(z, i, dos_time, dos_date, 0) != 0)
        return st.archive_error();
    return ok();
}

Result<std::string> ZipWriter::finish()
{
    State& st = state();
    st.finished = true;
    if (zip_get_num_entries(st.zip.get(), 0) == 0) {
        // libzip removes an archive left without entries instead of writing
        // it; the empty ZIP is its end-of-central-directory record alone.
        st.zip.reset();
        return std::string("PK\x05\x06", 4) + std::string(18, '\0');
    }
    if (zip_close(st.zip.get()) != 0)
        return st.archive_error();  // the handle stays ours, discarded with the state
    st.zip.release();               // closed: the handle is gone
    QM_TRY_ASSIGN(std::string out, read_source(st.source.get()));
    st.data.clear();
    return out;
}

}  // namespace qm
