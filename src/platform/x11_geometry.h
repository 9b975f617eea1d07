// Window geometry for the interface script: the outer rectangle of a
// window's top-level frame and the work area of the monitor under the
// pointer, from the X server through Xlib and XRandR.
//
// The queries use a display connection of their own, opened at the first
// query, never Tk's. A bad window id must be an error, never an exit: Tk's
// X error handler ends the process on an error from a connection it does not
// know, so ours is installed only around each query and the previous one is
// restored afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/error.h"

namespace qm {

// left, top, right, bottom in screen pixels; right and bottom lie just
// outside the area.
using Rect = std::array<int32_t, 4>;

// The window handle text Tk gives (`winfo id`): every leading "0x" removed
// (case-sensitive, repeatedly), then an optional "+" and hexadecimal digits,
// at most 64 bits. Failures carry the integer parser's texts.
Result<uint64_t> parse_window_id(std::string_view text);

// The rectangle of the window's top-level frame (the ancestor that is a
// child of the root), border included. An id above 32 bits, a window that
// does not exist and a display that cannot be reached give "runtime_window".
Result<Rect> outer_rect(std::string_view window_id);

// The work area of the first monitor that holds the pointer (else the one
// nearest to it), cut to _NET_WORKAREA when the window manager sets it.
// No display or pointer: "runtime_cursor"; no monitor: "runtime_area".
Result<Rect> work_area();

}  // namespace qm
