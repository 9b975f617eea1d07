// A virtual X server of the test's own, and a user's hands on it: windows
// found by their title, closed through the window manager's protocol, keys
// typed through XTest, the pointer moved, windows photographed.
#pragma once

#include <string>
#include <vector>

#include "platform/files.h"

typedef struct _XDisplay Display;

namespace qmtest {

class Xvfb {
public:
    // Starts Xvfb on a free display number with this screen ("WxHxD").
    // Throws when the server does not come up.
    explicit Xvfb(const std::string& screen = "1600x1000x24");
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    // ":N", and the entry for a child's environment.
    const std::string& name() const { return name_; }
    std::string env() const { return "DISPLAY=" + name_; }
    // The test's own connection.
    Display* x() const { return dpy_; }
    // The root window: the whole screen, for a screenshot of everything shown.
    unsigned long root() const;

    // The top-level windows (children of the root) that are mapped and
    // have a title, as (id, title).
    std::vector<std::pair<unsigned long, std::string>> titled_windows() const;
    // The first mapped top-level window whose title starts with `prefix`,
    // waited for at most `timeout_ms`; 0 when none came.
    unsigned long wait_for_window(const std::string& prefix, int timeout_ms = 20000) const;
    // Waits until the window is fully opaque (no _NET_WM_WINDOW_OPACITY
    // below the maximum), as the main window is once its start is done.
    bool wait_opaque(unsigned long window, int timeout_ms = 20000) const;
    // wait_for_window, then wait_opaque: a window that is ready for the user.
    unsigned long wait_for_shown(const std::string& prefix, int timeout_ms = 20000) const;
    // True once no mapped top-level window has a title starting with `prefix`.
    bool wait_until_gone(const std::string& prefix, int timeout_ms = 20000) const;
    // True once this window is no longer mapped (another one of the same
    // title may have taken its place).
    bool wait_until_unmapped(unsigned long window, int timeout_ms = 20000) const;
    std::string title(unsigned long window) const;
    // Position and size of a top-level window in root coordinates.
    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
    };
    Geometry geometry(unsigned long window) const;

    // WM_DELETE_WINDOW, as a window manager sends it for the close button.
    void close_window(unsigned long window) const;
    // A key press and release by keysym name ("Return", "Escape", "a").
    void key(const std::string& keysym) const;
    // A key pressed while a modifier key is held ("Control_L", "a").
    void chord(const std::string& modifier, const std::string& keysym) const;
    // Lower-case letters, digits and blanks typed one key after another.
    void type(const std::string& text) const;
    // Clicks of the mouse wheel at this point of the screen: away from the
    // user (up) for a negative count, towards the user (down) for a
    // positive one, as X11 reports them: buttons 4 and 5.
    void wheel(int x, int y, int clicks) const;
    void move_pointer(int x, int y) const;
    // A press and release of the first button at this point of the screen.
    void click(int x, int y) const;
    // Points at the window and presses the key until the window is gone
    // (a key that comes before Tk has taken the focus is lost); false when
    // it is still there after `timeout_ms`.
    bool press_until_closed(unsigned long window, const std::string& keysym, int timeout_ms = 20000) const;
    // The pointer over the middle of a window, so that its keys go there
    // (without a window manager the focus follows the pointer).
    void point_at(unsigned long window) const;
    // The window's content as a PNG file.
    void screenshot(unsigned long window, const qm::fs::Path& png) const;

private:
    int pid_ = -1;
    std::string name_;
    Display* dpy_ = nullptr;
};

// A folder where tests leave their screenshots for a person to look at:
// build/screenshots.
qm::fs::Path screenshot_dir();

}  // namespace qmtest
