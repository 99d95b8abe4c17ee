#include "capture/MouseMonitor.h"
#include "capture/x11/CaptureReader.h"
#include "capture/WordStrokeController.h"
#include "capture/x11/X11PointerSource.h"
#include "platform/UserDefaults.h"
#include "query/AppConstants.h"
#include "support/TestEnv.h"

#include <QWidget>
#include <QtTest>
#include <chrono>
#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {
struct Recorder {
    QList<MouseMonitorEvent> events;
    QList<int> types() const {
        QList<int> t;
        for (const auto& e : events) t << e.eventType;
        return t;
    }
};

// Moves and clicks through XTest, as real input arrives: warps make no
// raw events.
class Fake {
public:
    Fake() : d_(XOpenDisplay(nullptr)) {}
    ~Fake() { XCloseDisplay(d_); }
    void move(int x, int y) {
        XTestFakeMotionEvent(d_, -1, x, y, CurrentTime);
        XFlush(d_);
    }
    void button(bool down) {
        XTestFakeButtonEvent(d_, 1, down, CurrentTime);
        XFlush(d_);
    }
    Display* display() const { return d_; }

private:
    Display* d_;
};
}  // namespace

class CaptureMonitorTest : public QObject {
    Q_OBJECT
    TestEnv env_;
    double now_ = 100;

    MouseMonitor* seamMonitor(Recorder& r) {
        auto* m = new MouseMonitor(this);
        m->setClock([this] { return now_; });
        m->setDoubleClickInterval(0.5);
        QObject* target = m;
        // Installing connects the shared X source too; the seam cases only
        // call the handlers, with no X input going on.
        m->InstallMonitorWithTarget(target, [&r](const MouseMonitorEvent& e) { r.events << e; });
        return m;
    }

private slots:
    // Presses in other applications, in ours, and over the popup.
    void pressesTellWhereTheyWere() {
        Recorder r;
        MouseMonitor* m = seamMonitor(r);
        m->handleMouseDown({1, 1}, 10, false, false);
        m->handleMouseDown({1, 1}, 11, true, false);
        m->handleMouseDown({1, 1}, 12, true, true);
        m->setEntered(true);
        m->handleMouseDown({1, 1}, 13, true, false);
        QCOMPARE(r.types(), (QList<int>{4, 4}));
        QCOMPARE(r.events[0].param, 0);
        QCOMPARE(r.events[1].param, 1);
        delete m;
    }

    // Two releases within the interval, pressed on one spot, are a double
    // click dated from the first press; a drag reports its distance.
    void doubleClickIntervalAndDrags() {
        Recorder r;
        MouseMonitor* m = seamMonitor(r);
        m->handleMouseDown({0, 0}, 1000, false, false);
        m->handleMouseUp({0, 0});
        QCOMPARE(r.types(), (QList<int>{4}));
        now_ += 0.2;
        m->handleMouseDown({0, 0}, 1200, false, false);
        m->handleMouseUp({0, 0});
        QCOMPARE(r.types(), (QList<int>{4, 4, 1}));
        QCOMPARE(r.events.last().gestureServerTime, 1000u);
        m->setDoubleClickInterval(0.1);
        now_ += 0.2;
        m->handleMouseDown({0, 0}, 1400, false, false);
        m->handleMouseDrag();
        now_ += 0.05;
        m->handleMouseUp({3, 4});
        QCOMPARE(r.types(), (QList<int>{4, 4, 1, 4, 2}));
        QCOMPARE(r.events[4].dragDistance, 5.0f);
        QCOMPARE(r.events[4].gestureServerTime, 1400u);
        // Two quick clicks 200 px apart are two clicks, not a double click.
        m->setDoubleClickInterval(0.5);
        r.events.clear();
        now_ += 1;
        m->handleMouseDown({100, 100}, 2000, false, false);
        m->handleMouseUp({100, 100});
        now_ += 0.1;
        m->handleMouseDown({300, 100}, 2100, false, false);
        m->handleMouseUp({300, 100});
        QCOMPARE(r.types(), (QList<int>{4, 4}));
        delete m;
    }

    // Moving away counts only past 50 points, while a result shows and the
    // pointer is not over the popup.
    void movedAwayBoundary() {
        Recorder r;
        MouseMonitor* m = seamMonitor(r);
        m->handleMouseMove({100, 0});
        m->setShowing(true);
        m->setStPoint({0, 0});
        m->handleMouseMove({50, 0});
        QVERIFY(r.events.isEmpty());
        m->handleMouseMove({50, 1});
        QCOMPARE(r.types(), (QList<int>{8}));
        m->setEntered(true);
        m->handleMouseMove({300, 300});
        QCOMPARE(r.events.size(), 1);
        delete m;
    }

