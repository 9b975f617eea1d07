// The geometry queries against an X server of the test's own, with Tk
// loaded in the same process as in the program (Tk's X error handler ends
// the process on an error it does not own, so a bad id proves ours).
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/i18n.h"
#include "platform/tcl.h"
#include "platform/x11_geometry.h"
#include "support/xvfb.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace {

TEST(WindowId, ParseTable)
{
    struct Case {
        const char* text;
        uint64_t id;
        const char* error;
    };
    const Case cases[] = {
        {"0x1a2b", 0x1a2b, nullptr},
        {"1a2b", 0x1a2b, nullptr},
        {"+1a2b", 0x1a2b, nullptr},
        {"0x0x1f", 0x1f, nullptr},
        {"0x+1F", 0x1f, nullptr},
        {"ffffffffffffffff", UINT64_MAX, nullptr},
        {"0X1a2b", 0, "invalid digit found in string"},
        {"0x", 0, "cannot parse integer from empty string"},
        {"", 0, "cannot parse integer from empty string"},
        {"0x0x", 0, "cannot parse integer from empty string"},
        {"+", 0, "invalid digit found in string"},
        {"++1", 0, "invalid digit found in string"},
        {"-1", 0, "invalid digit found in string"},
        {" 1", 0, "invalid digit found in string"},
        {"1g", 0, "invalid digit found in string"},
        {"10000000000000000", 0, "number too large to fit in target type"},
    };
    for (const auto& c : cases) {
        auto r = qm::parse_window_id(c.text);
        if (c.error) {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error().text(), c.error) << c.text;
        } else {
            ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().text();
            EXPECT_EQ(*r, c.id) << c.text;
        }
    }
}

// Tk in this process on the test's server.
struct TkOnXvfb {
    qmtest::Xvfb server;
    std::unique_ptr<qm::Interpreter> interp;
    TkOnXvfb()
    {
        qm::set_language("en");
        setenv("DISPLAY", server.name().c_str(), 1);
        auto rt = qm::load_tcl_runtime(qm::fs::Path(QM_DIST_DIR) / "tk");
        if (!rt.ok())
            throw std::runtime_error(rt.error().text());
        interp = qm::Interpreter::create(*rt.value());
        auto s = interp->init_tcl_tk();
        if (!s.ok())
            throw std::runtime_error(s.error().text());
    }
    std::string eval(const std::string& script)
    {
        auto s = interp->eval(script);
        if (!s.ok())
            throw std::runtime_error(script + ": " + s.error().text());
        return interp->result();
    }
};

TEST(Geometry, AToplevelsRectangleIsItsFrameOnTheServer)
{
    TkOnXvfb tk;
    tk.eval("wm title . {Geometry probe}; wm geometry . 300x200+120+80; "
            "menu .m -tearoff 0; .m add cascade -label File -menu [menu .m.f]; . configure -menu .m; "
            "frame .inner -width 50 -height 50; pack .inner; update");
    unsigned long frame = tk.server.wait_for_window("Geometry probe");
    ASSERT_NE(frame, 0u);
    auto g = tk.server.geometry(frame);
    // From the toplevel and from a child deep inside it: the same frame,
    // menu bar included.
    for (const char* w : {".", ".inner"}) {
        auto r = qm::outer_rect(tk.eval(std::string("winfo id ") + w));
        ASSERT_TRUE(r.ok()) << r.error().text();
        EXPECT_EQ(*r, (qm::Rect{g.x, g.y, g.x + g.width, g.y + g.height})) << w;
    }
    EXPECT_EQ(g.x, 120);
    EXPECT_EQ(g.y, 80);
    EXPECT_GT(g.height, 200);  // the menu bar lies outside Tk's client area
}

TEST(Geometry, BadIdsAreAnErrorAndTheProcessLives)
{
    TkOnXvfb tk;
    tk.eval("toplevel .t; update");
    std::string id = tk.eval("winfo id .t");
    tk.eval("destroy .t; update");
    for (std::string bad : {id, std::string("0x1ffffffff"), std::string("0x0"), std::string("0x7fffffff")}) {
        auto r = qm::outer_rect(bad);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error().text(), "Window position unavailable") << bad;
    }
    // Tk still works on its own connection afterwards.
    EXPECT_EQ(tk.eval("toplevel .u; update; winfo exists .u"), "1");
    auto area = qm::work_area();
    ASSERT_TRUE(area.ok());
    EXPECT_EQ(*area, (qm::Rect{0, 0, 1600, 1000}));
}

TEST(Geometry, TheWorkAreaIsTheMonitorUnderThePointer)
{
    qmtest::Xvfb server("1600x1000x24");
    setenv("DISPLAY", server.name().c_str(), 1);
    qm::set_language("en");
    Display* x = server.x();
    Window root = DefaultRootWindow(x);
    // Two monitors side by side, the right one first in the server's list
    // so that "first holding the pointer" and "nearest" differ from order.
    auto add_monitor = [&](const char* name, int left, int width, Bool primary) {
        XRRMonitorInfo m{};
        m.name = XInternAtom(x, name, False);
        m.primary = primary;
        m.x = left;
        m.y = 0;
        m.width = width;
        m.height = 1000;
        m.mwidth = width / 4;
        m.mheight = 250;
        m.noutput = 0;
        XRRSetMonitor(x, root, &m);
    };
    add_monitor("RIGHT", 900, 700, False);
    add_monitor("LEFT", 0, 900, True);
    XSync(x, False);
    struct Case {
        int px, py;
        qm::Rect area;
    };
    const Case cases[] = {
        {1200, 500, {900, 0, 1600, 1000}},
        {100, 900, {0, 0, 900, 1000}},
        {899, 0, {0, 0, 900, 1000}},
        {900, 999, {900, 0, 1600, 1000}},
    };
    for (const auto& c : cases) {
        server.move_pointer(c.px, c.py);
        auto r = qm::work_area();
        ASSERT_TRUE(r.ok()) << r.error().text();
        EXPECT_EQ(*r, c.area) << c.px << "," << c.py;
    }
    // A window manager's _NET_WORKAREA cuts the monitor (a panel at the bottom).
    Atom workarea = XInternAtom(x, "_NET_WORKAREA", False);
    long values[4] = {0, 0, 1600, 960};
    XChangeProperty(x, root, workarea, XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(values), 4);
    XSync(x, False);
    server.move_pointer(1200, 500);
    auto cut = qm::work_area();
    ASSERT_TRUE(cut.ok());
    EXPECT_EQ(*cut, (qm::Rect{900, 0, 1600, 960}));
}

}  // namespace
