#include "capture/x11/X11PointerSource.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QSet>
#include <QWindow>

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

namespace {
Q_LOGGING_CATEGORY(lcPointer, "mirvok.capture.pointer")
quint64 g_popup = 0;

// Events read while the main thread is held up wait for it; beyond this
// many (an automated clicker against a hung main thread) the oldest go.
constexpr std::size_t kMaxUndelivered = 512;
// Our windows sit at most this many levels below the root's child (the
// window manager's frame, its decorations, Qt's wrapper).
constexpr int kMaxDepth = 6;

qreal pixelRatio() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    return app ? app->devicePixelRatio() : 1.0;
}

// Our windows that have a native window, and their X ids.
QSet<quint64> ownWindowIds() {
    QSet<quint64> ids;
    for (QWindow* w : QGuiApplication::allWindows())
        if (w->handle()) ids.insert(quint64(w->winId()));
    return ids;
}

// A window that went away between two queries must not end the process
// (Xlib's default handler exits). Process-wide, as the capture thread's.
int ignoreErrors(Display*, XErrorEvent*) { return 0; }
}  // namespace

X11PointerSource* X11PointerSource::shared() {
    static X11PointerSource* instance = [] () -> X11PointerSource* {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
        Display* dpy = XOpenDisplay(nullptr);
        if (!dpy) return nullptr;
        Display* reader = XOpenDisplay(nullptr);
        int opcode = 0, event = 0, error = 0;
        int major = 2, minor = 2;
        if (!reader || !XQueryExtension(reader, "XInputExtension", &opcode, &event, &error)
            || XIQueryVersion(reader, &major, &minor) != Success || major * 100 + minor < 202) {
            qCWarning(lcPointer) << "XInput 2.2 is missing: desktop capture is off";
            if (reader) XCloseDisplay(reader);
            XCloseDisplay(dpy);
            return nullptr;
        }
        const int stop = eventfd(0, EFD_CLOEXEC);
        if (stop < 0) {
            qCWarning(lcPointer) << "no event descriptor for the pointer thread: desktop capture is off";
            XCloseDisplay(reader);
            XCloseDisplay(dpy);
            return nullptr;
        }
        XSetErrorHandler(ignoreErrors);
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawButtonPress);
        XISetMask(bits, XI_RawButtonRelease);
        XISetMask(bits, XI_RawMotion);
        XIEventMask mask;
        mask.deviceid = XIAllMasterDevices;
        mask.mask_len = sizeof(bits);
        mask.mask = bits;
        XISelectEvents(reader, DefaultRootWindow(reader), &mask, 1);
        XFlush(reader);
        return new X11PointerSource(dpy, reader, opcode, stop);
    }();
    return instance;
}

X11PointerSource::X11PointerSource(_XDisplay* display, _XDisplay* reader, int opcode, int stopFd)
    : QObject(QCoreApplication::instance()), display_(display), reader_(reader), opcode_(opcode), stopFd_(stopFd) {
    thread_ = std::thread([this] { readLoop(); });
}

X11PointerSource::~X11PointerSource() {
    const quint64 one = 1;
    if (::write(stopFd_, &one, sizeof one) < 0) qCWarning(lcPointer) << "cannot stop the pointer thread";
    thread_.join();
    ::close(stopFd_);
    XCloseDisplay(reader_);
    XCloseDisplay(display_);
}

bool X11PointerSource::hasCompositor() const {
    const Atom cm = XInternAtom(display_, "_NET_WM_CM_S0", False);
    return XGetSelectionOwner(display_, cm) != None;
}

void X11PointerSource::setPopupWindow(quint64 windowId) { g_popup = windowId; }

QPoint X11PointerSource::pointer(_XDisplay* display, unsigned long* child) {
    Window root = 0, c = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &c, &rx, &ry, &wx, &wy, &mask);
    if (child) *child = c;
    return QPoint(rx, ry);
}

QList<quint64> X11PointerSource::windowsUnder(_XDisplay* display, unsigned long rootChild) {
    QList<quint64> under;
    Window w = rootChild;
    while (w && under.size() < kMaxDepth) {
        under << quint64(w);
        Window root = 0, child = 0;
        int rx, ry, wx, wy;
        unsigned int mask;
        if (under.size() == kMaxDepth || !XQueryPointer(display, w, &root, &child, &rx, &ry, &wx, &wy, &mask))
            break;
        w = child;
    }
    return under;
}

