// Desktop capture timings against a real Qt application on a private X
// server and session bus (the program starts them around itself):
//   double-click release -> popup shows the word's page, sized and drawn
//   (0.1 s poll included)
//   accessibility text around a point
//   simulated copy -> text (clipboard saved and put back)
//   a stopped application given up, with the longest main-loop stall
//   a drag's length as reported while the main thread is held in 150 ms
//   blocks (`bench_capture drag` runs this one alone)
//   clicks 1 s apart and double clicks read while the main thread is held in
//   150 ms and 600 ms blocks (`bench_capture doubleclick`, alone only)
// Medians of 30; figures only.
#include "capture/x11/CaptureReader.h"
#include "capture/MouseMonitor.h"
#include "capture/ScrTransController.h"
#include "capture/WordStrokeController.h"
#include "platform/AccessibilityTrust.h"
#include "platform/UserDefaults.h"
#include "query/AppConstants.h"
#include "support/FakeHttpService.h"
#include "support/FakeReachability.h"
#include "support/GuiTestHelpers.h"
#include "support/TestEnv.h"
#include "support/capture/TargetProcess.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QQuickWindow>
#include <QRandomGenerator>
#include <QTimer>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <thread>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {
constexpr int kRuns = 30;

class Target : public TargetProcess {
public:
    explicit Target(const QStringList& args = {}) : TargetProcess(QStringLiteral(CAPTURE_TARGET), args) {
        waitFor(QStringLiteral("ready"));
    }
    void send(const QString& cmd) {
        TargetProcess::send(cmd);
        QTest::qWait(100);
    }
};

// Waits for a flag set by a queued call, returning as soon as it is set
// (polling would round every figure up to the poll's period).
void waitFor(const bool& flag, int timeoutMs) {
    QEventLoop loop;
    QTimer check;
    check.setInterval(0);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (flag) loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start();
    if (!flag) loop.exec();
}

Display* fake() {
    static Display* d = XOpenDisplay(nullptr);
    return d;
}
void move(const QPoint& p) {
    XTestFakeMotionEvent(fake(), -1, p.x(), p.y(), CurrentTime);
    XFlush(fake());
    QTest::qWait(30);
}
void button(bool down) {
    XTestFakeButtonEvent(fake(), 1, down, CurrentTime);
    XFlush(fake());
}

double median(QList<double> v) {
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}
void report(const char* what, const QList<double>& v, const char* goal) {
    std::printf("%-46s median %7.1f ms  max %7.1f ms  (%s)\n", what, median(v),
                v.isEmpty() ? 0.0 : *std::max_element(v.begin(), v.end()), goal);
    std::fflush(stdout);
}

quint32 g_lastPress = 0;
quint32 serverNow() {
    const quint32 before = g_lastPress;
    move({1200, 980});
    button(true);
    button(false);
    guitest::spinUntil([&] { return g_lastPress != before; }, 3000);
    QTest::qWait(550);
    return g_lastPress;
}

void benchPopup(Target& t) {
    WordStrokeController c;
    c.startMonitor();
    ScrTransController* popup = ScrTransController::getInstance();
    QList<double> times;
    const QPoint words[2] = {t.word(QStringLiteral("apple")), t.word(QStringLiteral("banana"))};
    for (int i = 0; i < kRuns; ++i) {
        popup->hideWindow();
        c.mouseMonitor()->setShowing(false);
        move(words[i % 2]);
        QTest::qWait(550);
        button(true);
        button(false);
        QTest::qWait(60);
        button(true);
        QElapsedTimer clock;
        bool shown = false;
        auto conn = QObject::connect(popup, &ScrTransController::shown, [&] { shown = true; });
        button(false);
        clock.start();
        waitFor(shown, 3000);
        QObject::disconnect(conn);
        if (shown) times << double(clock.nsecsElapsed()) / 1e6;
    }
    popup->hideWindow();
    report("double-click release -> popup shows its page", times, "goal < 250 ms");
}

void benchTextAround(Target& t) {
    QList<double> times;
    const QPoint at = t.word(QStringLiteral("apple"));
    move(at);
    QObject ctx;
    for (int i = 0; i < kRuns; ++i) {
        bool done = false;
        QElapsedTimer clock;
        clock.start();
        CaptureReader::shared().textAround(at, &ctx, [&](const AtspiReader::Around&) { done = true; });
        waitFor(done, 3000);
        times << double(clock.nsecsElapsed()) / 1e6;
    }
    report("accessibility text at a point", times, "goal < 20 ms");
}

