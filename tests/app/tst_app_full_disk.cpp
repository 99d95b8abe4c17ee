// The real mirvok started and quit with its configuration and data folders
// on full file systems (no room, and 4 KiB): one start and quit used to
// leave mirvok.conf and the cookies at 0 bytes, so the next start lost the
// service host and the session.
#include "support/TestEnv.h"
#include "support/Tmpfs.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QtTest>

#include <csignal>

namespace {

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

const QByteArray kPreferences = "[General]\n"
                                "MVServiceHost=127.0.0.1:9\n"
                                "NotFirstUse=true\n"
                                "kDictSessValue=sess-token-1\n"
                                "MVAuthUserId=user-42\n"
                                "ZoomFactor=1.25\n";

}  // namespace

class TestAppFullDisk : public QObject {
    Q_OBJECT
private slots:
    void startAndQuitLoseNothing_data()
    {
        QTest::addColumn<qint64>("room");
        QTest::newRow("no room") << qint64(0);
        QTest::newRow("4 KiB") << qint64(4096);
    }
    void startAndQuitLoseNothing()
    {
        QFETCH(qint64, room);
        TestEnv env;
        Tmpfs config(env.configHome(), "size=256k");
        Tmpfs data(env.dataHome(), "size=256k");
        if (!config.ok || !data.ok)
            QSKIP("no tmpfs can be mounted here (the test needs root)");
        const QString conf = env.configHome() + QStringLiteral("/mirvok/mirvok.conf");
        const QString store = env.dataHome() + QStringLiteral("/com.mirvok.dict");
        const QString cookies = store + QStringLiteral("/cookies");
        QVERIFY(QDir().mkpath(QFileInfo(conf).absolutePath()) && QDir().mkpath(store));
        const QByteArray cookie = "DICT_SESS=sess-token-1; expires=" +
                                  QDateTime::currentDateTimeUtc().addDays(30).toString(Qt::RFC2822Date).toLatin1() +
                                  "; domain=.mirvok.example; path=/\n";
        for (const auto& [path, bytes] : {std::pair{conf, kPreferences}, std::pair{cookies, cookie}}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        }
        QVERIFY(fillLeaving(env.configHome() + QStringLiteral("/filler"), room));
        QVERIFY(fillLeaving(env.dataHome() + QStringLiteral("/filler"), room));

        QProcess app;
        QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
        pe.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // Quit only once the start has written what it writes.
        pe.insert(QStringLiteral("QT_LOGGING_RULES"),
                  pe.value(QStringLiteral("QT_LOGGING_RULES")) + QStringLiteral(";mirvok.timing.debug=true"));
        app.setProcessEnvironment(pe);
        app.start(QStringLiteral(MIRVOK_EXECUTABLE), {});
        QVERIFY(app.waitForStarted());
        QByteArray log;
        const auto running = [&] {
            log += app.readAllStandardError();
            return app.state() == QProcess::Running;
        };
        QTRY_VERIFY_WITH_TIMEOUT(log.contains("launch finished") || !running(), 60000);
        QVERIFY2(running(), log.constData());
        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(30000));
        log += app.readAllStandardError();
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);

        // Every stored line is there: in the old file, or in a whole new one.
        const QByteArray after = contents(conf);
        for (const QByteArray& line : kPreferences.split('\n'))
            QVERIFY2(after.contains(line), (line + "\n--- after:\n" + after).constData());
        QVERIFY2(contents(cookies).contains("DICT_SESS=sess-token-1"), contents(cookies).constData());
        for (const QString& folder : {QFileInfo(conf).absolutePath(), store})
            for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
                QVERIFY2(!name.startsWith(u'.'), qPrintable(folder + u'/' + name));
        // Said once, not at every save of the run.
        QVERIFY(log.count("preferences: cannot save") <= 1);
        if (room == 0)
            QCOMPARE(log.count("preferences: cannot save"), 1);
    }
};

QTEST_MAIN(TestAppFullDisk)
#include "tst_app_full_disk.moc"
