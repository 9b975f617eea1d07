// A ZIP archive built in memory, entry by entry, for the files the program
// writes as one ZIP (test packages, the training-sample export). Everything
// that shapes the bytes (entry order, compression level, entry dates) is the
// caller's, so the same calls always give the same archive.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/error.h"

namespace qm {

// 1980-01-01 00:00:00 in MS-DOS form, the earliest moment a ZIP entry can
// carry: the date to give entries whose bytes must not depend on the clock.
constexpr uint16_t zip_dos_time_1980 = 0;
constexpr uint16_t zip_dos_date_1980 = (0 << 9) | (1 << 5) | 1;

class ZipWriter {
public:
    // An empty archive; fails only when the ZIP library cannot set one up.
    static Result<ZipWriter> open();

    ZipWriter(ZipWriter&&) noexcept;
    ZipWriter& operator=(ZipWriter&&) noexcept;
    ~ZipWriter();

    // Appends a deflated entry named `name` (UTF-8) with the given zlib level
    // (1 to 9) and MS-DOS time and date. The writer keeps the bytes until
    // finish(), which is when they are compressed. A name already in the
    // archive is refused.
    Status add(std::string_view name, std::string bytes, uint32_t deflate_level, uint16_t dos_time,
               uint16_t dos_date);

    // The whole archive, entries in the order they were added (without any,
    // the 22-byte empty ZIP). Ends the writer: any call after it is an
    // internal fault.
    Result<std::string> finish();

private:
    struct State;
    explicit ZipWriter(std::unique_ptr<State> state);
    State& state();

    std::unique_ptr<State> state_;
};

}  // namespace qm