    // The selection capture checks after a drag of more than 5 points only.
    void dragThresholdOfTheSelection() {
        WordStrokeController c;
        MouseMonitorEvent e;
        e.eventType = MouseMonitorEvent::DragEnded;
        e.dragDistance = 5.0f;
        c.onMouseEvent(e);
        QVERIFY(!c.isCheck());
        e.dragDistance = std::nextafter(5.0f, 6.0f);
        c.onMouseEvent(e);
        QVERIFY(c.isCheck());
    }

    // A gesture left waiting (capture off, or the pointer not yet moved)
    // is never checked later: it would pop up an old selection.
    void staleGesturesAreDropped() {
        WordStrokeController c;
        int reads = 0;
        c.setSelectionReader([&](const CaptureReader::Request&, QObject*,
                                 std::function<void(const CaptureReader::Selected&)>) { ++reads; });
        QPointF at(10, 10);
        c.setPointerFunction([&] { return at; });
        MouseMonitorEvent dbl;
        dbl.eventType = MouseMonitorEvent::DoubleClick;
        UserDefaults::standard().setValue(WordStroke, false);
        c.onMouseEvent(dbl);
        c.checkUIElment();
        UserDefaults::standard().setValue(WordStroke, true);
        c.checkUIElment();
        QCOMPARE(reads, 0);
        c.onMouseEvent(dbl);
        c.checkUIElment();
        QCOMPARE(reads, 1);
        c.onMouseEvent(dbl);  // same spot: waits for the pointer to move
        c.checkUIElment();
        MouseMonitorEvent press;
        press.eventType = MouseMonitorEvent::Pressed;
        press.param = 1;
        c.onMouseEvent(press);
        at = {400, 400};
        c.checkUIElment();
        QCOMPARE(reads, 1);
        UserDefaults::standard().setValue(WordStroke, false);
        // The poll alone moves the popup's monitor away: XTest pointers
        // send no raw motion.
        c.mouseMonitor()->setShowing(true);
        c.mouseMonitor()->setStPoint({0, 0});
        c.startMonitor();  // its first poll runs now
        QVERIFY(!c.mouseMonitor()->showing());
    }

    // Real input: whole-pixel drags of (5,0) and (5,1), a press in our own
    // window, and input while another client grabs the pointer. Each gesture
    // moves the pointer on only once the monitor has its press, and starts
    // on a spot of its own so that none is a double click of the one before.
    void xinputReachesTheMonitor() {
        QVERIFY(X11PointerSource::shared());
        Recorder r;
        MouseMonitor m;
        m.InstallMonitorWithTarget(&m, [&r](const MouseMonitorEvent& e) { r.events << e; });
        Fake fake;
        auto drag = [&](int x, int dx, int dy) {
            r.events.clear();
            fake.move(x, 600);
            fake.button(true);
            QTRY_VERIFY(!r.events.isEmpty());
            fake.move(x + dx, 600 + dy);
            fake.button(false);
            QTRY_VERIFY(r.types().contains(2));
        };
        drag(600, 5, 0);
        QCOMPARE(r.types(), (QList<int>{4, 2}));
        QCOMPARE(r.events[0].param, 0);
        QCOMPARE(r.events[1].dragDistance, 5.0f);
        drag(800, 5, 1);
        QCOMPARE(r.types(), (QList<int>{4, 2}));
        QVERIFY(r.events[1].dragDistance > 5.0f);
        QVERIFY(r.events[0].gestureServerTime != 0);

        QWidget own;
        own.setGeometry(100, 100, 200, 200);
        own.show();
        QVERIFY(QTest::qWaitForWindowExposed(&own));
        r.events.clear();
        fake.move(150, 150);
        fake.button(true);
        fake.button(false);
        QTRY_VERIFY(!r.events.isEmpty());
        QCOMPARE(r.types(), (QList<int>{4}));
        QCOMPARE(r.events[0].param, 1);

        // Another client holds the pointer grabbed: raw events still come.
        Display* other = XOpenDisplay(nullptr);
        QCOMPARE(XGrabPointer(other, DefaultRootWindow(other), False, ButtonPressMask | ButtonReleaseMask,
                              GrabModeAsync, GrabModeAsync, None, None, CurrentTime),
                 GrabSuccess);
        XFlush(other);
        r.events.clear();
        fake.move(700, 700);
        fake.button(true);
        fake.button(false);
        fake.button(true);
        fake.button(false);
        QTRY_VERIFY(r.events.size() >= 3);
        QCOMPARE(r.types(), (QList<int>{4, 4, 1}));
        XUngrabPointer(other, CurrentTime);
        XCloseDisplay(other);
    }

