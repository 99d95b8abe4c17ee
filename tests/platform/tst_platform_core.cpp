#include "platform/FileReplacer.h"
#include "platform/Lenient.h"
#include "platform/NotificationCenter.h"
#include "platform/SerialQueue.h"
#include "platform/UserDefaults.h"
#include "platform/UserNotices.h"
#include "platform/WebEngineSetup.h"
#include "support/FreezeMeter.h"
#include "support/OtherUserHome.h"
#include "support/TestEnv.h"

#include <QSignalSpy>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLockFile>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTest>
#include <QProcess>
#include <QThread>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int fileMode(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// What another process of this user's reads from the preferences file: each
// value a line, a list as [a|b].
QByteArray printedPreferences(const QStringList& keys) {
    QProcess reader;
    reader.start(QCoreApplication::applicationFilePath(), QStringList{QStringLiteral("--print-preferences")} + keys);
    if (!reader.waitForFinished(30000) || reader.exitCode() != 0) return "reader failed";
    return reader.readAllStandardOutput();
}

}  // namespace

class PlatformCoreTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaultsRoundTripAcrossRestart() {
        TestEnv env;
        auto& d = UserDefaults::standard();
        d.registerDefaults({{QStringLiteral("zoom"), 1.0}});
        QCOMPARE(d.doubleValue(QStringLiteral("zoom")), 1.0);
        QVERIFY(!d.contains(QStringLiteral("zoom")));
        d.setValue(QStringLiteral("a/b\\c%d"), QStringLiteral("slashes"));
        d.setValue(QStringLiteral("count"), 42);
        env.restart();
        auto& again = UserDefaults::standard();
        QCOMPARE(again.stringValue(QStringLiteral("a/b\\c%d")), QStringLiteral("slashes"));
        QCOMPARE(again.integerValue(QStringLiteral("count")), 42);
        QVERIFY(again.keys().contains(QStringLiteral("a/b\\c%d")));
        QVERIFY(again.fileName().startsWith(env.configHome()));
    }

    void damagedFileIsMovedAsideAndDefaultsServe() {
        // A section never closed, and random bytes (once read as junk keys
        // and written back).
        const QByteArray damaged[] = {"[General\nk=1\n", QByteArray("\x8f\x01\xfe\x00z=\x91\xc3", 8)};
        QStringList told;
        usernotices::setPresenter([&told](const QString& text) { told << text; });
        for (const QByteArray& bytes : damaged) {
            TestEnv env;
            const QString path = UserDefaults::standardPath();
            UserDefaults::resetStandard();
            QDir().mkpath(QFileInfo(path).absolutePath());
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
            f.close();
            auto& d = UserDefaults::standard();
            d.registerDefaults({{QStringLiteral("zoom"), 1.0}});
            QCOMPARE(d.doubleValue(QStringLiteral("zoom")), 1.0);
            QVERIFY(d.keys().isEmpty());
            const QStringList aside = QFileInfo(path).dir().entryList({QStringLiteral("mirvok.conf.damaged-*")});
            QCOMPARE(aside.size(), 1);
            QCOMPARE(QFileInfo(path).dir().filePath(aside[0]), d.movedAside());
            QFile bad(d.movedAside());
            QVERIFY(bad.open(QIODevice::ReadOnly));
            QCOMPARE(bad.readAll(), bytes);
            // The user is told once where the old file is.
            QTRY_COMPARE_GE(told.size(), 1);
            QCOMPARE(told.size(), 1);
            QVERIFY(told.takeFirst().contains(d.movedAside()));
            d.setValue(QStringLiteral("k"), 2);
            env.restart();
            auto& again = UserDefaults::standard();
            QCOMPARE(again.integerValue(QStringLiteral("k")), 2);
            // Damaged while Mirvok ran: kept too, not written over.
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
            f.close();
            again.setValue(QStringLiteral("k"), 3);
            QVERIFY(again.sync());
            QCOMPARE(readFile(again.movedAside()), bytes);
            QVERIFY(readFile(path).contains("k=3"));
            QTRY_COMPARE_GE(told.size(), 1);
            QCOMPARE(told.size(), 1);
            told.clear();
        }
        usernotices::setPresenter({});
    }

    // A fifo where the preferences are held the start for good; a link to
    // /dev/zero was read until memory ran out; a fifo where the lock is held
    // every save. Only a plain file is read, and only a plain lock used.
    void oddFilesNeitherHangNorCrash() {
        QStringList told;
        usernotices::setPresenter([&told](const QString& text) { told << text; });
        for (int odd = 0; odd < 3; ++odd) {
            TestEnv env;
            const QByteArray path = QFile::encodeName(UserDefaults::standardPath());
            QDir().mkpath(QFileInfo(UserDefaults::standardPath()).absolutePath());
            if (odd == 0) QCOMPARE(::mkfifo(path.constData(), 0600), 0);
            if (odd == 1) QCOMPARE(::symlink("/dev/zero", path.constData()), 0);
            if (odd == 2) QCOMPARE(::mkfifo((path + ".lock").constData(), 0600), 0);
            UserDefaults d(UserDefaults::standardPath());
            d.setValue(QStringLiteral("k"), 1);
            QVERIFY(!d.sync());
        }
        QTRY_COMPARE_GE(told.size(), 3);
        QCOMPARE(told.size(), 3);
        QCOMPARE(told.filter(QStringLiteral("不是普通文件")).size(), 3);
        usernotices::setPresenter({});
    }

    // Qt's decoder of serialised values looped allocating without end on
    // this LastSync line: such values are never decoded, only left out.
    // Plain values a QSettings file holds keep reading.
    void serialisedValuesAreLeftOutPlainOnesRead() {
        TestEnv env;
        const QString path = UserDefaults::standardPath();
        UserDefaults::resetStandard();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile::remove(path);
        QVERIFY(QFile::copy(testDataPath(QStringLiteral("platform/mirvok.conf")), path));
        QFile f(path);
        QVERIFY(f.open(QIODevice::Append));
        f.write("Hang=@DateTime(\\0\\0\\0\\@Variant(\\0\\0\\0%|\\xd7\\x3\\x9f\\xbc\\0\\x1)\n"
                "Listed=a, @Variant(\\0\\0\\0\\x7f), b\n");
        f.close();
        auto& d = UserDefaults::standard();
        for (const char* key : {"Hang", "Listed", "HotKeyMap", "LastSync", "SyncColor", "WindowFrame"})
            QVERIFY2(!d.contains(QLatin1String(key)), key);
        QCOMPARE(d.value(QStringLiteral("Blob")).toByteArray(), QByteArray("\x01\0\xffzz", 5));
        QCOMPARE(d.doubleValue(QStringLiteral("FontScale")), 1.25);
        QCOMPARE(d.value(QStringLiteral("History/Last")).toStringList(),
                 (QStringList{QStringLiteral("apple"), QStringLiteral("run"), QStringLiteral("中国")}));
        QCOMPARE(d.stringValue(QStringLiteral("operation_text")), QStringLiteral("下载新版 \"quoted\""));
        QCOMPARE(d.stringValue(QStringLiteral("operation_link")), QStringLiteral("http://www.mirvok.example/download?a=1&b=2"));
        QVERIFY(d.boolValue(QStringLiteral("NotFirstUse")));
        QVERIFY(d.movedAside().isEmpty());

        // Written back and read again, plain values come back as they were
        // given; a type that cannot be stored plainly is not stored.
        const QString awkward = QStringLiteral("@at, \"q\";=\\ \x01\x7f 中 ");
        d.setValue(QStringLiteral("awkward"), awkward);
        d.setValue(QStringLiteral("when"), QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
        d.setValue(QStringLiteral("map"), QVariantMap{{QStringLiteral("a"), 1}});
        QVERIFY(!d.contains(QStringLiteral("map")));
        env.restart();
        auto& again = UserDefaults::standard();
        QCOMPARE(again.stringValue(QStringLiteral("awkward")), awkward);
        QCOMPARE(again.stringValue(QStringLiteral("when")), QStringLiteral("2026-01-02T03:04:05.000Z"));
        QCOMPARE(again.value(QStringLiteral("Blob")).toByteArray(), QByteArray("\x01\0\xffzz", 5));
        QCOMPARE(again.value(QStringLiteral("History/Last")).toStringList().size(), 3);
        QVERIFY(!again.contains(QStringLiteral("Hang")));
    }

    // Values Mirvok does not read were dropped at the next write, and an
    // empty list was written in a form then refused.
    void unreadLinesAndEmptyListsSurviveAWrite() {
        TestEnv env;
        const QString path = UserDefaults::standardPath();
        UserDefaults::resetStandard();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QVERIFY(QFile::copy(testDataPath(QStringLiteral("platform/mirvok.conf")), path));
        QList<QByteArray> unread;
        for (const QByteArray& line : readFile(path).split('\n'))
            if (line.contains("=@Variant(") || line.contains("=@DateTime(") || line.contains("=@Rect(")) unread << line;
        QCOMPARE(unread.size(), 4);
        auto& d = UserDefaults::standard();
        d.setValue(QStringLiteral("none"), QStringList());
        env.restart();
        const QByteArray written = readFile(path);
        for (const QByteArray& line : unread) QVERIFY2(written.contains(line + '\n'), line.constData());
        // As the next start reads it (this process keeps what it wrote).
        QCOMPARE(printedPreferences({QStringLiteral("none"), QStringLiteral("HotKeyMap")}), QByteArray("[]\n\n"));
        auto& again = UserDefaults::standard();
        QVERIFY(!again.contains(QStringLiteral("HotKeyMap")));
        // A value set over an unread line replaces it.
        again.setValue(QStringLiteral("LastSync"), QStringLiteral("2026-01-02"));
        env.restart();
        QCOMPARE(UserDefaults::standard().stringValue(QStringLiteral("LastSync")), QStringLiteral("2026-01-02"));
        QVERIFY(!readFile(path).contains("@DateTime("));
    }

    // Characters beyond the BMP were written one UTF-16 half at a time and
    // came back as "??"; an ideographic space at either end was lost.
    // Another process reads what this one wrote.
    void textKeepsEveryCharacterAcrossProcesses() {
        TestEnv env;
        const QStringList texts = {QStringLiteral("龙🐉尾"), QStringLiteral("𠀀字"), QStringLiteral("中文"),
                                   QStringLiteral("\U0001F600, \U0002A6D6 ;x"), QStringLiteral("\u3000前后\u3000")};
        auto& d = UserDefaults::standard();
        for (qsizetype i = 0; i < texts.size(); ++i) d.setValue(QStringLiteral("text%1").arg(i), texts[i]);
        d.setValue(QStringLiteral("list"), QStringList{texts[0], texts[1]});
        d.sync();
        const QByteArray onDisk = readFile(UserDefaults::standardPath());
        for (const QString& t : texts.first(3)) QVERIFY2(onDisk.contains(t.toUtf8()), onDisk.constData());
        QByteArray want;
        for (const QString& t : texts) want += t.toUtf8() + '\n';
        want += (u'[' + texts[0] + u'|' + texts[1] + u']').toUtf8() + '\n';
        QCOMPARE(printedPreferences({QStringLiteral("text0"), QStringLiteral("text1"), QStringLiteral("text2"),
                                     QStringLiteral("text3"), QStringLiteral("text4"), QStringLiteral("list")}),
                 want);
    }

    // Deleted while Mirvok ran, the file came back with the umask's 0644.
    void fileStaysPrivateWhenDeletedBetweenWrites() {
        const mode_t before = ::umask(022);
        TestEnv env;
        auto& d = UserDefaults::standard();
        const QString path = UserDefaults::standardPath();
        d.setValue(QStringLiteral("a"), 1);
        d.sync();
        QCOMPARE(fileMode(path), 0600);
        QVERIFY(QFile::remove(path));
        d.setValue(QStringLiteral("b"), 2);
        d.sync();
        const int mode = fileMode(path);
        ::umask(before);
        QCOMPARE(mode, 0600);
    }

    // Where the file system refuses modes (vfat, exFAT, some network mounts;
    // here a preload refuses every chmod) a save gave up: every preference
    // and the session token were lost at each run.
    void preferencesAreSavedWhereModesAreRefused() {
        TestEnv env;
        QProcessEnvironment childEnv = QProcessEnvironment::systemEnvironment();
        const QString config = env.root() + QStringLiteral("/vfat-config");
        childEnv.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        QProcess saver;
        QProcessEnvironment preloaded = childEnv;
        preloaded.insert(QStringLiteral("LD_PRELOAD"),
                         QStringLiteral(REFUSE_CHMOD_PRELOAD " ") + childEnv.value(QStringLiteral("LD_PRELOAD")));
        saver.setProcessEnvironment(preloaded);
        saver.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--save-preferences")});
        QVERIFY(saver.waitForFinished(30000));
        const QString err = QString::fromLocal8Bit(saver.readAllStandardError());
        QCOMPARE(saver.exitCode(), 0);
        QCOMPARE(saver.readAllStandardOutput(), QByteArray("600\n"));  // after one save
        const QString path = config + QStringLiteral("/mirvok/mirvok.conf");
        QProcess reader;
        reader.setProcessEnvironment(childEnv);
        reader.start(QCoreApplication::applicationFilePath(),
                     {QStringLiteral("--print-preferences"), QStringLiteral("token"), QStringLiteral("count")});
        QVERIFY(reader.waitForFinished(30000));
        QCOMPARE(reader.readAllStandardOutput(), QByteArray("s3cret\n8\n"));
        // Private from its creation, with no chmod, after each save; the
        // refusal said once.
        QCOMPARE(fileMode(path), 0600);
        QCOMPARE(err.count(QStringLiteral("mirvok.conf private")), 1);
    }

    // Every start set the values it had read, and each such start rewrote
    // the whole file.
    void settingWhatIsStoredWritesNothing() {
        TestEnv env;
        const QVariantMap values = {{QStringLiteral("flag"), true},
                                    {QStringLiteral("count"), 7},
                                    {QStringLiteral("scale"), 1.25},
                                    {QStringLiteral("name"), QStringLiteral("龙🐉")},
                                    {QStringLiteral("words"), QStringList{QStringLiteral("a"), QStringLiteral("b c")}},
                                    {QStringLiteral("none"), QStringList()}};
        for (auto it = values.cbegin(); it != values.cend(); ++it) UserDefaults::standard().setValue(it.key(), it.value());
        env.restart();
        const QString path = UserDefaults::standardPath();
        struct stat first {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &first), 0);
        auto& again = UserDefaults::standard();
        for (auto it = values.cbegin(); it != values.cend(); ++it) again.setValue(it.key(), it.value());
        again.remove(QStringLiteral("never stored"));
        env.restart();
        struct stat second {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &second), 0);
        QCOMPARE(second.st_ino, first.st_ino);
        UserDefaults::standard().setValue(QStringLiteral("count"), 8);
        env.restart();
        QCOMPARE(UserDefaults::standard().integerValue(QStringLiteral("count")), 8);
    }

    // Two copies of Mirvok (a second login of the same user) saving one
    // key each at the same instant: one key was lost in every round.
    void twoCopiesSavingAtOnceLoseNothing() {
        TestEnv env;
        const QString go = env.root() + QStringLiteral("/go");
        QProcessEnvironment childEnv = QProcessEnvironment::systemEnvironment();
        for (int round = 0; round < 12; ++round) {
            QFile::remove(go);
            QProcess copies[2];
            for (int i = 0; i < 2; ++i) {
                copies[i].setProcessEnvironment(childEnv);
                copies[i].setProcessChannelMode(QProcess::ForwardedErrorChannel);
                copies[i].start(QCoreApplication::applicationFilePath(),
                                {QStringLiteral("--save-at"), go, QStringLiteral("copy%1_%2").arg(i).arg(round)});
                QVERIFY(copies[i].waitForStarted());
                QVERIFY(copies[i].waitForReadyRead(30000));  // ready and waiting
            }
            QFile(go).open(QIODevice::WriteOnly);
            for (QProcess& copy : copies) {
                QVERIFY(copy.waitForFinished(30000));
                QCOMPARE(copy.exitCode(), 0);
            }
            const QByteArray onDisk = readFile(UserDefaults::standardPath());
            for (int r = 0; r <= round; ++r)
                for (int i = 0; i < 2; ++i)
                    QVERIFY2(onDisk.contains(QStringLiteral("copy%1_%2=").arg(i).arg(r).toLatin1()),
                             qPrintable(QStringLiteral("round %1 lost copy %2's key").arg(r).arg(i)));
        }
    }

    // Links as the kernel reads them. The configuration folder is itself a
    // link (as dotfile managers make it), and in it a relative link climbs
    // out of the real folder to a file not made yet: it was joined to the
    // link's path and cleaned as text, and the save went to the wrong folder.
    // The lock lives beside the file written, so a second road to it shares
    // it; a damaged file is moved aside where it is; a loop is refused.
    void linksAreFollowedAsTheKernelFollowsThem() {
        TestEnv env;
        const QString root = env.root();
        QDir().mkpath(root + QStringLiteral("/vol/cfg/mirvok"));
        QDir().mkpath(root + QStringLiteral("/vol/dots"));
        QDir().mkpath(root + QStringLiteral("/dots"));  // where cleaning "../.." as text leads
        QVERIFY(QDir(env.configHome()).removeRecursively());
        QVERIFY(QFile::link(QStringLiteral("vol/cfg"), env.configHome()));
        const QString path = UserDefaults::standardPath();
        // A name of 240 bytes: the lock's, the temporary's and the damaged
        // file's names beside it must still fit.
        const QString name = QString(78, u'词') + QStringLiteral("m.conf");
        const QString dotfile = root + QStringLiteral("/vol/dots/") + name;
        QCOMPARE(::symlink(QFile::encodeName(QStringLiteral("../../dots/") + name).constData(),
                           QFile::encodeName(path).constData()), 0);
        UserDefaults::standard().setValue(QStringLiteral("token"), QStringLiteral("s3cret"));
        QVERIFY(UserDefaults::standard().sync());
        QVERIFY(QFileInfo(path).isSymLink());
        QVERIFY(readFile(dotfile).contains("token=s3cret"));
        QCOMPARE(QDir(root + QStringLiteral("/dots")).entryList(QDir::Files | QDir::Hidden), QStringList());
        env.restart();
        QCOMPARE(UserDefaults::standard().stringValue(QStringLiteral("token")), QStringLiteral("s3cret"));

        // Another road to the same file: while a copy saves through the
        // first, this one waits for it.
        QDir().mkpath(root + QStringLiteral("/other"));
        const QString second = root + QStringLiteral("/other/mirvok.conf");
        QVERIFY(QFile::link(QStringLiteral("../vol/dots/") + name, second));
        {
            QLockFile saving(dotfile + QStringLiteral(".lock"));
            QVERIFY(saving.tryLock(0));
            UserDefaults road(second);
            road.setValue(QStringLiteral("zoom"), 2);
            QVERIFY(!road.sync());
            QVERIFY(!readFile(dotfile).contains("zoom"));
            saving.unlock();
            QVERIFY(road.sync());
        }
        QVERIFY(readFile(dotfile).contains("zoom=2"));

        const QByteArray damaged = "[General\ntoken=";
        {
            QFile f(dotfile);
            QVERIFY(f.open(QIODevice::WriteOnly) && f.write(damaged) == damaged.size());
        }
        env.restart();
        QVERIFY(UserDefaults::standard().keys().isEmpty());
        QVERIFY(QFileInfo(path).isSymLink());
        const QStringList aside = QDir(root + QStringLiteral("/vol/dots")).entryList({QStringLiteral("*.damaged-*")});
        QCOMPARE(aside.size(), 1);
        QCOMPARE(readFile(root + QStringLiteral("/vol/dots/") + aside[0]), damaged);

        // A road through a name that is not UTF-8 is refused, not taken to
        // another folder.
        QCOMPARE(::mkdir(QFile::encodeName(root + QStringLiteral("/dot")) + "\xe9", 0700), 0);
        QCOMPARE(::symlink("dot\xe9/m.conf", QFile::encodeName(root + QStringLiteral("/latin")).constData()), 0);
        QCOMPARE(FileReplacer::replace(root + QStringLiteral("/latin"), "x").errnum, EILSEQ);

        // a -> b -> a: the create refuses it, and the links stay.
        QVERIFY(QFile::link(QStringLiteral("b"), root + QStringLiteral("/a")));
        QVERIFY(QFile::link(QStringLiteral("a"), root + QStringLiteral("/b")));
        const FileReplacer::Outcome loop = FileReplacer::replace(root + QStringLiteral("/a"), "x");
        QCOMPARE(loop.errnum, ELOOP);
        QVERIFY(QFileInfo(root + QStringLiteral("/a")).isSymLink() && QFileInfo(root + QStringLiteral("/b")).isSymLink());
    }

    // A preferences file of root's, 0600 (Mirvok run once as root with the
    // user's home), was called damaged and moved aside, and every preference
    // started from its default; left there, the next save replaced it. Handed
    // back to the user during the run (chown), it was then written over with
    // this run's defaults: the sign-in and every setting lost.
    void aFileTheUserCannotReadIsLeftAsItIs() {
        OtherUserHome home;
        QVERIFY(home.ready());
        const QByteArray bytes = "[General]\ntoken=theirs\nHideWindowCode=40\n";
        home.writePreferences(bytes, true);
        QByteArray out;
        if (!home.run({QStringLiteral("--as-user"), home.go()}, out, [&] {
                // Handed back, as the notice invites.
                if (home.asRoot()) QCOMPARE(::chown(QFile::encodeName(home.path()).constData(), home.user(), home.user()), 0);
                else QCOMPARE(::chmod(QFile::encodeName(home.path()).constData(), 0600), 0);
            }))
            QSKIP(qPrintable(home.whyNot()));
        // Defaults in memory, nothing saved, told once which file and why.
        QVERIFY2(out.startsWith("token=\nsaved=0\n"), out.constData());
        QCOMPARE(out.count("没有读取权限"), 1);
        QVERIFY(out.contains(QFile::encodeName(home.path())));
        ::chmod(QFile::encodeName(home.path()).constData(), 0600);
        QCOMPARE(readFile(home.path()), bytes);
        QCOMPARE(QDir(QFileInfo(home.path()).absolutePath()).entryList(QDir::Files | QDir::Hidden),
                 QStringList{QStringLiteral("mirvok.conf")});
    }

    // A lock file another user's run left (root's, 0600, its process long
    // gone) could be neither opened nor taken over: every save waited and was
    // put off, the quit waited five seconds, and nothing was ever saved or
    // told. Taken over where the folder allows it; else told, with the file,
    // and the quit does not wait on it.
    void aLockLeftByAnotherUserIsTakenOverOrTold_data() {
        QTest::addColumn<int>("folderMode");  // 0: the user's 0700
        QTest::addColumn<qint64>("age");
        QTest::newRow("the folder is the user's") << 0 << qint64(3600);
        QTest::newRow("dated in the future") << 0 << qint64(-3600);
        QTest::newRow("a sticky folder of root's") << 01777 << qint64(3600);
        // Copies cannot take turns there, and two removing it at once could
        // each remove the other's new lock.
        QTest::newRow("a folder that cannot be listed") << 0333 << qint64(3600);
    }

    void aLockLeftByAnotherUserIsTakenOverOrTold() {
        QFETCH(int, folderMode);
        QFETCH(qint64, age);
        const bool sticky = folderMode == 01777;
        OtherUserHome home;
        QVERIFY(home.ready());
        if (sticky && !home.asRoot()) QSKIP("only root can leave a lock the user cannot remove");
        const QByteArray bytes = "[General]\ntoken=theirs\n";
        home.writePreferences(bytes, false);
        const QString lock = home.path() + QStringLiteral(".lock");
        home.leaveLock(age);
        const QByteArray folder = QFile::encodeName(home.folder());
        if (sticky) QCOMPARE(::chown(folder.constData(), 0, 0), 0);
        if (folderMode) QCOMPARE(::chmod(folder.constData(), mode_t(folderMode)), 0);
        QByteArray out;
        const bool ran = home.run({QStringLiteral("--as-user")}, out);
        ::chmod(folder.constData(), sticky ? 01777 : 0700);
        if (!ran) QSKIP(qPrintable(home.whyNot()));
        QVERIFY2(out.startsWith(QByteArray("token=theirs\nsaved=") + (folderMode ? "0" : "1")), out.constData());
        const int quitMs = out.mid(out.indexOf("quit=") + 5).split('\n').first().toInt();
        QVERIFY2(quitMs < 2500, out.constData());
        if (folderMode) {
            QCOMPARE(out.count("偏好设置无法保存"), 1);
            QVERIFY(out.contains(QFile::encodeName(lock)));
            QCOMPARE(readFile(home.path()), bytes);
            QVERIFY(QFileInfo::exists(lock));
        } else {
            QVERIFY(!out.contains("偏好设置无法保存"));
            QVERIFY(readFile(home.path()).contains("token=theirs"));
            QVERIFY(readFile(home.path()).contains("zoom=2"));
            QVERIFY(!QFileInfo::exists(lock));
        }
    }

    // A lock no live copy holds, which QLockFile takes for live (its pid is
    // a live process's again): while another copy was taking such a lock
    // over, this one waited the whole quit (5 s) instead of looking again.
    void aTakeOverUnderWayIsNotWaitedOut() {
        TestEnv env;
        const QString path = UserDefaults::standardPath();
        const QString lock = path + QStringLiteral(".lock");
        QDir().mkpath(QFileInfo(path).absolutePath());
        QByteArray owner;
        {
            QLockFile ours(lock);
            QVERIFY(ours.tryLock(0));
            owner = readFile(lock);
        }
        QFile f(lock);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(owner) == owner.size());
        f.close();
        const timespec then[2] = {{::time(nullptr) - 5, 0}, {::time(nullptr) - 5, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(lock).constData(), then, 0), 0);
        UserDefaults d(path);
        d.setValue(QStringLiteral("k"), 1);
        // Another copy's turn to take it over, ended while this one quits.
        int turn = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
        QCOMPARE(::flock(turn, LOCK_EX), 0);
        std::thread other([turn] {
            QThread::msleep(300);
            ::close(turn);
        });
        freezes::Timer quit;
        quit.start();
        const bool saved = d.syncAtQuit();
        other.join();
        QVERIFY(saved);
        QVERIFY2(quit.elapsed() < 2500, qPrintable(QString::number(quit.elapsed())));
    }

    void nullRemovesAndSignals() {
        TestEnv env;
        auto& d = UserDefaults::standard();
        QSignalSpy spy(&d, &UserDefaults::changed);
        d.setValue(QStringLiteral("k"), true);
        d.setValue(QStringLiteral("k"), QVariant());
        QVERIFY(!d.contains(QStringLiteral("k")));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("k"));
    }

    void concurrentWritersLoseNothing() {
        TestEnv env;
        auto& d = UserDefaults::standard();
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&d, t] {
                for (int i = 0; i < 200; ++i) d.setValue(QStringLiteral("t%1_%2").arg(t).arg(i), i);
            });
        for (auto& th : threads) th.join();
        QCOMPARE(d.keys().size(), 1600);
        QCOMPARE(d.integerValue(QStringLiteral("t7_199")), 199);
    }

    void lenientConversions() {
        QVERIFY(lenient::stringToBool(QStringLiteral(" YES")));
        QVERIFY(lenient::stringToBool(QStringLiteral("true")));
        QVERIFY(lenient::stringToBool(QStringLiteral("007")));
        QVERIFY(!lenient::stringToBool(QStringLiteral("0")));
        QVERIFY(!lenient::stringToBool(QStringLiteral("no")));
        QCOMPARE(lenient::stringToInteger(QStringLiteral("  -12abc")), -12);
        QCOMPARE(lenient::stringToInteger(QStringLiteral("x")), 0);
        QCOMPARE(lenient::toString(QJsonValue(3.0)), QStringLiteral("3"));
        QCOMPARE(lenient::toString(QJsonValue(QJsonArray())), QString());
        QCOMPARE(lenient::toInteger(QJsonValue(QStringLiteral("15"))), 15);
        // Numbers beyond the integer range, from a damaged file or answer, saturate.
        QCOMPARE(lenient::toInteger(QJsonValue(1.45e34)), std::numeric_limits<qint64>::max());
        QCOMPARE(lenient::toInteger(QVariant(-1e19)), std::numeric_limits<qint64>::min());
    }

    void serialQueueKeepsOrderAndTimes() {
        SerialQueue q(QStringLiteral("test"));
        std::vector<int> order;
        std::mutex m;
        q.after(std::chrono::milliseconds(60), [&] { std::lock_guard l(m); order.push_back(3); });
        for (int i = 0; i < 2; ++i) q.async([&, i] { std::lock_guard l(m); order.push_back(i); });
        q.sync([&] { QVERIFY(q.isCurrent()); q.sync([&] { std::lock_guard l(m); order.push_back(2); }); });
        QVERIFY(QTest::qWaitFor([&] { std::lock_guard l(m); return order.size() >= 4; }, 10000));
        q.sync([] {});
        std::lock_guard l(m);
        QCOMPARE(order, (std::vector<int>{0, 1, 2, 3}));
    }

    void notificationsReachLiveObserversOnly() {
        auto& nc = NotificationCenter::defaultCenter();
        int hits = 0;
        QObject sender;
        {
            QObject ctx;
            nc.addObserver(QStringLiteral("N"), &ctx, [&](const Notification& n) {
                ++hits;
                QCOMPARE(n.userInfo.value(QStringLiteral("v")).toInt(), 7);
            });
            nc.addObserver(QStringLiteral("N"), &ctx, [&](const Notification&) { hits += 10; }, &sender);
            nc.post(QStringLiteral("N"), nullptr, {{QStringLiteral("v"), 7}});
            QCOMPARE(hits, 1);
            nc.post(QStringLiteral("N"), &sender, {{QStringLiteral("v"), 7}});
            QCOMPARE(hits, 12);
        }
        nc.post(QStringLiteral("N"), &sender, {{QStringLiteral("v"), 7}});
        QCOMPARE(hits, 12);
    }

    // One renderer, a heap sized for memory and no cache of compiled scripts
    // (each write to a page is a script of its own), CPU drawing for our pages and no
    // zygote without the sandbox, each unless the user chose.
    void webEngineSetup() {
        WebEngineSetup s = webEngineSetupFor("", {}, false);
        QCOMPARE(s.chromiumFlags, QByteArray("--process-per-site --js-flags=\"--optimize-for-size --expose-gc --no-compilation-cache\" --disable-gpu"));
        QVERIFY(s.softwareRendering);
        s = webEngineSetupFor("--lang=zh", {"--lookup"}, true);
        QCOMPARE(s.chromiumFlags, QByteArray("--lang=zh --process-per-site --js-flags=\"--optimize-for-size --expose-gc --no-compilation-cache\""));
        QVERIFY(!s.softwareRendering);
        for (const char* chosen : {"--single-process", "--renderer-process-limit=2", "--process-per-tab"}) {
            const QByteArray flags = QByteArray("--disable-gpu --js-flags=--jitless ") + chosen;
            QCOMPARE(webEngineSetupFor(flags, {}, false).chromiumFlags, flags);
            QCOMPARE(webEngineSetupFor("", {QString::fromLatin1(chosen), "--js-flags=--jitless"}, true).chromiumFlags,
                     QByteArray());
        }
        for (const char* gpu : {"--ignore-gpu-blocklist", "--use-gl=egl"}) {
            s = webEngineSetupFor("--js-flags=--jitless", {QString::fromLatin1(gpu)}, false);
            QCOMPARE(s.chromiumFlags, QByteArray("--js-flags=--jitless --process-per-site"));
            QVERIFY(!s.softwareRendering);
        }
        // Without the sandbox no zygote (two processes holding ~8 MB for nothing).
        QCOMPARE(webEngineSetupFor("--js-flags=x --process-per-tab", {}, true, true).chromiumFlags,
                 QByteArray("--js-flags=x --process-per-tab --no-zygote"));
        QCOMPARE(webEngineSetupFor("--js-flags=x --process-per-tab --no-sandbox", {}, true).chromiumFlags,
                 QByteArray("--js-flags=x --process-per-tab --no-sandbox --no-zygote"));
        QCOMPARE(webEngineSetupFor("--js-flags=x --process-per-tab", {"--zygote-cmd-prefix=y"}, true, true).chromiumFlags,
                 QByteArray("--js-flags=x --process-per-tab"));
    }
};

