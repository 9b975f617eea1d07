// Encoding page pictures for files and documents: PNG (optionally carrying
// the resolution in a pHYs chunk) and JPEG, through OpenCV's encoders; and
// decoding the PNG band pictures of review rows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/error.h"
#include "platform/image.h"

namespace qm {

// PNG of an RGB picture at zlib level `level` (0..9). With `dpi` above 0 the
// file carries a pHYs chunk of that many pixels per inch (stored per metre,
// rounded), so viewers and print tools see the true size of the sheet.
Result<std::string> encode_png(RgbView pixels, int level, uint32_t dpi = 0);

// PNG of an RGB picture for pictures made by the hundred and decoded again
// soon after (the band pictures of scanned questions): every row unfiltered
// and deflated at zlib level 1, written here on zlib directly. About twice
// as quick as encode_png at level 1 for a slightly larger file.
Result<std::string> encode_png_quick(RgbView pixels);

// The same PNG with a pHYs chunk of `dpi` pixels per inch after its header.
Result<std::string> with_png_resolution(std::string png, uint32_t dpi);

// Baseline JPEG of an RGB picture at `quality` (1..100).
Result<std::string> encode_jpeg(RgbView pixels, int quality);

// A PNG picture as 8-bit RGB (grey and paletted pictures are expanded, an
// alpha channel dropped, 16-bit samples reduced). The decoder's own message
// when the bytes are not a readable PNG.
Result<RgbImage> decode_png_rgb(std::string_view bytes);


}  // namespace qm
