// Xlib and XRandR behind the two geometry queries.
#include "platform/x11_geometry.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "core/i18n.h"
#include "core/text.h"

// Last: Xlib defines macros such as Status, Bool and None.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace qm {

namespace {

// The connection of the geometry queries, opened at the first query and kept
// for the life of the process (closing it at exit would gain nothing).
Display* geometry_display()
{
    static Display* dpy = nullptr;
    static bool tried = false;
    if (!tried || !dpy) {
        tried = true;
        dpy = XOpenDisplay(nullptr);
    }
    return dpy;
}

// Errors on our connection during a query are recorded here; errors of any
// other display go to the handler that was installed before ours (Tk's).
Display* g_query_display = nullptr;
bool g_query_failed = false;
XErrorHandler g_previous_handler = nullptr;

int record_error(Display* dpy, XErrorEvent* event)
{
    if (dpy == g_query_display) {
        g_query_failed = true;
        return 0;
    }
    return g_previous_handler ? g_previous_handler(dpy, event) : 0;
}

// Our handler for the span of one query; the previous one comes back on
// destruction, after the server has answered everything we asked.
class ErrorTrap {
public:
    explicit ErrorTrap(Display* dpy) : dpy_(dpy)
    {
        XSync(dpy_, False);
        g_query_display = dpy_;
        g_query_failed = false;
        g_previous_handler = XSetErrorHandler(record_error);
    }
    ~ErrorTrap()
    {
        XSync(dpy_, False);
        XSetErrorHandler(g_previous_handler);
        g_previous_handler = nullptr;
        g_query_display = nullptr;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    // Waits for the server's answer to everything asked so far.
    bool failed()
    {
        XSync(dpy_, False);
        return g_query_failed;
    }

private:
    Display* dpy_;
};

Error message(const char* key) { return Error(std::string(translate(key))); }

int32_t clamp32(long v) { return static_cast<int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX)); }

// The desktop's work area from _NET_WORKAREA (x, y, width, height per
// desktop; the current desktop's), when the window manager sets one.
bool net_workarea(Display* dpy, Window root, Rect& out)
{
    auto read_cardinals = [&](const char* name, std::vector<long>& values) {
        Atom atom = XInternAtom(dpy, name, True);
        if (atom == None)
            return false;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, root, atom, 0, 1024, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) != Success ||
            !data)
            return false;
        bool good = type == XA_CARDINAL && format == 32;
        if (good) {
            const long* v = reinterpret_cast<const long*>(data);  // format 32 arrives as long
            values.assign(v, v + count);
        }
        XFree(data);
        return good;
    };
    std::vector<long> area, desktop;
    if (!read_cardinals("_NET_WORKAREA", area) || area.size() < 4)
        return false;
    size_t d = 0;
    if (read_cardinals("_NET_CURRENT_DESKTOP", desktop) && !desktop.empty() &&
        (static_cast<size_t>(desktop[0]) + 1) * 4 <= area.size())
        d = static_cast<size_t>(desktop[0]);
    out = {clamp32(area[d * 4]), clamp32(area[d * 4 + 1]), clamp32(area[d * 4] + area[d * 4 + 2]),
           clamp32(area[d * 4 + 1] + area[d * 4 + 3])};
    return true;
}

// Squared distance from a point to a rectangle (0 inside).
long long distance2(const Rect& r, long x, long y)
{
    long dx = x < r[0] ? r[0] - x : (x >= r[2] ? x - r[2] + 1 : 0);
    long dy = y < r[1] ? r[1] - y : (y >= r[3] ? y - r[3] + 1 : 0);
    return static_cast<long long>(dx) * dx + static_cast<long long>(dy) * dy;
}

}  // namespace

Result<uint64_t> parse_window_id(std::string_view text)
{
    while (starts_with(text, "0x"))
        text.remove_prefix(2);
    if (text.empty())
        return Error("cannot parse integer from empty string");
    std::string_view digits = text;
    if (digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty())
        return Error("invalid digit found in string");
    uint64_t v = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return Error("invalid digit found in string");
        if (v > (UINT64_MAX >> 4))
            return Error("number too large to fit in target type");
        v = (v << 4) | static_cast<uint64_t>(d);
    }
    return v;
}

Result<Rect> outer_rect(std::string_view window_id)
{
    QM_TRY_ASSIGN(uint64_t id, parse_window_id(window_id));
    // X ids are 32-bit; Xlib would silently drop the upper half.
    if (id > 0xFFFFFFFFu)
        return message("runtime_window");
    Display* dpy = geometry_display();
    if (!dpy)
        return message("runtime_window");
    ErrorTrap trap(dpy);
    Window w = static_cast<Window>(id);
    for (;;) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int n = 0;
        Status st = XQueryTree(dpy, w, &root, &parent, &children, &n);
        if (children)
            XFree(children);
        if (!st || trap.failed())
            return message("runtime_window");
        if (w == root)
            return message("runtime_window");
        if (parent == root)
            break;
        w = parent;
    }
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, w, &a) || trap.failed())
        return message("runtime_window");
    // A child of the root: its position is already in root coordinates.
    long left = a.x, top = a.y;
    long right = left + a.width + 2L * a.border_width, bottom = top + a.height + 2L * a.border_width;
    return Rect{clamp32(left), clamp32(top), clamp32(right), clamp32(bottom)};
}

Result<Rect> work_area()
{
    Display* dpy = geometry_display();
    if (!dpy)
        return message("runtime_cursor");
    ErrorTrap trap(dpy);
    Window root = DefaultRootWindow(dpy);
    Window root_ret = 0, child = 0;
    int px = 0, py = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(dpy, root, &root_ret, &child, &px, &py, &wx, &wy, &mask) || trap.failed())
        return message("runtime_cursor");

    std::vector<Rect> monitors;
    int n = 0;
    XRRMonitorInfo* info = XRRGetMonitors(dpy, root, True, &n);
    if (info) {
        for (int i = 0; i < n; ++i)
            monitors.push_back({info[i].x, info[i].y, info[i].x + info[i].width, info[i].y + info[i].height});
        XRRFreeMonitors(info);
    }
    if (trap.failed())
        monitors.clear();
    if (monitors.empty()) {
        // A server without RandR monitors: the whole screen is the one monitor.
        Screen* s = DefaultScreenOfDisplay(dpy);
        if (!s)
            return message("runtime_area");
        monitors.push_back({0, 0, WidthOfScreen(s), HeightOfScreen(s)});
    }
    const Rect* best = &monitors.front();
    long long best_d = distance2(*best, px, py);
    for (const Rect& m : monitors) {
        long long d = distance2(m, px, py);
        if (d < best_d) {
            best = &m;
            best_d = d;
        }
    }
    Rect area = *best;
    Rect net;
    if (net_workarea(dpy, root, net)) {
        Rect cut{std::max(area[0], net[0]), std::max(area[1], net[1]), std::min(area[2], net[2]),
                 std::min(area[3], net[3])};
        if (cut[0] < cut[2] && cut[1] < cut[3])
            area = cut;
    }
    return area;
}

}  // namespace qm
