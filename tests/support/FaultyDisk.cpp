#include "support/FaultyDisk.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <cerrno>
#include <dlfcn.h>

namespace faultydisk {
namespace {

using ArmFn = void (*)(const char*, int, int);
using DisarmFn = int (*)(int*);

ArmFn armFn() { return reinterpret_cast<ArmFn>(dlsym(RTLD_DEFAULT, "faultydisk_arm")); }
DisarmFn disarmFn() { return reinterpret_cast<DisarmFn>(dlsym(RTLD_DEFAULT, "faultydisk_disarm")); }

}  // namespace

bool available() { return armFn() && disarmFn(); }

void refuseUnnamed(bool refuse) {
    using Fn = void (*)(int);
    if (auto fn = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, "faultydisk_refuse_unnamed"))) fn(refuse ? 1 : 0);
    else QTest::qFail("the faulty-disk preload is not loaded", __FILE__, __LINE__);
}

void mimic(const char* fileSystem) {
    using Fn = void (*)(const char*);
    if (auto fn = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, "faultydisk_mimic"))) fn(fileSystem);
    else QTest::qFail("the faulty-disk preload is not loaded", __FILE__, __LINE__);
}

void hold(const char* call, const QString& folder, const QString& marker, const QString& holdFile) {
    using Fn = void (*)(const char*, const char*, const char*, const char*);
    const auto fn = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, "faultydisk_hold"));
    if (fn)
        fn(call, QFile::encodeName(QDir(folder).absolutePath()).constData(), QFile::encodeName(marker).constData(),
           QFile::encodeName(holdFile).constData());
}

int sweep(const QString& folder, const std::function<void()>& prepare, const std::function<bool()>& attempt,
          const std::function<void(const Round&)>& check) {
    const ArmFn arm = armFn();
    const DisarmFn disarm = disarmFn();
    if (!arm || !disarm) {
        QTest::qFail("the faulty-disk preload is not loaded", __FILE__, __LINE__);
        return 0;
    }
    const QByteArray native = QFile::encodeName(QDir(folder).absolutePath());
    int rounds = 0;
    for (int errnum : {ENOSPC, EIO}) {
        // A bound far above any writer's count of calls: a sweep that
        // reaches it means a writer retried without end.
        for (int nth = 1; nth <= 500; ++nth) {
            prepare();
            if (QTest::currentTestFailed()) return rounds;
            Round round;
            round.errnum = errnum;
            round.nth = nth;
            arm(native.constData(), nth, errnum);
            round.reported = attempt();
            round.met = disarm(nullptr) != 0;
            ++rounds;
            check(round);
            if (QTest::currentTestFailed()) {
                qWarning("faulty disk: failed with call %d failing (%s)", nth, errnum == ENOSPC ? "ENOSPC" : "EIO");
                return rounds;
            }
            if (!round.met) break;
            if (nth == 500) QTest::qFail("a fault was still met after 500 calls", __FILE__, __LINE__);
        }
    }
    return rounds;
}

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QStringList strays(const QString& folder, const QStringList& expected) {
    QStringList found = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : expected) found.removeAll(name);
    return found;
}

}  // namespace faultydisk