void benchCopy() {
    // A focused text element that accessibility cannot read: only the copy
    // reaches it.
    Target t({QStringLiteral("--pad"), QStringLiteral("edit")});
    t.send(QStringLiteral("focus"));
    const quint32 since = serverNow();
    const QPoint banana = t.word(QStringLiteral("pad"));
    move(banana);
    QList<double> times;
    int copied = 0;
    QObject ctx;
    for (int i = 0; i < kRuns; ++i) {
        bool done = false;
        QElapsedTimer clock;
        clock.start();
        CaptureReader::shared().selectedText({banana, since, false}, &ctx, [&](const CaptureReader::Selected& s) {
            copied += s.source == CaptureReader::Source::Copy ? 1 : 0;
            done = true;
        });
        waitFor(done, 5000);
        times << double(clock.nsecsElapsed()) / 1e6;
        QTest::qWait(100);
    }
    report(qPrintable(QStringLiteral("simulated copy -> text (%1/%2 copied)").arg(copied).arg(kRuns)), times,
           "goal < 150 ms");
}

void benchStopped(Target& t) {
    const QPoint at = t.word(QStringLiteral("apple"));
    move(at);
    ::kill(pid_t(t.pid()), SIGSTOP);
    QList<double> times;
    qint64 worstStall = 0;
    QElapsedTimer gap;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] { worstStall = qMax(worstStall, gap.restart()); });
    gap.start();
    ticker.start();
    QObject ctx;
    for (int i = 0; i < kRuns; ++i) {
        bool done = false;
        QElapsedTimer clock;
        clock.start();
        CaptureReader::shared().textAround(at, &ctx, [&](const AtspiReader::Around&) { done = true; });
        waitFor(done, 5000);
        times << double(clock.nsecsElapsed()) / 1e6;
    }
    ticker.stop();
    ::kill(pid_t(t.pid()), SIGCONT);
    report("stopped application given up", times, "goal < 600 ms");
    std::printf("%-46s %7lld ms  (goal < 50 ms)\n", "longest main-loop stall meanwhile", (long long)worstStall);
}
// 50 drags of 30 px over 150 ms, made from another thread while the main
// thread spends 150 ms of every turn of its loop blocked (a page loading).
void benchDragWhileBusy() {
    constexpr int kDrags = 50;
    MouseMonitor m;
    QList<double> lengths;
    m.InstallMonitorWithTarget(&m, [&](const MouseMonitorEvent& e) {
        if (e.eventType == MouseMonitorEvent::DragEnded) lengths << e.dragDistance;
    });
    std::atomic<bool> driving{true};
    std::thread driver([&] {
        Display* d = XOpenDisplay(nullptr);
        for (int i = 0; i < kDrags; ++i) {
            XTestFakeMotionEvent(d, -1, 300, 300, CurrentTime);
            XFlush(d);
            usleep(100000);
            XTestFakeButtonEvent(d, 1, True, CurrentTime);
            XFlush(d);
            for (int step = 1; step <= 10; ++step) {
                usleep(15000);
                XTestFakeMotionEvent(d, -1, 300 + 3 * step, 300, CurrentTime);
                XFlush(d);
            }
            XTestFakeButtonEvent(d, 1, False, CurrentTime);
            XFlush(d);
            // Not a multiple of the blocks: presses fall anywhere in one.
            usleep(200000 + useconds_t(QRandomGenerator::global()->bounded(150000)));
        }
        XCloseDisplay(d);
        driving = false;
    });
    QTimer busy;
    busy.setInterval(0);
    QObject::connect(&busy, &QTimer::timeout, [&] { QThread::msleep(150); });
    busy.start();
    guitest::spinUntil([&] { return !driving; }, 60000);
    busy.stop();
    driver.join();
    guitest::spinUntil([&] { return lengths.size() >= kDrags; }, 3000);
    int short6 = 0;
    double off = 0;
    for (double l : lengths) {
        short6 += l < 6 ? 1 : 0;
        off += std::abs(30 - l);
    }
    std::printf("%-46s %d of %d reported, %d under 6 px, median %.1f px, mean %.1f px off 30\n",
                "30 px drag, main thread blocked 150 ms a turn", int(lengths.size()), kDrags, short6, median(lengths),
                lengths.isEmpty() ? 0.0 : off / lengths.size());
    std::fflush(stdout);
}

