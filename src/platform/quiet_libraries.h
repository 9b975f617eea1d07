// No library writes to standard error on its own. The image decoders print
// their warnings there by default (libjpeg's "Corrupt JPEG data: …" on every
// slightly damaged scan, libpng's "libpng warning: …", OpenCV's log lines),
// ahead of the program's own message and even on success; Poppler hands
// every JPEG of a scanned page to libjpeg without an error manager of its
// own. The program reports what matters itself, so these are silenced here
// for the whole process, whichever library calls the decoder.
#pragma once

namespace qm {

// Switches the chatter off; idempotent and thread-safe. Called before the
// first decode and at process start.
void silence_library_output();

}  // namespace qm
