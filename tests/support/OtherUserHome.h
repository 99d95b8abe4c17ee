#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

// A configuration folder for a run of this program as another user: nobody,
// where the test runs as root; else the test's own user, file modes then
// standing in for another owner.
class OtherUserHome {
public:
    OtherUserHome() : shared_(QDir::tempPath() + QStringLiteral("/mirvok-other-XXXXXX")) {
        QDir().mkpath(folder());
        if (!asRoot()) return;
        QFile::setPermissions(shared_.path(), QFile::permissions(shared_.path()) | QFileDevice::ExeOther);
        for (const QString& f : {config(), folder()}) ::chown(QFile::encodeName(f).constData(), user(), user());
    }
    bool ready() const { return shared_.isValid(); }
    static bool asRoot() { return ::geteuid() == 0; }
    static uid_t user() { return 65534; }
    QString config() const { return shared_.path() + QStringLiteral("/config"); }
    QString folder() const { return config() + QStringLiteral("/mirvok"); }
    QString path() const { return folder() + QStringLiteral("/mirvok.conf"); }
    QString go() const { return shared_.path() + QStringLiteral("/go"); }
    QString whyNot() const { return why_; }

    // The user's own preferences, or ones the user cannot read (root's 0600,
    // or mode 0 where the test is not root).
    void writePreferences(const QByteArray& bytes, bool unreadable) {
        QFile f(path());
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
        f.close();
        if (asRoot() && !unreadable) QCOMPARE(::chown(QFile::encodeName(path()).constData(), user(), user()), 0);
        QCOMPARE(::chmod(QFile::encodeName(path()).constData(), unreadable && !asRoot() ? 0 : 0600), 0);
    }

    // A file in the test's own folder, above the user's configuration.
    QString file(const QString& name) const { return shared_.path() + u'/' + name; }

    // The preferences' lock file as another user's run left it: root's
    // 0600 (mode 0 where the test is not root), dated `age` seconds ago.
    void leaveLock(qint64 age) {
        const QString lock = path() + QStringLiteral(".lock");
        QFile f(lock);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("4194304\nmirvok\nelsewhere\n") > 0);
        f.close();
        QCOMPARE(::chmod(QFile::encodeName(lock).constData(), asRoot() ? 0600 : 0), 0);
        const timespec then[2] = {{::time(nullptr) - age, 0}, {::time(nullptr) - age, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(lock).constData(), then, 0), 0);
    }

    // Starts this program with `args` as the user.
    void start(QProcess& copy, const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config());
        copy.setProcessEnvironment(env);
        if (asRoot())
            copy.setChildProcessModifier([] {
                if (::setgroups(0, nullptr) != 0 || ::setgid(user()) != 0 || ::setuid(user()) != 0) ::_exit(126);
            });
        copy.start(QCoreApplication::applicationFilePath(), args);
    }

    // Waits for it; what it printed goes to `out`. False where it could not
    // run as the user.
    bool finish(QProcess& copy, QByteArray& out) {
        if (!copy.waitForFinished(30000) || copy.exitCode() == 126 || copy.exitCode() == 127) {
            why_ = QStringLiteral("the test cannot run as another user here (its program must be reachable by nobody)");
            return false;
        }
        out += copy.readAllStandardOutput();
        if (copy.exitCode() != 0) out += "exit code " + QByteArray::number(copy.exitCode());
        return true;
    }

    // Runs it, `meanwhile` once it says it waits for the go file, which is
    // then made. What it printed after that goes to `out`.
    bool run(const QStringList& args, QByteArray& out, const std::function<void()>& meanwhile = {}) {
        QProcess copy;
        start(copy, args);
        if (meanwhile) {
            QByteArray said;
            while (!said.contains("waiting\n") && copy.waitForReadyRead(30000)) said += copy.readAllStandardOutput();
            if (said.contains("waiting\n")) {
                meanwhile();
                QFile(go()).open(QIODevice::WriteOnly);
            }
        }
        out.clear();
        return finish(copy, out);
    }

private:
    QTemporaryDir shared_;
    QString why_;
};
