// Xvfb started with -displayfd, driven through Xlib and XTest.
#include "support/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace qmtest {

namespace {

// Runs a private Xvfb as a child process and acts as both observer and user of its screen over a
// single Xlib connection. The constructor forks the server, reads the display number it reports
// through a pipe and connects; the destructor disconnects before it stops the server. Waiting is
// done by polling: the state is asked for again after a short sleep until it fits or the sleeps
// add up to the timeout. Input goes in as faked XTest events and lands wherever pointer and focus
// are, so the pointer has to be placed before keys are sent.
void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Errors on the test's connection (a window that went away between the
// listing and the query) are expected and ignored.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

}  // namespace

Xvfb::Xvfb(const std::string& screen)
{
    int fds[2];
    if (pipe(fds))
        throw std::runtime_error("pipe");
    // A pipe made by pipe() stays open across exec, so the server can write to the same descriptor
    // number that it gets here as text.
    std::string fd_text = std::to_string(fds[1]);
    std::vector<std::string> argv = {"Xvfb", "-displayfd", fd_text, "-screen", "0", screen, "-nolisten", "tcp",
                                     "-noreset"};
    // These pointers lead into the strings of argv, which must stay unchanged until execvp has
    // run.
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    // fork and exec rather than spawn: the server must die with the test
    // process, however that ends (a crash or a fatal X error skips every
    // destructor).
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        throw std::runtime_error(std::string("cannot start Xvfb: ") + std::strerror(errno));
    }
    if (pid == 0) {
        // This setting survives execvp, so it still holds once the child has become Xvfb.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(fds[0]);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 1);
        dup2(null, 2);
        execvp("Xvfb", args.data());
        // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process.
        _exit(127);
    }
    // The parent must drop its own write end: otherwise the read below would never see end of file
    // when the child dies without reporting, and would block for good.
    close(fds[1]);
    pid_ = pid;
    std::string number;
    char c;
    // The read blocks until the server writes its number and a newline: "99\n" becomes ":99". End
    // of file before any digit leaves the string empty, which counts as a failed start.
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number.push_back(c);
    close(fds[0]);
    if (number.empty())
        throw std::runtime_error("Xvfb gave no display number");
    name_ = ":" + number;
    dpy_ = XOpenDisplay(name_.c_str());
    if (!dpy_)
        throw std::runtime_error("cannot connect to " + name_);
    // The handler applies to the whole process. Xlib's default one would exit on the first
    // protocol error; with this one, a query on a vanished window just reports failure to its
    // caller.
    XSetErrorHandler(ignore_errors);
}

Xvfb::~Xvfb()
{
    if (dpy_)
        XCloseDisplay(dpy_);
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        // Collects the exit status, so that no zombie process remains.
        waitpid(pid_, &status, 0);
    }
}

unsigned long Xvfb::root() const { return DefaultRootWindow(dpy_); }

std::string Xvfb::title(unsigned long window) const
{
    Atom utf8 = XInternAtom(dpy_, "UTF8_STRING", False);
    Atom net_name = XInternAtom(dpy_, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    std::string t;
    // The length is counted in 32-bit units, so up to 16384 bytes are read. A missing, empty or
    // differently typed property leads on to the older WM_NAME below.
    if (XGetWindowProperty(dpy_, window, net_name, 0, 4096, False, utf8, &type, &format, &n, &after, &data) ==
            Success &&
        data) {
        t.assign(reinterpret_cast<char*>(data), n);
        XFree(data);
        if (!t.empty())
            return t;
    }
    char* name = nullptr;
    if (XFetchName(dpy_, window, &name) && name) {
        t = name;
        XFree(name);
    }
    return t;
}

std::vector<std::pair<unsigned long, std::string>> Xvfb::titled_windows() const
{
    std::vector<std::pair<unsigned long, std::string>> out;
    XSync(dpy_, False);
    Window root = DefaultRootWindow(dpy_), r, p;
    Window* kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(dpy_, root, &r, &p, &kids, &n))
        return out;
    for (unsigned int i = 0; i < n; ++i) {
        XWindowAttributes a;
        // A window can vanish after it was listed; the failed query then skips it, just as an
        // unmapped one is skipped.
        if (!XGetWindowAttributes(dpy_, kids[i], &a) || a.map_state != IsViewable)
            continue;
        std::string t = title(kids[i]);
        if (!t.empty())
            out.emplace_back(kids[i], t);
    }
    if (kids)
        XFree(kids);
    return out;
}