// Clicks made from another thread on one spot while the main thread spends
// `blockMs` of every turn of its loop blocked: pairs 1 s apart, which are two
// clicks, and double clicks 150 ms apart, which are one. Counts what the
// monitor read as double clicks.
void benchDoubleClickWhileBusy(int blockMs) {
    constexpr int kPairs = 20;
    MouseMonitor m;
    int doubles = 0;
    m.InstallMonitorWithTarget(&m, [&](const MouseMonitorEvent& e) {
        if (e.eventType == MouseMonitorEvent::DoubleClick) ++doubles;
    });
    auto run = [&](int gapMs) {
        doubles = 0;
        std::atomic<bool> driving{true};
        std::thread driver([&] {
            Display* d = XOpenDisplay(nullptr);
            XTestFakeMotionEvent(d, -1, 400, 400, CurrentTime);
            auto click = [&] {
                XTestFakeButtonEvent(d, 1, True, CurrentTime);
                XFlush(d);
                usleep(30000);
                XTestFakeButtonEvent(d, 1, False, CurrentTime);
                XFlush(d);
            };
            for (int i = 0; i < kPairs; ++i) {
                click();
                usleep(useconds_t(gapMs - 30) * 1000);
                click();
                // Well past any double-click interval, and not a multiple of
                // the blocks: clicks fall anywhere in one.
                usleep(1500000 + useconds_t(QRandomGenerator::global()->bounded(400000)));
            }
            XCloseDisplay(d);
            driving = false;
        });
        QTimer busy;
        busy.setInterval(0);
        QObject::connect(&busy, &QTimer::timeout, [&] { QThread::msleep(blockMs); });
        busy.start();
        guitest::spinUntil([&] { return !driving; }, 120000);
        busy.stop();
        driver.join();
        QTest::qWait(200);  // the last clicks handed over
        return doubles;
    };
    const int twoRead = run(1000);
    const int oneRead = run(150);
    char what[64];
    std::snprintf(what, sizeof what, "clicks, main thread blocked %d ms a turn", blockMs);
    std::printf("%-46s %d of %d pairs 1 s apart read as a double click, %d of %d double clicks missed\n", what,
                twoRead, kPairs, kPairs - std::min(oneRead, kPairs), kPairs);
    std::fflush(stdout);
}
}  // namespace

int main(int argc, char** argv) {
    // Runs itself on a private X server and session bus.
    if (qEnvironmentVariableIsEmpty("MIRVOK_BENCH_CAPTURE_INNER")) {
        setenv("MIRVOK_BENCH_CAPTURE_INNER", "1", 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox --disable-dev-shm-usage", 1);
        execlp("xvfb-run", "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -noreset", "dbus-run-session", "--", argv[0],
               argc > 1 ? argv[1] : static_cast<char*>(nullptr), static_cast<char*>(nullptr));
        std::perror("xvfb-run");
        return 1;
    }
    // Pages drawn on the CPU, as the application draws them.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    TestEnv env;
    FakeHttpService svc;
    svc.on(QStringLiteral("GET"), QStringLiteral("/fsearch"), [](const RecordedRequest& r) {
        const QString q = r.queryValue(QStringLiteral("q")).toHtmlEscaped();
        return ScriptedResponse(200, QStringLiteral("<mirvodict><return-phrase>%1</return-phrase><custom-translation>"
                                                    "<translation><content>t-%1</content></translation>"
                                                    "</custom-translation></mirvodict>").arg(q).toUtf8(), "text/xml");
    });
    Reachability::setShared(std::make_unique<FakeReachability>(true));
    UserDefaults::standard().setValue(MVServiceHost, svc.hostPort());
    UserDefaults::standard().setValue(WordStroke, true);
    accessibility::setEnabled(true);
    if (argc > 1 && qstrcmp(argv[1], "drag") == 0) {
        benchDragWhileBusy();
        return 0;
    }
    if (argc > 1 && qstrcmp(argv[1], "doubleclick") == 0) {
        benchDoubleClickWhileBusy(150);
        benchDoubleClickWhileBusy(600);
        return 0;
    }
    MouseMonitor clock;
    clock.InstallMonitorWithTarget(&clock, [](const MouseMonitorEvent& e) {
        if (e.eventType == MouseMonitorEvent::Pressed) g_lastPress = e.gestureServerTime;
    });
    {
        Target t;
        benchPopup(t);
        benchTextAround(t);
        benchStopped(t);
    }
    benchCopy();
    benchDragWhileBusy();
    delete ScrTransController::getInstance();
    return 0;
}