    // A drag made while the main thread is held up (a page loading, say)
    // keeps its length: the press is placed when it is heard, not when the
    // main thread gets to it, which would be where the drag ended.
    void aBusyMainThreadKeepsTheDragsLength() {
        X11PointerSource* source = X11PointerSource::shared();
        QVERIFY(source);
        Recorder r;
        MouseMonitor m;
        m.InstallMonitorWithTarget(&m, [&r](const MouseMonitorEvent& e) { r.events << e; });
        Fake fake;
        const quint64 before = source->buttonEventsRead();
        std::thread user([&] {
            fake.move(300, 300);
            fake.button(true);
            for (int i = 0; i < 5000 && source->buttonEventsRead() == before; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            for (int x = 305; x <= 330; x += 5) fake.move(x, 300);
            fake.button(false);
        });
        user.join();  // the main thread is held for the whole drag
        QTRY_VERIFY(r.types().contains(2));
        QCOMPARE(r.types(), (QList<int>{4, 2}));
        QCOMPARE(r.events[1].dragDistance, 30.0f);
    }

    // Clicks are timed by when they came, not by when a held main thread got
    // to them: a double click whose second click is heard past the interval
    // stays one, and two clicks a long pause apart heard at once stay two.
    void aHeldMainThreadTimesClicksAsTheyCame() {
        X11PointerSource* source = X11PointerSource::shared();
        QVERIFY(source);
        Recorder r;
        MouseMonitor m;
        m.setDoubleClickInterval(1.0);
        m.InstallMonitorWithTarget(&m, [&r](const MouseMonitorEvent& e) { r.events << e; });
        Fake fake;
        auto clickHeard = [&] {
            const quint64 before = source->buttonEventsRead();
            fake.button(true);
            fake.button(false);
            for (int i = 0; i < 5000 && source->buttonEventsRead() < before + 2; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        auto hold = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };

        // The second click comes at once; the main thread is held past the
        // interval before it hears it (the hold begins as the first is heard).
        fake.move(900, 300);
        int releases = 0;
        QMetaObject::Connection held = connect(source, &X11PointerSource::released, this, [&] {
            if (++releases == 1) {
                clickHeard();
                hold(1300);
            }
        });
        clickHeard();
        QTRY_VERIFY(r.events.size() >= 3);
        disconnect(held);
        QCOMPARE(r.types(), (QList<int>{4, 4, 1}));

        // Two clicks 2 s apart, both heard while the main thread is held.
        fake.move(900, 500);
        r.events.clear();
        std::thread user([&] {
            clickHeard();
            hold(2000);
            clickHeard();
        });
        user.join();
        QTRY_VERIFY(r.events.size() >= 2);
        QCOMPARE(r.types(), (QList<int>{4, 4}));
    }

    // What waits for a held main thread stays bounded: a run of motions is
    // kept as its last place, and only the newest clicks up to a cap.
    void aHeldMainThreadKeepsItsBacklogBounded() {
        X11PointerSource* source = X11PointerSource::shared();
        QVERIFY(source);
        QSignalSpy pressed(source, &X11PointerSource::pressed);
        QSignalSpy released(source, &X11PointerSource::released);
        QSignalSpy moved(source, &X11PointerSource::moved);
        Fake fake;
        constexpr int kClicks = 600, kMoves = 200;
        const quint64 target = source->buttonEventsRead() + 2 * (kClicks + 1);
        std::thread user([&] {
            for (int i = 0; i < kClicks; ++i) {
                fake.button(true);
                fake.button(false);
            }
            // Paced so the reader hears the motions one by one.
            for (int i = 0; i < kMoves; ++i) {
                fake.move(200 + i % 50, 200);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            fake.button(true);
            fake.button(false);
            for (int i = 0; i < 20000 && source->buttonEventsRead() < target; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        user.join();
        QCOMPARE(source->buttonEventsRead(), target);
        QTRY_VERIFY(released.count() >= 1);
        QVERIFY2(pressed.count() + released.count() + moved.count() <= 512 + 2,
                 qPrintable(QString::number(pressed.count() + released.count())));
        QVERIFY2(moved.count() <= 2, qPrintable(QString::number(moved.count())));
        QVERIFY(pressed.count() + released.count() >= 500);
    }
};

QTEST_MAIN(CaptureMonitorTest)
#include "tst_capture_monitor.moc"
