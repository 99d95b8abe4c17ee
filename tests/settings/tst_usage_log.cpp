#include "platform/UserDefaults.h"
#include "query/AppConstants.h"
#include "query/LogUtils.h"
#include "support/FakeHttpService.h"
#include "support/TestEnv.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <memory>

namespace {
const QByteArray kFixed = "keyfrom=mac.main&client=vorlane&product=vorlane&category=mac&";
}

class UsageLogTest : public QObject {
    Q_OBJECT
    std::unique_ptr<TestEnv> env_;
    std::unique_ptr<FakeHttpService> service_;

    QByteArray sentQuery() {
        if (!service_->waitForRequests(1)) return "<nothing sent>";
        const auto reqs = service_->requestsTo(QStringLiteral("/appapi/log"));
        return reqs.empty() ? QByteArray("<other path>") : reqs.front().rawQuery;
    }

private Q_SLOTS:
    void init() {
        env_ = std::make_unique<TestEnv>();
        service_ = std::make_unique<FakeHttpService>();
        service_->on(QStringLiteral("GET"), QStringLiteral("/appapi/log"), ScriptedResponse{});
        UserDefaults::standard().setValue(MVServiceHost, service_->hostPort());
    }
    void cleanup() {
        service_.reset();
        env_.reset();
    }

