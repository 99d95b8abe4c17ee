#include "platform/CopiesLock.h"

#include "platform/FileReplacer.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A copy holds its lock file within this of making it: younger, a lock
// without a holder may be one being taken right now.
constexpr qint64 kMadeJustNowMs = 2000;
// QLockFile's own age past which a lock whose owner cannot be told is stale.
constexpr qint64 kStaleMs = 30000;
// How often a lock held by another copy is looked at again.
constexpr qint64 kPollMs = 20;

// How far the file's time is from now, either way (a clock set back or a
// time in the future counts as old, as QLockFile counts it).
qint64 ageMs(const struct stat& st) {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return qAbs((qint64(now.tv_sec) - qint64(st.st_mtim.tv_sec)) * 1000 +
                (qint64(now.tv_nsec) - qint64(st.st_mtim.tv_nsec)) / 1000000);
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether a process of this machine holds a lock on a file with this inode
// number (/proc/locks; the device is left out, as file systems such as
// btrfs report it there otherwise than stat does). Unknown counts as held.
bool lockedOnThisMachine(ino_t inode) {
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly)) return true;
    const QByteArray suffix = ':' + QByteArray::number(quint64(inode));
    for (const QByteArray& line : locks.readAll().split('\n'))
        for (const QByteArray& field : line.split(' '))
            if (field.endsWith(suffix) && field.count(':') == 2) return true;
    return false;
}

// Moves `from` to a fresh name beginning with `stem`, never over a file.
int moveAside(const QByteArray& from, const QByteArray& stem, QByteArray& to) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        to = stem + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
        if (errno == EINVAL) return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
        if (errno != EEXIST) return errno;
    }
    return EEXIST;
}

}  // namespace

CopiesLock::CopiesLock(const QString& lockPath) : path_(lockPath), lock_(lockPath) {}

CopiesLock::Result CopiesLock::take(int waitMs) {
    errnum_ = 0;
    stuck_ = false;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        // QLockFile opens what is there to read its owner, and a fifo
        // would hold it for good.
        struct stat there {};
        if (::lstat(QFile::encodeName(path_).constData(), &there) == 0 && !S_ISREG(there.st_mode)) {
            errnum_ = EINVAL;
            stuck_ = true;
            return Result::Failed;
        }
        errno = 0;
        if (lock_.tryLock(0)) return Result::Had;
        if (lock_.error() != QLockFile::LockFailedError) {
            // No lock can be made at all (a full disk, a folder not ours):
            // a save would fail the same way.
            errnum_ = errno ? errno : EIO;
            return Result::Failed;
        }
        const Left left = settleLeft();
        if (left == Left::Stuck) {
            stuck_ = true;
            return Result::Failed;
        }
        if (left == Left::Removed) continue;
        // Held, or being judged by another copy: looked at again shortly,
        // so a take-over under way is not waited out as a live copy.
        const qint64 rest = waitMs - waited.elapsed();
        if (rest <= 0) return Result::Held;
        QThread::msleep(ulong(qMin<qint64>(rest, kPollMs)));
    }
}

QString CopiesLock::reason() const {
    if (!stuck_) return FileReplacer::describe(errnum_);
    const QString why = errnum_ == EINVAL ? QStringLiteral("不是普通文件") : FileReplacer::describe(errnum_);
    return QStringLiteral("锁文件“%1”%2").arg(QDir::toNativeSeparators(path_), why);
}

// Taken over only what no live copy holds, and only the very file judged:
// copies taking over at once take turns (a lock on the folder), a file that
// cannot be opened is pinned (O_PATH) so that no new file takes its inode
// number meanwhile, and it is moved aside under a fresh name and removed
// only if it is still that file, else given back.
CopiesLock::Left CopiesLock::settleLeft() {
    const QByteArray lock = QFile::encodeName(path_);
    const QByteArray folder = lock.left(qMax<qsizetype>(1, lock.lastIndexOf('/')));
    const int turn = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool ourTurn = turn >= 0 && ::flock(turn, LOCK_EX | LOCK_NB) == 0;
    if (!ourTurn && turn >= 0 && errno == EWOULDBLOCK) {
        ::close(turn);
        return Left::Live;
    }
    Left result = Left::Live;
    struct stat seen {}, held {};
    // Open for writing, it is judged as QLockFile judges it (nobody holds
    // its flock, and this descriptor holds it now), with or without turns.
    // Another user's is judged as QLockFile would had it been able to open
    // it, and only in turn: nothing but the turn keeps two copies from
    // judging it at once.
    int fd = ::open(lock.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const bool opened = fd >= 0;
    const int openErrno = errno;
    if (!opened && (openErrno == EACCES || openErrno == EPERM)) fd = ::open(lock.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno != ENOENT) {
            errnum_ = errno;
            result = Left::Stuck;
        }
    } else if (::fstat(fd, &seen) == 0 && ::lstat(lock.constData(), &held) == 0 && sameFile(seen, held) &&
               ageMs(seen) >= kMadeJustNowMs &&
               (opened ? ::flock(fd, LOCK_EX | LOCK_NB) == 0
                       : ageMs(seen) >= kStaleMs && !lockedOnThisMachine(seen.st_ino))) {
        QByteArray aside;
        struct stat moved {};
        if (!opened && !ourTurn) {
            // Left by a run long gone, but where copies cannot take turns
            // (the folder cannot be locked) it is not safe to remove.
            errnum_ = openErrno;
            result = Left::Stuck;
        } else if (const int err = moveAside(lock, folder + "/.mirvok-lock-left-", aside)) {
            errnum_ = err;
            result = err == ENOENT ? Left::Live : Left::Stuck;
        } else if (::lstat(aside.constData(), &moved) == 0 && sameFile(moved, seen)) {
            ::unlink(aside.constData());
            result = Left::Removed;
        } else if (::renameat2(AT_FDCWD, aside.constData(), AT_FDCWD, lock.constData(), RENAME_NOREPLACE) != 0) {
            // A copy's new lock, made since it was judged, given back; where
            // even that fails it is said, for whoever finds the file.
            qWarning().noquote() << QStringLiteral("preferences: a lock taken for one left behind could not be "
                                                   "given back to %1 (%2); it is at %3")
                                        .arg(path_, QString::fromLocal8Bit(std::strerror(errno)),
                                             QFile::decodeName(aside));
        }
    }
    if (fd >= 0) ::close(fd);
    if (turn >= 0) ::close(turn);
    return result;
}
