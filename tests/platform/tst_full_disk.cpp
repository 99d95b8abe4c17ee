// Files replaced on a full or failing disk: every write, fsync, close, link
// and rename of each store made to fail in turn (ENOSPC, then EIO). Qt's
// save file used to rename an empty file over the old one and report
// success. Also: a save killed half-way, and names at the file system's limit.
#include "platform/CRKUserDefaults.h"
#include "platform/CookieJar.h"
#include "platform/FileReplacer.h"
#include "platform/UserDefaults.h"
#include "platform/UserNotices.h"
#include "query/StartAppControl.h"
#include "support/FaultyDisk.h"
#include "support/OtherUserHome.h"
#include "support/TestEnv.h"
#include "support/Tmpfs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

namespace {

// One store as the sweep sees it: the file it replaces, how to put the old
// version in place, and the change that must land whole or not at all.
struct Store {
    QString file;
    std::function<void()> prepare;   // the old version on disk, the store opened
    std::function<bool()> change;    // armed: the change, and whether it was reported saved
    std::function<bool()> retry;     // unarmed: saved again once the disk is well
};

// The old bytes, or the new ones and success: nothing else, ever, and no
// temporary left behind. A change that failed is saved by the next try.
void sweepStore(const Store& store) {
    const QString folder = QFileInfo(store.file).absolutePath();
    const QString name = QFileInfo(store.file).fileName();
    store.prepare();
    const QByteArray before = faultydisk::contents(store.file);
    QVERIFY(store.change());
    const QByteArray after = faultydisk::contents(store.file);
    QVERIFY(after != before);
    int failedRounds = 0;
    const int rounds = faultydisk::sweep(
        folder, [&] {
            QFile::remove(store.file);
            store.prepare();
        }, store.change,
        [&](const faultydisk::Round& r) {
            const QByteArray now = faultydisk::contents(store.file);
            QCOMPARE(faultydisk::strays(folder, {name}), QStringList());
            // Every counted call comes before the rename: once one failed,
            // nothing may be reported saved.
            QCOMPARE(r.reported, !r.met);
            if (r.reported) {
                QCOMPARE(now, after);
                return;
            }
            ++failedRounds;
            QCOMPARE(now, before);
            QVERIFY(store.retry());
            QCOMPARE(faultydisk::contents(store.file), after);
        });
    QVERIFY(rounds > 4);
    QVERIFY(failedRounds > 2);
}

// "named": a file system without unnamed files; "nfs", "vfat": as they are.
void mimic(const QByteArray& fileSystem) {
    faultydisk::mimic(fileSystem == "named" ? "" : fileSystem.constData());
    if (fileSystem == "named") faultydisk::refuseUnnamed(true);
}

}  // namespace

class FullDiskTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { QVERIFY(faultydisk::available()); }

    // Named: a file system without unnamed files (vfat, some network mounts).
    void preferencesAreReplacedWholeOrNotAtAll_data() {
        QTest::addColumn<bool>("named");
        QTest::newRow("unnamed temporary") << false;
        QTest::newRow("named temporary") << true;
    }

    void preferencesAreReplacedWholeOrNotAtAll() {
        QFETCH(bool, named);
        faultydisk::refuseUnnamed(named);
        TestEnv env;
        const QString path = UserDefaults::standardPath();
        std::unique_ptr<UserDefaults> d;
        sweepStore({path,
                    [&] {
                        d.reset();
                        QDir().mkpath(QFileInfo(path).absolutePath());
                        QFile f(path);
                        QVERIFY(f.open(QIODevice::WriteOnly));
                        f.write("[General]\nMVServiceHost=127.0.0.1:8080\ntoken=old\n");
                        f.close();
                        d = std::make_unique<UserDefaults>(path);
                    },
                    [&] {
                        d->setValue(QStringLiteral("token"), QStringLiteral("新的🐉"));
                        d->setValue(QStringLiteral("zoom"), 1.5);
                        return d->sync();
                    },
                    [&] { return d->sync(); }});
        d.reset();
        faultydisk::refuseUnnamed(false);
    }

    // Killed while its save waited on slow media (in its fsync, or between
    // the link and the rename), a copy left its hidden temporary, every
    // preference and the session token in it, beside the file for good.
    // A start beside a live save leaves that save's temporary alone, and a
    // change made meanwhile waits for the held save and lands after it.
    // On NFS (no unnamed files, and flock only on a descriptor open for
    // writing) neither the writer's lock nor the start's test held, and every
    // such temporary stayed for good. Files of the user's and of other
    // programs that only look like a temporary stay.
    void aSaveKilledHalfWayLeavesNothingBehind_data() {
        QTest::addColumn<QByteArray>("call");
        QTest::addColumn<QByteArray>("fileSystem");  // "": unnamed temporaries
        QTest::newRow("fsync") << QByteArray("fsync") << QByteArray();
        QTest::newRow("rename") << QByteArray("rename") << QByteArray();
        QTest::newRow("fsync, named temporary") << QByteArray("fsync") << QByteArray("named");
        QTest::newRow("fsync, NFS") << QByteArray("fsync") << QByteArray("nfs");
    }

    void aSaveKilledHalfWayLeavesNothingBehind() {
        QFETCH(QByteArray, call);
        QFETCH(QByteArray, fileSystem);
        const bool named = !fileSystem.isEmpty();
        mimic(fileSystem);
        TestEnv env;
        const QString path = UserDefaults::standardPath();
        const QString folder = QFileInfo(path).absolutePath();
        const QByteArray old = "[General]\ntoken=old\n";
        QDir().mkpath(folder);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(old) == old.size());
        f.close();
        const QString hold = env.root() + QStringLiteral("/hold");
        const QString held = env.root() + QStringLiteral("/held");
        QFile(hold).open(QIODevice::WriteOnly);
        QProcess copy;
        copy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        copy.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--save-held"), QString::fromLatin1(call), QString::fromLatin1(fileSystem), held, hold});
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(held), 30000);
        // A backup of the user's, and a temporary of rsync's.
        const QStringList others = {QStringLiteral(".mirvok.conf.backup"), QStringLiteral(".mirvok.conf.2024ok")};
        for (const QString& other : others) QFile(folder + u'/' + other).open(QIODevice::WriteOnly);
        const QStringList ours = QStringList{QStringLiteral("mirvok.conf"), QStringLiteral("mirvok.conf.lock")} + others;
        const QStringList live = faultydisk::strays(folder, ours);
        QCOMPARE(live.size(), named || call == "rename" ? 1 : 0);
        {
            UserDefaults beside(path);
            QCOMPARE(faultydisk::strays(folder, ours), live);
            beside.setValue(QStringLiteral("zoom"), 2);
            QVERIFY(!beside.sync());
            QCoreApplication::processEvents();  // the change's own save meets the held one too
            copy.kill();
            QVERIFY(copy.waitForFinished(30000));
            QCOMPARE(faultydisk::contents(path), old);
            {
                UserDefaults start(path);
                QCOMPARE(faultydisk::strays(folder, ours), QStringList());
                for (const QString& other : others) QVERIFY(QFileInfo::exists(folder + u'/' + other));
            }
            // Tried again on its own; the dead copy's lock is taken over.
            QTRY_VERIFY_WITH_TIMEOUT(faultydisk::contents(path).contains("zoom=2"), 10000);
        }
        QVERIFY(faultydisk::contents(path).contains("token=old"));
        QCOMPARE(faultydisk::strays(folder, QStringList{QStringLiteral("mirvok.conf")} + others), QStringList());
        QFile::remove(hold);
        faultydisk::mimic("");
    }

    // 83 Chinese characters and "ab.csv": a name the file system takes, which
    // the temporary's name pushed past the limit ("File name too long"). vfat
    // and exFAT report a limit of 1530 bytes, and the name was not cut there.
    void anyNameTheFileSystemTakesIsWritten_data() {
        QTest::addColumn<QByteArray>("fileSystem");
        QTest::newRow("unnamed temporary") << QByteArray();
        QTest::newRow("named temporary") << QByteArray("named");
        QTest::newRow("vfat's reported limit") << QByteArray("vfat");
    }

    void anyNameTheFileSystemTakesIsWritten() {
        QFETCH(QByteArray, fileSystem);
        mimic(fileSystem);
        TestEnv env;
        const QString name = QString(83, u'词') + QStringLiteral("ab.csv");
        QCOMPARE(QFile::encodeName(name).size(), 255);
        const QString path = env.root() + u'/' + name;
        for (const QByteArray& bytes : {QByteArray("first"), QByteArray("second")}) {
            const FileReplacer::Outcome outcome = FileReplacer::replace(path, bytes, FileReplacer::Access::Shared);
            QVERIFY2(outcome.ok(), qPrintable(outcome.logText()));
            QCOMPARE(faultydisk::contents(path), bytes);
        }
        QCOMPARE(faultydisk::strays(env.root(), {name, QStringLiteral("config"), QStringLiteral("data"),
                                                 QStringLiteral("cache")}),
                 QStringList());
        faultydisk::mimic("");
    }

    // A key set on another thread while a save with nothing pending looked
    // at the file without the lock was written all the same, over what a
    // copy holding the lock saved meanwhile.
    void nothingIsWrittenWithoutTheLock() {
        TestEnv env;
        const QString path = UserDefaults::standardPath();
        const QString folder = QFileInfo(path).absolutePath();
        QDir().mkpath(folder);
        QVERIFY(FileReplacer::replace(path, "[General]\na=1\n").ok());
        UserDefaults d(path);
        const QByteArray theirs = "[General]\na=1\nb=2\n";
        QVERIFY(FileReplacer::replace(path, theirs).ok());  // another copy's save, not read yet
        QLockFile copy(path + QStringLiteral(".lock"));     // ... and it saves again right now
        QVERIFY(copy.tryLock(0));
        const QString hold = env.root() + QStringLiteral("/hold");
        const QString held = env.root() + QStringLiteral("/held");
        QFile(hold).open(QIODevice::WriteOnly);
        faultydisk::hold("open", folder, held, hold);
        std::thread worker([&] {
            for (int i = 0; i < 30000 && !QFileInfo::exists(held); ++i) QThread::usleep(1000);
            d.setValue(QStringLiteral("c"), 3);
            QFile::remove(hold);
        });
        const bool saved = d.sync();  // reads the other copy's save, the key comes in meanwhile
        worker.join();
        faultydisk::hold("", folder, held, hold);
        QVERIFY(!saved);
        QCOMPARE(faultydisk::contents(path), theirs);
        copy.unlock();
        QVERIFY(d.sync());
        QVERIFY(faultydisk::contents(path).contains("b=2\nc=3"));
    }

    // Two copies taking over one lock another user's run left: the second
    // had judged it when the first removed it and made its own (which can
    // take the old one's inode number), and the second then removed that
    // live lock as the one judged; both saved at once and a key was lost.
    // A take-over under way keeps other copies waiting until it is done.
    void aLeftLockIsTakenOverByOneCopyAtATime() {
        OtherUserHome home;
        QVERIFY(home.ready());
        home.writePreferences("[General]\ntoken=theirs\n", false);
        home.leaveLock(3600);
        const QString hold = home.file(QStringLiteral("hold"));
        const QString held = home.config() + QStringLiteral("/held");  // made by the user
        QFile(hold).open(QIODevice::WriteOnly);
        QProcess first;
        home.start(first, {QStringLiteral("--save-key"), QStringLiteral("first"), held, hold});
        // Held where it asks the kernel who holds the lock: mid take-over.
        for (int i = 0; i < 3000 && !QFileInfo::exists(held) && first.state() != QProcess::NotRunning; ++i)
            QTest::qWait(10);
        QByteArray out;
        if (!QFileInfo::exists(held)) {
            QVERIFY(!home.finish(first, out));
            QSKIP(qPrintable(home.whyNot()));
        }
        QVERIFY(home.run({QStringLiteral("--save-key"), QStringLiteral("second")}, out));
        QCOMPARE(out, QByteArray("saved=0\n"));
        QFile::remove(hold);
        out.clear();
        QVERIFY(home.finish(first, out));
        QCOMPARE(out, QByteArray("saved=1\n"));
        QVERIFY(faultydisk::contents(home.path()).contains("first=1"));
        QVERIFY(faultydisk::contents(home.path()).contains("token=theirs"));
    }

    void cookiesAreReplacedWholeOrNotAtAll() {
        TestEnv env;
        const QString folder = env.dataHome() + QStringLiteral("/com.mirvok.dict");
        QDir().mkpath(folder);
        QNetworkCookie old(QByteArrayLiteral("DICT_SESS"), QByteArrayLiteral("old"));
        old.setDomain(QStringLiteral(".mirvok.example"));
        old.setExpirationDate(QDateTime::currentDateTimeUtc().addDays(30));
        QNetworkCookie login = old;
        login.setName(QByteArrayLiteral("DICT_LOGIN"));
        login.setValue(QByteArrayLiteral("new"));
        std::unique_ptr<CookieJar> jar;
        sweepStore({folder + QStringLiteral("/cookies"),
                    [&] {
                        CookieJar first;
                        first.insertCookie(old);
                        first.setStorageFolder(folder);
                        jar = std::make_unique<CookieJar>();
                        jar->setStorageFolder(folder);
                    },
                    [&] {
                        jar->insertCookie(login);
                        return jar->isSaved();
                    },
                    [&] { return jar->flush(); }});
        // Kept in memory all along: the session still goes with requests.
        QCOMPARE(jar->cookies().size(), 2);
    }

    // A failed save of the kit's store lost the install id it had just
    // taken from the preferences: the next start counted a new install.
    void kitDefaultsAreReplacedWholeOrNotAtAll() {
        TestEnv env;
        const QString key = QStringLiteral("com.crashkit.install.uuid");
        auto& prefs = UserDefaults::standard();
        sweepStore({CRKUserDefaults::standardUserDefaults().filePath(),
                    [&] {
                        CRKUserDefaults::resetStandardUserDefaults();
                        auto& kit = CRKUserDefaults::standardUserDefaults();
                        kit.setObject(QStringLiteral("old"), QStringLiteral("other"));
                        QVERIFY(kit.synchronize());
                        CRKUserDefaults::resetStandardUserDefaults();
                        prefs.setValue(key, QStringLiteral("install-1"));
                        QVERIFY(prefs.sync());
                    },
                    [&] {
                        auto& kit = CRKUserDefaults::standardUserDefaults();
                        const bool got = kit.objectForKeyByMigratingFromNSUserDefaults(key).toString() ==
                                         QStringLiteral("install-1");
                        // The id leaves the preferences only once the kit's file holds it.
                        const bool stored = faultydisk::contents(kit.filePath()).contains("install-1");
                        if (!stored && !prefs.contains(key))
                            QTest::qFail("the install id is in neither store", __FILE__, __LINE__);
                        return got && stored && !prefs.contains(key);
                    },
                    [&] { return CRKUserDefaults::standardUserDefaults().synchronize(); }});
        CRKUserDefaults::resetStandardUserDefaults();
    }

    // The call said true and the preferences' box stayed ticked over an
    // empty entry.
    void startAtLoginIsWrittenWholeOrNotAtAll() {
        TestEnv env;
        const QString program = QCoreApplication::applicationFilePath();
        const QString entry = StartAppControl::autostartFile();
        QString why;
        sweepStore({entry,
                    [&] {
                        QDir().mkpath(QFileInfo(entry).absolutePath());
                        QFile f(entry);
                        QVERIFY(f.open(QIODevice::WriteOnly));
                        f.write("[Desktop Entry]\nType=Application\nExec=/opt/old/mirvok\n");
                    },
                    [&] {
                        why.clear();
                        const bool done = StartAppControl::setStartAtLogin(program, true, &why);
                        if (!done && why.isEmpty()) QTest::qFail("a failure without a reason", __FILE__, __LINE__);
                        return done && StartAppControl::willStartAtLogin(program);
                    },
                    [&] { return StartAppControl::setStartAtLogin(program, true); }});
    }

    // Told once per spell of failures, not once per save; told again after
    // a save went through.
    void aFailingSaveIsToldOncePerSpell() {
        TestEnv env;
        QStringList told;
        usernotices::setPresenter([&told](const QString& text) { told << text; });
        QCoreApplication::processEvents();
        told.clear();  // what the sweeps above had to say
        const QString path = UserDefaults::standardPath();
        UserDefaults d(path);
        const QString folder = QFileInfo(path).absolutePath();
        int n = 0;
        faultydisk::sweep(
            folder, [] {},
            [&] {
                d.setValue(QStringLiteral("n"), ++n);
                return d.sync();
            },
            [](const faultydisk::Round&) {});
        QTRY_COMPARE_GE(told.size(), 2);
        QCOMPARE(told.size(), 2);  // ENOSPC and EIO are one spell each, ended by the clean round
        QVERIFY(told[0].contains(QStringLiteral("磁盘已满")));
        QVERIFY(told[1].contains(QStringLiteral("磁盘读写出错")));
        usernotices::setPresenter({});
    }

    // A real file system filled to the last block: the preferences stay as
    // they were, the change waits in memory and is saved once room is made.
    void aFullFileSystemKeepsThePreferences() {
        TestEnv env;
        const QString mount = env.root() + QStringLiteral("/small");
        Tmpfs disk(mount, "size=64k");
        if (!disk.ok)
            QSKIP("no tmpfs can be mounted here (the test needs root)");
        const QString path = mount + QStringLiteral("/mirvok.conf");
        {
            UserDefaults first(path);
            first.setValue(QStringLiteral("MVServiceHost"), QStringLiteral("127.0.0.1:8080"));
            first.setValue(QStringLiteral("token"), QStringLiteral("s3cret"));
            QVERIFY(first.sync());
        }
        const QByteArray before = faultydisk::contents(path);
        QVERIFY(fillLeaving(mount + QStringLiteral("/filler")));
        UserDefaults d(path);
        d.setValue(QStringLiteral("zoom"), QString(3000, u'字'));
        QVERIFY(!d.sync());
        QVERIFY(!d.sync());
        QCOMPARE(faultydisk::contents(path), before);
        QCOMPARE(faultydisk::strays(mount, {QStringLiteral("mirvok.conf"), QStringLiteral("filler")}), QStringList());
        QVERIFY(QFile::remove(mount + QStringLiteral("/filler")));
        QVERIFY(d.sync());
        UserDefaults again(path);
        QCOMPARE(again.stringValue(QStringLiteral("token")), QStringLiteral("s3cret"));
        QCOMPARE(again.stringValue(QStringLiteral("zoom")).size(), 3000);
    }
};