void X11PointerSource::classify(const QList<quint64>& under, bool* own, bool* popup) {
    *own = false;
    *popup = false;
    if (under.isEmpty()) return;
    const QSet<quint64> ids = ownWindowIds();
    for (quint64 w : under) {
        if (ids.contains(w)) {
            *own = true;
            *popup = g_popup && w == g_popup;
            return;
        }
    }
}

quint64 X11PointerSource::topLevelAt(bool* own) const {
    unsigned long child = 0;
    pointer(display_, &child);
    if (own) {
        bool popup = false;
        classify(windowsUnder(display_, child), own, &popup);
    }
    return child;
}

void X11PointerSource::readLoop() {
    bool leftDown = false;
    pollfd fds[2] = {{ConnectionNumber(reader_), POLLIN, 0}, {stopFd_, POLLIN, 0}};
    for (;;) {
        readPending(&leftDown);
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if (fds[1].revents) return;
    }
}

void X11PointerSource::readPending(bool* leftDown) {
    // A fast mouse makes hundreds of motions a second: one position query
    // for a run of them, taken before the next button event. Events that
    // came while a query waited for its answer are in Xlib's queue, not on
    // the socket: the thread waits for the socket only once that queue is empty.
    bool motion = false;
    auto flushMotion = [&] {
        if (!motion) return;
        motion = false;
        Heard h;
        h.px = pointer(reader_);
        h.leftHeld = *leftDown;
        hand(std::move(h));
    };
    for (;;) {
        if (!XPending(reader_)) {
            if (!motion) return;
            flushMotion();
            continue;
        }
        XEvent ev;
        XNextEvent(reader_, &ev);
        XGenericEventCookie* cookie = &ev.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != opcode_) continue;
        if (!XGetEventData(reader_, cookie)) continue;
        const auto* raw = static_cast<const XIRawEvent*>(cookie->data);
        const int detail = raw->detail;
        const quint32 time = quint32(raw->time);
        const int type = cookie->evtype;
        XFreeEventData(reader_, cookie);
        if (type == XI_RawMotion) {
            motion = true;
            continue;
        }
        if (detail != 1 || (type != XI_RawButtonPress && type != XI_RawButtonRelease)) continue;
        flushMotion();
        Heard h;
        h.time = time;
        if (type == XI_RawButtonPress) {
            unsigned long child = 0;
            h.kind = Heard::Press;
            h.px = pointer(reader_, &child);
            h.under = windowsUnder(reader_, child);
        } else {
            h.kind = Heard::Release;
            h.px = pointer(reader_);
        }
        *leftDown = type == XI_RawButtonPress;
        h.leftHeld = *leftDown;
        hand(std::move(h));
        ++buttonEventsRead_;
    }
}

void X11PointerSource::hand(Heard heard) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Only the last place of a run of motions counts.
        if (heard.kind == Heard::Motion && !heard_.empty() && heard_.back().kind == Heard::Motion
            && heard_.back().leftHeld == heard.leftHeld) {
            heard_.back() = std::move(heard);
            return;
        }
        const bool wake = heard_.empty();
        if (heard_.size() >= kMaxUndelivered) heard_.pop_front();
        heard_.push_back(std::move(heard));
        if (!wake) return;
    }
    QMetaObject::invokeMethod(this, &X11PointerSource::deliverHeard, Qt::QueuedConnection);
}

void X11PointerSource::deliverHeard() {
    // One at a time: a handler that turns the event loop must not see a
    // later event before the earlier ones are out.
    for (;;) {
        Heard h;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (heard_.empty()) return;
            h = std::move(heard_.front());
            heard_.pop_front();
        }
        const qreal ratio = pixelRatio();
        const QPointF pos(h.px.x() / ratio, h.px.y() / ratio);
        if (h.kind == Heard::Press) {
            bool own = false, popup = false;
            classify(h.under, &own, &popup);
            emit pressed(pos, h.time, own, popup);
        } else if (h.kind == Heard::Release) {
            emit released(pos, h.time);
        } else {
            emit moved(pos, h.leftHeld);
        }
    }
}