int main(int argc, char** argv) {
    // The other process of a test: prints the named preferences as this
    // user's Mirvok reads them (printedPreferences).
    if (argc > 1 && std::strcmp(argv[1], "--print-preferences") == 0) {
        QCoreApplication app(argc, argv);
        QByteArray out;
        for (int i = 2; i < argc; ++i) {
            const QVariant v = UserDefaults::standard().value(QString::fromUtf8(argv[i]));
            const QString shown =
                v.typeId() == QMetaType::QStringList ? u'[' + v.toStringList().join(u'|') + u']' : v.toString();
            out += shown.toUtf8() + '\n';
        }
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // The other process of preferencesAreSavedWhereModesAreRefused: two
    // saves, as a run makes them, with the usual umask; prints the file's
    // mode after the first (a later save may take over the mode it finds).
    if (argc > 1 && std::strcmp(argv[1], "--save-preferences") == 0) {
        QCoreApplication app(argc, argv);
        ::umask(022);
        auto& d = UserDefaults::standard();
        d.setValue(QStringLiteral("token"), QStringLiteral("s3cret"));
        d.setValue(QStringLiteral("count"), 7);
        d.sync();
        std::printf("%o\n", unsigned(fileMode(UserDefaults::standardPath())));
        std::fflush(stdout);
        d.setValue(QStringLiteral("count"), 8);
        d.sync();
        UserDefaults::resetStandard();
        return 0;
    }
    // A copy of twoCopiesSavingAtOnceLoseNothing: says it is ready, waits
    // for the go file, then saves its key (at quit, if a save is held).
    if (argc == 4 && std::strcmp(argv[1], "--save-at") == 0) {
        QCoreApplication app(argc, argv);
        auto& d = UserDefaults::standard();
        std::puts("ready");
        std::fflush(stdout);
        const QByteArray go = argv[2];
        for (int i = 0; i < 300000 && ::access(go.constData(), F_OK) != 0; ++i) ::usleep(100);
        d.setValue(QString::fromLocal8Bit(argv[3]), 1);
        d.sync();
        UserDefaults::resetStandard();
        return 0;
    }
    // A run as the user of OtherUserHome: what is read, whether a change is
    // saved, then (given a go file) a wait for it and a change more, how long
    // the quit took, and what the user is told.
    if (argc >= 2 && std::strcmp(argv[1], "--as-user") == 0) {
        QCoreApplication app(argc, argv);
        QByteArray out;
        auto& d = UserDefaults::standard();
        out += "token=" + d.stringValue(QStringLiteral("token")).toUtf8() + '\n';
        d.setValue(QStringLiteral("zoom"), 2);
        d.setValue(QStringLiteral("HideWindowCode"), 7);
        out += QByteArray("saved=") + (d.sync() ? "1" : "0") + '\n';
        if (argc == 3) {
            std::puts("waiting");
            std::fflush(stdout);
            for (int i = 0; i < 300000 && ::access(argv[2], F_OK) != 0; ++i) ::usleep(100);
            d.setValue(QStringLiteral("count"), 3);
        }
        usernotices::setPresenter([&out](const QString& text) { out += text.toUtf8() + '\n'; });
        QCoreApplication::processEvents();
        QElapsedTimer quit;
        quit.start();
        UserDefaults::resetStandard();
        out += "quit=" + QByteArray::number(quit.elapsed()) + '\n';
        QCoreApplication::processEvents();
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    QCoreApplication app(argc, argv);
    PlatformCoreTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_platform_core.moc"