unsigned long Xvfb::wait_for_window(const std::string& prefix, int timeout_ms) const
{
    // Only the sleeps count towards the timeout. With 100 there are six checks, at 0, 20, 40, 60,
    // 80 and 100; with 0 there is still one.
    for (int waited = 0; waited <= timeout_ms; waited += 20) {
        for (const auto& [w, t] : titled_windows())
            if (t.rfind(prefix, 0) == 0)
                return w;
        sleep_ms(20);
    }
    return 0;
}

bool Xvfb::wait_opaque(unsigned long window, int timeout_ms) const
{
    Atom opacity = XInternAtom(dpy_, "_NET_WM_WINDOW_OPACITY", False);
    for (int waited = 0; waited <= timeout_ms; waited += 20) {
        Atom type = None;
        int format = 0;
        unsigned long n = 0, after = 0;
        unsigned char* data = nullptr;
        // Without the property a window counts as opaque.
        bool opaque = true;
        if (XGetWindowProperty(dpy_, window, opacity, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data) ==
                Success &&
            data) {
            // Xlib hands out 32-bit property items as longs, which may be 64 bits wide, so only
            // the low 32 bits are compared. 0x7FFFFFFF, for example, is not opaque yet.
            opaque = n == 1 && (*reinterpret_cast<unsigned long*>(data) & 0xFFFFFFFFul) == 0xFFFFFFFFul;
            XFree(data);
        }
        if (opaque)
            return true;
        sleep_ms(20);
    }
    return false;
}

unsigned long Xvfb::wait_for_shown(const std::string& prefix, int timeout_ms) const
{
    unsigned long w = wait_for_window(prefix, timeout_ms);
    // Each of the two waits has the full timeout to itself, so together they can take twice as
    // long.
    if (w && !wait_opaque(w, timeout_ms))
        return 0;
    // Let the last idle tasks of the start run.
    sleep_ms(100);
    return w;
}

bool Xvfb::wait_until_gone(const std::string& prefix, int timeout_ms) const
{
    for (int waited = 0; waited <= timeout_ms; waited += 20) {
        bool seen = false;
        for (const auto& [w, t] : titled_windows())
            seen = seen || t.rfind(prefix, 0) == 0;
        if (!seen)
            return true;
        sleep_ms(20);
    }
    return false;
}

bool Xvfb::wait_until_unmapped(unsigned long window, int timeout_ms) const
{
    for (int waited = 0; waited <= timeout_ms; waited += 20) {
        XWindowAttributes a{};
        XSync(dpy_, False);
        // A destroyed window fails the query and counts as unmapped too.
        if (!XGetWindowAttributes(dpy_, window, &a) || a.map_state != IsViewable)
            return true;
        sleep_ms(20);
    }
    return false;
}

Xvfb::Geometry Xvfb::geometry(unsigned long window) const
{
    XWindowAttributes a{};
    XGetWindowAttributes(dpy_, window, &a);
    Window child;
    int x = 0, y = 0;
    // The attributes give a position relative to the parent; translating the window's own origin
    // gives it relative to the root.
    XTranslateCoordinates(dpy_, window, DefaultRootWindow(dpy_), 0, 0, &x, &y, &child);
    return {x, y, a.width, a.height};
}

