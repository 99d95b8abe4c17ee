// Memory of the capture popup's web page over a long day: N popups in a row
// in a running mirvok, each for a word of its own, the way a browser
// extension asks for them (the session-bus signal of the browser bridge,
// "selection" type) against a local service whose quick result echoes the
// word, with the pointer on the word and then moved on, which hides the popup.
// Each popup is waited for until it is on the screen (the popup's own log
// line). Prints, once settled, the memory of the web engine's renderer
// (which holds every page of ours: the popup's and the main window's) and of
// the main process after each quarter of the run (500, 1,000, 1,500, 2,000):
// RSS, PSS and anonymous RSS from /proc/<pid>/smaps_rollup. PSS moves with
// whatever else on the machine maps the same libraries; anonymous RSS is the
// process's own.
//
//   bench_popup_soak [N] [--pace MS]
//       N (2,000) popups, each up for MS (2,000) milliseconds before the
//       pointer moves away from it (2,000 take about 80 minutes); the
//       renderer should end within a few MB of its figure after the first
//       quarter. At that pace the page goes quiet after each popup and its
//       pages collect their garbage, as at a user's pace; popups a second or
//       less apart make the script engine collect on its own, which hides
//       some of what a quiet page keeps.
// QTWEBENGINE_CHROMIUM_FLAGS, when set, goes to mirvok as it is.
#include "../common/DesktopSession.h"
#include "support/FakeHttpService.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>
#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

// The web engine's renderer below mirvok (one for all our local pages).
qint64 rendererOf(qint64 root) {
    for (qint64 pid : processTree(root)) {
        QFile cmd(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmd.open(QIODevice::ReadOnly) && cmd.readAll().contains("--type=renderer")) return pid;
    }
    return 0;
}

void print(const char* what, const ProcessMemory& m) {
    std::printf("  %-9s RSS %7.1f MB, PSS %7.1f MB, anonymous %7.1f MB\n", what, m.rssKb / 1024.0, m.pssKb / 1024.0,
                m.anonKb / 1024.0);
    std::fflush(stdout);
}

// Reads the log as it grows, for the popup's line about a word.
class LogWatch {
public:
    explicit LogWatch(const QString& path) : file_(path) {}
    bool waitFor(const QByteArray& line, int timeoutMs) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (!file_.isOpen() && !file_.open(QIODevice::ReadOnly)) {
                QThread::msleep(5);
                continue;
            }
            pending_ += file_.readAll();
            for (qsizetype end; (end = pending_.indexOf('\n')) >= 0;) {
                const bool found = pending_.left(end).trimmed().endsWith(line);
                pending_.remove(0, end + 1);
                if (found) return true;
            }
            QThread::msleep(2);
        }
        return false;
    }