int main(int argc, char** argv) {
    // The other copy of aSaveKilledHalfWayLeavesNothingBehind: saves a new
    // token with the given call held until it is killed.
    if (argc == 6 && std::strcmp(argv[1], "--save-held") == 0) {
        QCoreApplication app(argc, argv);
        mimic(QByteArray(argv[3]));
        const QString path = UserDefaults::standardPath();
        faultydisk::hold(argv[2], QFileInfo(path).absolutePath(), QString::fromLocal8Bit(argv[4]),
                         QString::fromLocal8Bit(argv[5]));
        UserDefaults d(path);
        d.setValue(QStringLiteral("token"), QStringLiteral("new"));
        return d.sync() ? 0 : 1;
    }
    // A copy of aLeftLockIsTakenOverByOneCopyAtATime: saves one key, held
    // (when asked) where it reads the kernel's list of locks; no save at quit.
    if ((argc == 3 || argc == 5) && std::strcmp(argv[1], "--save-key") == 0) {
        QCoreApplication app(argc, argv);
        if (argc == 5) faultydisk::hold("open", QStringLiteral("/proc/locks"), QString::fromLocal8Bit(argv[3]),
                                        QString::fromLocal8Bit(argv[4]));
        auto& d = UserDefaults::standard();
        d.setValue(QString::fromLocal8Bit(argv[2]), 1);
        std::printf("saved=%d\n", d.sync() ? 1 : 0);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    QCoreApplication app(argc, argv);
    FullDiskTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_full_disk.moc"
