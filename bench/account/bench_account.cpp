// Account timings against the fake account service on 127.0.0.1 (medians of
// 20): own-account login from the button to "登录成功" including the TLS
// handshake; web login from the cookie-setting page load to the windows
// closed; and the longest event-loop stall while an auto-login answered
// after 3 s is handed over.
#include "account/LoginPanelController.h"
#include "account/MVAuthServer.h"
#include "account/MVOAuthLoginController.h"
#include "platform/CookieJar.h"
#include "query/DictSettings.h"
#include "support/FakeAccountService.h"
#include "support/TestEnv.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

bool windowVisible(const QProcessEnvironment& env) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--name"), QStringLiteral("米沃词典")});
    return p.waitForFinished(2000) && p.exitCode() == 0 && !p.readAllStandardOutput().trimmed().isEmpty();
}

// Launch to main window shown, as bench_startup measures it, median of five,
// with the account's defaults written first (auto-login on or off).
double startupMs(const QString& display, const QString& busAddress, const QString& serviceHost, bool autoLoginOn) {
    std::vector<double> ms;
    for (int run = 0; run < 5; ++run) {
        QTemporaryDir home;
        QDir().mkpath(home.path() + QStringLiteral("/config/mirvok"));
        QFile conf(home.path() + QStringLiteral("/config/mirvok/mirvok.conf"));
        if (!conf.open(QIODevice::WriteOnly)) return -1;
        conf.write(QStringLiteral("[General]\nMVServiceHost=%1\nloginSuccessType=2\nautoLogin=%2\n")
                       .arg(serviceHost, autoLoginOn ? QStringLiteral("true") : QStringLiteral("false"))
                       .toUtf8());
        conf.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress);
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home.path() + QStringLiteral("/cache"));
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu --no-sandbox"));
        QProcess mirvok;
        mirvok.setProcessEnvironment(env);
        mirvok.setStandardOutputFile(QProcess::nullDevice());
        mirvok.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        mirvok.start(QStringLiteral(MIRVOK_EXECUTABLE), {});
        bool shown = false;
        while (!shown && t.elapsed() < 30000) {
            shown = windowVisible(env);
            if (!shown) QThread::msleep(10);
        }
        const double elapsed = double(t.nsecsElapsed()) / 1e6;
        mirvok.terminate();
        if (!mirvok.waitForFinished(5000)) mirvok.kill();
        if (shown) ms.push_back(elapsed);
    }
    return median(ms);
}


void fresh(FakeAccountService& svc) {
    MVAuthServer::sharedInstance().logout();
    DictSettings::sharedInstance().resetForTesting();
    CookieJar::shared().clear();
    svc.pointDefaultsHere();
}
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("MIRVOK_TEST_DATA")) qputenv("MIRVOK_TEST_DATA", MIRVOK_TEST_DATA_DIR);
    TestEnv env;
    CookieJar::shared().setStorageFolder(env.dataHome());
    FakeAccountService::trustTestCa();
    FakeAccountService svc;
    svc.scriptHappyPath();
    const int runs = 20;

    auto& panel = LoginPanelController::sharedInstance();
    std::vector<double> own;
    for (int i = 0; i < runs; ++i) {
        fresh(svc);
        panel.showWindow();
        panel.changeToInputTableWithLoginType(2);
        panel.usernameField()->setText(QStringLiteral("alice@mail.example"));
        panel.passwordField()->setText(QStringLiteral("Secret"));
        QElapsedTimer t;
        t.start();
        panel.loginButton()->click();
        if (!QTest::qWaitFor([&] { return panel.hintLabel()->text() == QStringLiteral("登录成功") && !panel.window()->isVisible(); }, 10000)) {
            std::fprintf(stderr, "own-account login did not finish\n");
            return 1;
        }
        own.push_back(double(t.nsecsElapsed()) / 1e6);
        panel.changeHintLabelWithString(QString());
    }
    std::printf("own-account login, button to 登录成功 (TLS):  %.1f ms\n", median(own));

    auto& web = MVOAuthLoginController::sharedInstance();
    std::vector<double> webTimes;
    for (int i = 0; i < runs; ++i) {
        fresh(svc);
        web.setLoginType(0);
        web.showWindow();
        if (!QTest::qWaitFor([&] { return web.loginWebView()->url().path() == QStringLiteral("/login/acc/login") && !web.isLoading(); }, 15000))
            return 1;
        QTest::qWait(50);
        // From the start of the navigation whose answer sets the cookies.
        QElapsedTimer t;
        QObject::connect(web.loginWebView()->page(), &QWebEnginePage::loadStarted, &app, [&t] {
            if (!t.isValid()) t.start();
        });
        web.loginWebView()->page()->runJavaScript(QStringLiteral("document.getElementById('go').click()"));
        if (!QTest::qWaitFor([&] { return !web.window()->isVisible(); }, 15000)) {
            std::fprintf(stderr, "web login did not finish\n");
            return 1;
        }
        webTimes.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("web login, cookie-setting load to closed:     %.1f ms\n", median(webTimes));

    fresh(svc);
    svc.http().on("POST", "/login/acc/co/cq",
                  ScriptedResponse(200, R"({"login":true,"userid":"dave@mail.example","username":"Dave"})",
                                   "application/json", {}, 3000));
    bool done = false;
    qint64 longest = 0;
    QElapsedTimer gap;
    gap.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, gap.elapsed());
        gap.restart();
    });
    tick.start(1);
    QElapsedTimer call;
    call.start();
    MVAuthServer::sharedInstance().autoLogin([&](bool) { done = true; });
    const double callMs = double(call.nsecsElapsed()) / 1e6;
    if (!QTest::qWaitFor([&] { return done; }, 10000)) return 1;
    QTest::qWait(300);  // the hand-over's avatar and sync start
    std::printf("auto-login (3 s answer): call returns in %.2f ms, longest event-loop stall %lld ms\n", callMs,
                longest);
    web.releasePage();

    // Start-up of the real program, with and without an auto-login that
    // answers after 3 s, on a private X server and session bus.
    int display = 90;
    while (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display))) ++display;
    QProcess xvfb, bus;
    xvfb.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(display), QStringLiteral("-screen"), QStringLiteral("0"),
                                        QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp"),
                                        QStringLiteral("-noreset")});
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                              QStringLiteral("--print-address")});
    if (xvfb.waitForStarted() && bus.waitForStarted() && bus.waitForReadyRead(5000)) {
        for (int i = 0; i < 100 && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)); ++i)
            QThread::msleep(50);
        const QString address = QString::fromUtf8(bus.readLine().trimmed());
        const QString dpy = QStringLiteral(":%1").arg(display);
        const double without = startupMs(dpy, address, svc.hostPort(), false);
        const double with = startupMs(dpy, address, svc.hostPort(), true);
        std::printf("start-up to main window: %.0f ms without auto-login, %.0f ms with a 3 s auto-login\n",
                    without, with);
    } else {
        std::printf("start-up: no Xvfb or session bus, not measured\n");
    }
    bus.terminate();
    bus.waitForFinished(3000);
    xvfb.terminate();
    xvfb.waitForFinished(3000);
    return 0;
}