    void requestLines_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QVariant>("extras");
        QTest::addColumn<QByteArray>("query");
        QTest::newRow("no extras") << "collect" << QVariant() << kFixed + "action=collect";
        QTest::newRow("one pair") << "lookup_lookup" << QVariant(QVariantMap{{"le", "eng"}})
                                  << kFixed + "action=lookup_lookup&le=eng";
        QTest::newRow("pairs in map order, numbers whole")
            << "adjust" << QVariant(QVariantMap{{"b", 2.0}, {"a", 1}, {"c", true}})
            << kFixed + "action=adjust&a=1&b=2&c=1";
        QTest::newRow("page's undefined adds nothing")
            << "shortcut_mini" << QVariant(QJsonValue(QJsonValue::Undefined)) << kFixed + "action=shortcut_mini";
        QTest::newRow("null extra values are left out")
            << "collect" << QVariant(QVariantMap{{"x", QVariant()}, {"y", "1"}}) << kFixed + "action=collect&y=1";
        QTest::newRow("page object")
            << "login_done" << QVariant(QJsonObject{{"from", "page"}}) << kFixed + "action=login_done&from=page";
        // Text that used to make the address unparsable now arrives intact.
        QTest::newRow("space and non-ASCII are escaped")
            << "look up" << QVariant(QVariantMap{{"q", QString::fromUtf8("词 典")}})
            << kFixed + "action=look%20up&q=%E8%AF%8D%20%E5%85%B8";
        // A page cannot smuggle in parameters of its own.
        QTest::newRow("separators in extras stay inside one parameter")
            << "collect" << QVariant(QVariantMap{{"k&id=1", "v&keyfrom=evil#x"}})
            << kFixed + "action=collect&k%26id%3D1=v%26keyfrom%3Devil%23x";
    }
    void requestLines() {
        QFETCH(QString, value);
        QFETCH(QVariant, extras);
        QFETCH(QByteArray, query);
        LogUtils::log(QStringLiteral("action"), value, extras);
        QCOMPARE(sentQuery(), query);
        const auto req = service_->requests().front();
        QCOMPARE(req.method, QStringLiteral("GET"));
        QVERIFY(req.body.isEmpty());
    }

    void explicitOrderIsKept() {
        LogUtils::log(QStringLiteral("action"), QStringLiteral("synchronize"),
                      LogUtils::Extras{{"z", 1}, {"a", "b"}});
        QCOMPARE(sentQuery(), kFixed + "action=synchronize&z=1&a=b");
    }

    // Nothing waits and nothing fails towards the caller, even when the
    // endpoint answers an error or is gone.
    void failuresStayInside() {
        ScriptedResponse error;
        error.status = 500;
        service_->on(QStringLiteral("GET"), QStringLiteral("/appapi/log"), error);
        LogUtils::log(QStringLiteral("action"), QStringLiteral("collect"));
        QVERIFY(service_->waitForRequests(1));
        UserDefaults::standard().setValue(MVServiceHost, QStringLiteral("127.0.0.1:1"));
        LogUtils::log(QStringLiteral("action"), QStringLiteral("collect"));
        QTest::qWait(200);   // the refused one's failure, or a request to the old host, would be in by now
        QCOMPARE(service_->requestCount(), 1);
    }

    // A service that accepts and never answers: only a few requests are open
    // at once, and each time-out lets the next ones out in the order they
    // were logged.
    void silentServiceHoldsFewAtOnce() {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QElapsedTimer clock;
        int open = 0;
        QList<QPair<int, qint64>> arrived;  // event number, ms since logging
        connect(&silent, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket* s = silent.nextPendingConnection()) {
                ++open;
                connect(s, &QTcpSocket::disconnected, s, [&open, s] {
                    --open;
                    s->deleteLater();
                });
                connect(s, &QTcpSocket::readyRead, s, [&, s] {
                    if (s->property("seen").toBool() || !s->canReadLine()) return;
                    s->setProperty("seen", true);
                    static const QRegularExpression n(QStringLiteral("[?&]n=(\\d+)"));
                    const QString line = QString::fromLatin1(s->readLine());
                    arrived.append({n.match(line).captured(1).toInt(), clock.elapsed()});
                });
            }
        });
        UserDefaults::standard().setValue(MVServiceHost, QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()));
        const int timeoutMs = 400;
        LogUtils::setTimeoutMs(timeoutMs);
        const auto restore = qScopeGuard([] { LogUtils::setTimeoutMs(LogUtils::defaultTimeoutMs); });
        const int cap = LogUtils::maxInFlight, total = 3 * cap;
        clock.start();
        for (int i = 0; i < total; ++i)
            LogUtils::log(QStringLiteral("action"), QStringLiteral("collect"), LogUtils::Extras{{"n", i}});
        QTRY_COMPARE_GE_WITH_TIMEOUT(arrived.size(), total, 15000);
        QCOMPARE(arrived.size(), total);
        for (int k = 0; k < total; ++k) {
            const int wave = k / cap;
            QCOMPARE(arrived[k].first / cap, wave);
            // Only the earlier waves' time-outs (timers may fire a little
            // early) let a wave out.
            QVERIFY2(arrived[k].second >= wave * timeoutMs * 9 / 10, qPrintable(QString::number(arrived[k].second)));
        }
        QTRY_COMPARE(open, 0);
    }

    // A service that answers a byte at a time kept its slot for as long as it
    // trickled: the limit is the whole request's. Events still waiting for a
    // slot when the run ends are dropped, counted in one line.
    void tricklingServiceIsEndedAtTheLimitAndQuitCountsTheWaiting() {
        QElapsedTimer clock;
        QList<int> arrived;   // event numbers
        QList<qint64> ended;  // ms since logging, as the client closed
        QTcpServer trickler;
        QVERIFY(trickler.listen(QHostAddress::LocalHost));
        connect(&trickler, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket* s = trickler.nextPendingConnection()) {
                connect(s, &QTcpSocket::disconnected, s, [&] { ended.append(clock.elapsed()); });
                connect(s, &QTcpSocket::readyRead, s, [&, s] {
                    if (s->property("seen").toBool() || !s->canReadLine()) return;
                    s->setProperty("seen", true);
                    static const QRegularExpression n(QStringLiteral("[?&]n=(\\d+)"));
                    arrived.append(n.match(QString::fromLatin1(s->readLine())).captured(1).toInt());
                    s->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
                    auto* drip = new QTimer(s);
                    connect(drip, &QTimer::timeout, s, [s] { s->write("x"); });
                    drip->start(250);
                });
            }
        });
        UserDefaults::standard().setValue(MVServiceHost, QStringLiteral("127.0.0.1:%1").arg(trickler.serverPort()));
        const int limitMs = 1500;
        LogUtils::setTimeoutMs(limitMs);
        const auto restore = qScopeGuard([] { LogUtils::setTimeoutMs(LogUtils::defaultTimeoutMs); });
        const int cap = LogUtils::maxInFlight;
        clock.start();
        for (int i = 0; i < cap + 3; ++i)
            LogUtils::log(QStringLiteral("action"), QStringLiteral("collect"), LogUtils::Extras{{"n", i}});
        QTest::ignoreMessage(QtInfoMsg, "usage log: 3 events not sent at quit are dropped");
        QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
        QCoreApplication::exec();

        QTRY_COMPARE_GE_WITH_TIMEOUT(ended.size(), cap, 10000);
        QCOMPARE(ended.size(), cap);
        for (const qint64 t : ended) QVERIFY2(t >= limitMs * 9 / 10, qPrintable(QString::number(t)));
        // The dropped ones stay dropped: the next event is the next to go out.
        LogUtils::log(QStringLiteral("action"), QStringLiteral("collect"), LogUtils::Extras{{"n", 99}});
        QTRY_VERIFY(arrived.contains(99));
        QList<int> expected;
        for (int i = 0; i < cap; ++i) expected << i;
        std::sort(arrived.begin(), arrived.end());
        QCOMPARE(arrived, expected << 99);
    }
};

QTEST_GUILESS_MAIN(UsageLogTest)
#include "tst_usage_log.moc"