void Xvfb::close_window(unsigned long window) const
{
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(dpy_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    XSendEvent(dpy_, window, False, NoEventMask, &e);
    XFlush(dpy_);
}

void Xvfb::key(const std::string& keysym) const
{
    // An unknown name yields keycode 0 and throws. A keycode names a physical key without Shift,
    // so "A" would press the same key as "a".
    KeyCode code = XKeysymToKeycode(dpy_, XStringToKeysym(keysym.c_str()));
    if (!code)
        throw std::runtime_error("no key for " + keysym);
    XTestFakeKeyEvent(dpy_, code, True, CurrentTime);
    XTestFakeKeyEvent(dpy_, code, False, CurrentTime);
    XFlush(dpy_);
}

void Xvfb::chord(const std::string& modifier, const std::string& keysym) const
{
    KeyCode held = XKeysymToKeycode(dpy_, XStringToKeysym(modifier.c_str()));
    if (!held)
        throw std::runtime_error("no key for " + modifier);
    XTestFakeKeyEvent(dpy_, held, True, CurrentTime);
    // The modifier goes down before the key and up after it, so both key events arrive with it
    // held.
    key(keysym);
    XTestFakeKeyEvent(dpy_, held, False, CurrentTime);
    XFlush(dpy_);
}

void Xvfb::type(const std::string& text) const
{
    // Letters and digits are their own keysym names; the blank has to be spelled out.
    for (char c : text)
        key(c == ' ' ? std::string("space") : std::string(1, c));
}

void Xvfb::wheel(int x, int y, int clicks) const
{
    XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
    // A count of -3 gives three clicks of button 4; 0 only moves the pointer.
    const unsigned button = clicks < 0 ? 4 : 5;
    for (int i = 0; i < (clicks < 0 ? -clicks : clicks); ++i) {
        XTestFakeButtonEvent(dpy_, button, True, CurrentTime);
        XTestFakeButtonEvent(dpy_, button, False, CurrentTime);
    }
    XSync(dpy_, False);
}

void Xvfb::move_pointer(int x, int y) const
{
    XWarpPointer(dpy_, None, DefaultRootWindow(dpy_), 0, 0, 0, 0, x, y);
    XSync(dpy_, False);
}

void Xvfb::click(int x, int y) const
{
    XTestFakeMotionEvent(dpy_, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy_, 1, False, CurrentTime);
    XSync(dpy_, False);
}

bool Xvfb::press_until_closed(unsigned long window, const std::string& keysym, int timeout_ms) const
{
    auto mapped = [&] {
        XWindowAttributes a{};
        XSync(dpy_, False);
        return XGetWindowAttributes(dpy_, window, &a) && a.map_state == IsViewable;
    };
    // One round presses once and then watches for up to 25 x 20 = 500 ms, which is the step of the
    // loop.
    for (int waited = 0; waited <= timeout_ms; waited += 500) {
        if (!mapped())
            return true;
        point_at(window);
        key(keysym);
        for (int i = 0; i < 25 && mapped(); ++i)
            sleep_ms(20);
    }
    // The last press may have closed the window after the loop's last check.
    return !mapped();
}

void Xvfb::point_at(unsigned long window) const
{
    Geometry g = geometry(window);
    // A 400 x 300 window at (100, 50) puts the pointer at (300, 200).
    move_pointer(g.x + g.width / 2, g.y + g.height / 2);
}

void Xvfb::screenshot(unsigned long window, const qm::fs::Path& png) const
{
    XWindowAttributes a{};
    if (!XGetWindowAttributes(dpy_, window, &a))
        throw std::runtime_error("no such window to photograph");
    XImage* img = XGetImage(dpy_, window, 0, 0, static_cast<unsigned>(a.width), static_cast<unsigned>(a.height),
                            AllPlanes, ZPixmap);
    if (!img)
        throw std::runtime_error("XGetImage failed");
    cv::Mat m(a.height, a.width, CV_8UC3);
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            unsigned long p = XGetPixel(img, x, y);
            // The low byte is taken as blue, matching OpenCV's blue, green, red order: pixel
            // 0x3F5F73 is stored as (0x73, 0x5F, 0x3F).
            m.at<cv::Vec3b>(y, x) = cv::Vec3b(p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF);
        }
    XDestroyImage(img);
    (void)qm::fs::create_directories(png.parent_path());
    cv::imwrite(png.string(), m);
}

// Only builds the path; screenshot() creates the folder when it writes a picture.
qm::fs::Path screenshot_dir() { return qm::fs::Path(QM_BINARY_DIR) / "screenshots"; }

}  // namespace qmtest
