#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointF>
#include <atomic>
#include <deque>
#include <mutex>
#include <thread>

struct _XDisplay;

// The left button and pointer movement of the whole X display, read as
// XInput2 raw events selected on the root window over a connection of our
// own. Raw events arrive while another client has the focus or grabs the
// pointer; pointer warps make none. Raw events carry no position: each is
// completed with the pointer's position (XQueryPointer) and, for a press,
// the windows under it, on a reading thread of the source's own the moment
// the event comes. Read when the main thread got to it, a press made while
// that thread was busy (a page loading) would be placed where the drag had
// already gone, and the drag judged too short to be a selection. One
// instance serves every monitor; positions are Qt's device independent
// coordinates; signals and the public calls are the main thread's.
class X11PointerSource : public QObject {
    Q_OBJECT
public:
    // nullptr when there is no X display or it lacks XInput 2.2.
    static X11PointerSource* shared();
    ~X11PointerSource() override;

    // Whether a compositing manager runs (translucent windows only look so
    // with one; without, their clear parts show black).
    bool hasCompositor() const;

    // Windows that count as the capture popup (presses there make no gesture).
    static void setPopupWindow(quint64 windowId);

    // The top-level X window (a child of the root: the window manager's
    // frame, or the client itself) under a point of the display, and
    // whether it belongs to this process.
    quint64 topLevelAt(bool* own = nullptr) const;

    // Button events read so far, each with its place; any thread. Lets a
    // test move the pointer on only once a press has been placed.
    quint64 buttonEventsRead() const { return buttonEventsRead_.load(); }

signals:
    void pressed(QPointF pos, quint32 serverTime, bool ownWindow, bool overPopup);
    void released(QPointF pos, quint32 serverTime);
    void moved(QPointF pos, bool leftButtonHeld);

private:
    // An event as the reading thread completed it.
    struct Heard {
        enum Kind { Press, Release, Motion } kind = Motion;
        QPoint px;  // the display's pixels
        quint32 time = 0;
        bool leftHeld = false;
        // Press only: the root's child under the pointer and the windows
        // under it below that, top down, as far as our windows can sit.
        QList<quint64> under;
    };

    X11PointerSource(_XDisplay* display, _XDisplay* reader, int opcode, int stopFd);
    void readLoop();
    void readPending(bool* leftDown);
    void hand(Heard heard);
    void deliverHeard();
    static QPoint pointer(_XDisplay* display, unsigned long* child = nullptr);
    static QList<quint64> windowsUnder(_XDisplay* display, unsigned long rootChild);
    static void classify(const QList<quint64>& under, bool* own, bool* popup);

    _XDisplay* display_;  // the main thread's queries
    _XDisplay* reader_;   // the reading thread's events and queries
    int opcode_;
    int stopFd_;
    std::thread thread_;
    std::mutex mutex_;
    std::deque<Heard> heard_;  // read, not yet delivered
    std::atomic<quint64> buttonEventsRead_{0};
};