private:
    QFile file_;
    QByteArray pending_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser options;
    options.addPositionalArgument(QStringLiteral("popups"), QStringLiteral("Popups in a row (2000)."));
    options.addOption({QStringLiteral("pace"), QStringLiteral("Milliseconds each popup stays up."),
                       QStringLiteral("ms"), QStringLiteral("2000")});
    options.process(app);
    const int total = options.positionalArguments().isEmpty()
                          ? 2000
                          : std::max(1, options.positionalArguments().first().toInt());
    const int pace = std::max(0, options.value(QStringLiteral("pace")).toInt());
    DesktopSession desktop;
    if (!desktop.isReady()) {
        std::fprintf(stderr, "bench_popup_soak: no Xvfb or session bus\n");
        return 1;
    }
    FakeHttpService service;
    // A quick result of the usual size: phonetic, four senses, three web
    // translations, every one naming the word.
    service.on(QStringLiteral("GET"), QStringLiteral("/fsearch"), [](const RecordedRequest& r) {
        const QString q = r.queryValue(QStringLiteral("q")).toHtmlEscaped();
        QString xml = QStringLiteral("<mirvodict><return-phrase>%1</return-phrase><phonetic-symbol>'%1"
                                     "</phonetic-symbol><custom-translation><type>ec</type>");
        for (const char* sense : {"n. %1（名词）；一种东西", "v. 使成为 %1；做 %1 的事", "adj. %1 的；像 %1 一样的",
                                  "【计】%1 程序；%1 文件"})
            xml += QStringLiteral("<translation><content>%1</content></translation>").arg(QString::fromUtf8(sense));
        xml += QStringLiteral("</custom-translation><mirvo-web-dict>");
        for (const char* phrase : {"%1", "the %1", "%1 of the day"})
            xml += QStringLiteral("<web-translation><key>%1</key><trans><value>网络释义一</value></trans>"
                                  "<trans><value>网络释义二</value></trans><trans><value>网络释义三</value></trans>"
                                  "</web-translation>")
                       .arg(QString::fromUtf8(phrase));
        xml += QStringLiteral("</mirvo-web-dict></mirvodict>");
        return ScriptedResponse(200, xml.arg(q).toUtf8(), "text/xml");
    });
    service.on(QStringLiteral("*"), QStringLiteral("/appapi/log"), ScriptedResponse(200));
    QTemporaryDir home;
    const QProcessEnvironment base = desktop.environment(home);
    QDir().mkpath(base.value(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/mirvok"));
    QFile conf(base.value(QStringLiteral("XDG_CONFIG_HOME")) + QStringLiteral("/mirvok/mirvok.conf"));
    if (!conf.open(QIODevice::WriteOnly)) return 1;
    const QByteArray host = service.hostPort().toUtf8();
    conf.write("[General]\nMVServiceHost=" + host + "\nMVWebSiteHost=" + host + "\nWordStroke=true\n");
    conf.close();

    QProcessEnvironment env = base;
    // The engine's flags given to the bench go to mirvok (which then leaves
    // its own choice of them alone): the same build measured another way.
    if (qEnvironmentVariableIsSet("QTWEBENGINE_CHROMIUM_FLAGS"))
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS"));
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("mirvok.capture.popup.debug=true"));
    QProcess mirvok;
    mirvok.setProcessEnvironment(env);
    const QString log = home.filePath(QStringLiteral("mirvok.log"));
    mirvok.setStandardOutputFile(log);
    mirvok.setStandardErrorFile(log);
    if (desktop.startAndWaitForWindow(mirvok, QStringLiteral(MIRVOK_EXECUTABLE), {}) < 0) {
        std::fprintf(stderr, "bench_popup_soak: mirvok showed no window\n");
        DesktopSession::stop(mirvok);
        return 1;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(desktop.busAddress(), QStringLiteral("soak"));
    QElapsedTimer up;
    up.start();
    while (!bus.interface()->isServiceRegistered(QStringLiteral("com.mirvok.Dict")) && up.elapsed() < 30000)
        QThread::msleep(50);
    // The capture services start once the launch has ended.
    QThread::msleep(3000);
    LogWatch watch(log);
    // The pointer as a user moves it: onto a word, then on to the next line.
    Display* pointer = XOpenDisplay(desktop.display().toLatin1().constData());
    if (!pointer) return 1;
    const auto movePointer = [pointer](int x, int y) {
        XTestFakeMotionEvent(pointer, -1, x, y, CurrentTime);
        XFlush(pointer);
    };
    constexpr int kWordAt = 200, kAwayAt = 800;

    // Figures at each quarter of the run: 500, 1,000, 1,500 and 2,000 popups.
    const int first = std::max(1, total / 4);
    ProcessMemory rendererAtFirst, rendererAtEnd;
    int shown = 0;
    QElapsedTimer t;
    t.start();
    for (int i = 1; i <= total; ++i) {
        const QString word = QStringLiteral("word%1").arg(i);
        const int x = 100 + (i % 10) * 40;
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/"), QStringLiteral("com.mirvok.Dict"),
                                                         QStringLiteral("BROWSER_GOT_WORD_MSG"));
        signal << QStringLiteral("1|0|") + word;
        movePointer(x, kWordAt);
        bus.send(signal);
        if (watch.waitFor("popup exposed: " + word.toUtf8(), 5000)) ++shown;
        else std::fprintf(stderr, "bench_popup_soak: popup %d (%s) not shown\n", i, qPrintable(word));
        // A moment to read it; then the pointer moves on and the popup goes.
        QThread::msleep(static_cast<unsigned long>(pace));
        movePointer(x, kAwayAt);
        if (!watch.waitFor("popup hidden", 5000))
            std::fprintf(stderr, "bench_popup_soak: popup %d (%s) stayed\n", i, qPrintable(word));
        if (i % first == 0 || i == total) {
            const qint64 renderer = rendererOf(mirvok.processId());
            std::printf("after popup %d (%d shown):\n", i, shown);
            const ProcessMemory r = settledMemory(renderer, 3000);
            print("renderer", r);
            print("main", processMemory(mirvok.processId()));
            if (i == first) rendererAtFirst = r;
            if (i == total) rendererAtEnd = r;
        }
        if (i % 100 == 0) service.clearRequests();
    }
    const double seconds = double(t.elapsed()) / 1000.0;
    XCloseDisplay(pointer);
    DesktopSession::stop(mirvok);
    std::printf("%d popups (%d shown) in %.0f s\n", total, shown, seconds);
    std::printf("renderer growth over popups %d-%d: RSS %+.2f MB, PSS %+.2f MB, anonymous %+.2f MB (%.1f KB a popup)\n",
                first, total, (rendererAtEnd.rssKb - rendererAtFirst.rssKb) / 1024.0,
                (rendererAtEnd.pssKb - rendererAtFirst.pssKb) / 1024.0,
                (rendererAtEnd.anonKb - rendererAtFirst.anonKb) / 1024.0,
                total > first ? double(rendererAtEnd.anonKb - rendererAtFirst.anonKb) / (total - first) : 0.0);
    // Figures only: a popup missed now and then is said above, not failed.
    return 0;
}
