#include "platform/FileReplacer.h"

#include "platform/PrivateFiles.h"

#include <QDebug>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The process's umask without changing it (umask(2) would, for every
// thread, for a moment): Linux reports it in /proc/self/status.
mode_t currentUmask() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (!line.startsWith("Umask:")) continue;
            bool ok = false;
            const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok) return mode_t(mask & 0777);
        }
    }
    return 022;
}

int closeChecked(int fd) {
    // Linux releases the descriptor even when close reports an error:
    // never retried, or another thread's new descriptor could be closed.
    return ::close(fd) == 0 ? 0 : errno;
}

void closeQuietly(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

constexpr int kSuffixLength = 6;  // the X's of mkostemp
// What marks a temporary as this writer's: the sweep removes nothing else,
// however hidden and however like a temporary another program's file looks.
constexpr char kMark[] = ".mirvok-";
constexpr qsizetype kMarkLength = sizeof kMark - 1;
// No file system takes a longer name, whatever it reports: vfat and exFAT
// report six bytes a character (1530) for their 255 characters.
constexpr long kLongestName = 255;

// The temporaries of a file named `name` are ".<name>.mirvok-XXXXXX". Where
// that would pass the longest name the folder takes, <name> is cut, at a
// whole character, so that any name the file system takes can be written.
QByteArray temporaryPrefix(const QByteArray& folder, const QByteArray& name) {
    long nameMax = ::pathconf(folder.constData(), _PC_NAME_MAX);
    if (nameMax <= 0 || nameMax > kLongestName) nameMax = kLongestName;
    return '.' + privatefiles::cutName(name, qsizetype(nameMax) - 1 - kMarkLength - kSuffixLength) + kMark;
}

QByteArray randomSuffix() {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray out(kSuffixLength, 'X');
    for (char& c : out) c = kAlphabet[QRandomGenerator::global()->bounded(int(sizeof kAlphabet - 1))];
    return out;
}

bool sameInode(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool sameFile(int fd, const char* path) {
    struct stat a {}, b {};
    return ::fstat(fd, &a) == 0 && ::lstat(path, &b) == 0 && sameInode(a, b);
}

// A path's folder and last name, split as the kernel reads them.
struct SplitPath {
    QByteArray folder;
    QByteArray name;
};
SplitPath splitPath(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return {slash > 0 ? path.left(slash) : QByteArray("/"), path.mid(slash + 1)};
}

// Takes the lock that marks a temporary as live, on `fd` (open for
// reading) or, where flock is emulated by a byte-range lock that a
// read-only descriptor cannot hold (NFS: EBADF), on a descriptor of the
// same file opened for writing, which then replaces `fd`. 0, or the errno:
// EWOULDBLOCK when a live writer holds it.
int lockLive(int& fd, int dirFd, const char* name, int openFlags) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
    if (errno != EBADF) return errno;
    const int writable = ::openat(dirFd, name, O_WRONLY | O_CLOEXEC | openFlags);
    if (writable < 0) return EBADF;
    struct stat a {}, b {};
    if (::fstat(fd, &a) != 0 || ::fstat(writable, &b) != 0 || !sameInode(a, b)) {
        ::close(writable);
        return EBADF;
    }
    ::close(fd);
    fd = writable;
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
}

QByteArray procPath(int fd) { return "/proc/self/fd/" + QByteArray::number(fd); }

}  // namespace

QString FileReplacer::Outcome::logText() const {
    if (ok()) return QStringLiteral("saved");
    return QStringLiteral("%1: %2").arg(step, QString::fromLocal8Bit(std::strerror(errnum)));
}

QString FileReplacer::Outcome::reason() const { return describe(errnum); }

QString FileReplacer::describe(int errnum) {
    switch (errnum) {
    case 0: return QString();
    case ENOSPC:
    case EDQUOT: return QStringLiteral("磁盘已满");
    case EIO: return QStringLiteral("磁盘读写出错");
    case EROFS: return QStringLiteral("磁盘是只读的");
    case EACCES:
    case EPERM: return QStringLiteral("没有写入权限");
    case ENOENT:
    case ENOTDIR: return QStringLiteral("文件夹不存在");
    case EILSEQ: return QStringLiteral("路径含有无法识别的字符");
    default: return QString::fromLocal8Bit(std::strerror(errnum));
    }
}

QString FileReplacer::resolvedTarget(const QString& path, int* errnum) {
    if (errnum) *errnum = 0;
    // A name the links lead to that is not UTF-8 has no QString that says
    // it: refused (EILSEQ), rather than written somewhere else.
    const auto named = [errnum](const QByteArray& native) {
        const QString name = QFile::decodeName(native);
        if (errnum && QFile::encodeName(name) != native) *errnum = EILSEQ;
        return name;
    };
    QByteArray current = QFile::encodeName(path);
    if (!current.startsWith('/')) {
        char cwd[PATH_MAX];
        if (::getcwd(cwd, sizeof cwd)) current = QByteArray(cwd) + '/' + current;
    }
    // The kernel follows at most 40 links in a path; a loop fails (ELOOP)
    // and its links stay, rather than be replaced by a file.
    for (int hop = 0; hop <= 40; ++hop) {
        const auto [folder, name] = splitPath(current);
        // The folder as the kernel reaches it: each link in it followed and
        // ".." taken from where the link led, never cleaned away as text. A
        // folder that cannot be reached is left for the create to refuse.
        char real[PATH_MAX];
        if (name.isEmpty() || name == "." || name == ".." || !::realpath(folder.constData(), real))
            return named(current);
        const QByteArray physical = QByteArray(real) == "/" ? QByteArray() : QByteArray(real);
        current = physical + '/' + name;
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(current.constData(), buffer, sizeof buffer);
        if (n < 0 || n >= ssize_t(sizeof buffer)) return named(current);
        const QByteArray link(buffer, qsizetype(n));
        // A relative link is read from the folder the link is in.
        current = link.startsWith('/') ? link : physical + '/' + link;
    }
    if (errnum) *errnum = ELOOP;
    return QFile::decodeName(current);
}

FileReplacer::FileReplacer(const QString& target, Access access, QObject* parent)
    : QIODevice(parent), target_(resolvedTarget(target, &resolveError_)), access_(access) {
    SplitPath split = splitPath(QFile::encodeName(target_));
    folder_ = std::move(split.folder);
    name_ = std::move(split.name);
}

FileReplacer::~FileReplacer() { discard(); }

void FileReplacer::setTemporaryPath(const QString& path) { givenTemporary_ = path; }

bool FileReplacer::openUnnamed() {
    fd_ = ::open(folder_.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, privatefiles::kFileMode);
    if (fd_ < 0) return false;
    // Linked later through this descriptor; without /proc there is no way
    // to, and the named road is taken instead.
    const QByteArray self = procPath(fd_);
    keeper_ = ::open(self.constData(), O_RDONLY | O_CLOEXEC);
    if (keeper_ < 0) {
        closeQuietly(fd_);
        errno = EOPNOTSUPP;
        return false;
    }
    lockLive(keeper_, AT_FDCWD, self.constData(), 0);
    unnamed_ = true;
    return true;
}

bool FileReplacer::openNamed(const QByteArray& pattern) {
    // A cleaner may meet the name between its creation and the lock, and
    // remove it: then the name is no longer ours and a new one is made.
    for (int attempt = 0; attempt < 8; ++attempt) {
        QByteArray name = pattern;
        fd_ = pattern.endsWith("XXXXXX")
                  ? ::mkostemp(name.data(), O_CLOEXEC)
                  : ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, privatefiles::kFileMode);
        if (fd_ < 0) return false;
        keeper_ = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        // A file system without locks cannot say who holds it; the writer
        // goes on without.
        const bool held = keeper_ < 0 || lockLive(keeper_, AT_FDCWD, name.constData(), O_NOFOLLOW) != EWOULDBLOCK;
        if (held && sameFile(fd_, name.constData())) {
            temporary_ = QFile::decodeName(name);
            return true;
        }
        if (sameFile(fd_, name.constData())) ::unlink(name.constData());
        closeQuietly(keeper_);
        closeQuietly(fd_);
        if (!pattern.endsWith("XXXXXX")) break;
    }
    errno = EEXIST;
    return false;
}

bool FileReplacer::open(OpenMode mode) {
    if (isOpen() || (mode & ReadOnly) || !(mode & WriteOnly) || (mode & (Append | Text))) return false;
    outcome_ = {};
    unnamed_ = false;
    if (resolveError_) {
        fail("create", resolveError_);
        return false;
    }
    bool made = false;
    if (!givenTemporary_.isEmpty()) {
        made = openNamed(QFile::encodeName(givenTemporary_));
    } else {
        made = openUnnamed();
        // Only a file system without unnamed files is written the old way;
        // a full disk or a refused folder fails here as it would there.
        if (!made && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL))
            made = openNamed(folder_ + '/' + temporaryPrefix(folder_, name_) + "XXXXXX");
    }
    if (!made) {
        fail("create", errno);
        return false;
    }
    if (access_ == Access::Private) {
        // Owner only before a byte is in it. Where the file system refuses
        // modes (vfat, exFAT, some network mounts) it is written all the
        // same: the mount decides who reads it there, and losing the user's
        // data would be worse.
        if (::fchmod(fd_, privatefiles::kFileMode) != 0)
            privatefiles::noteRefusedMode(target_, QString::fromLocal8Bit(std::strerror(errno)));
    } else {
        struct stat old {};
        const mode_t mode = ::stat(QFile::encodeName(target_).constData(), &old) == 0 ? (old.st_mode & 07777)
                                                                                       : (0666 & ~currentUmask());
        ::fchmod(fd_, mode);
    }
    QIODevice::open(WriteOnly | Unbuffered);
    return true;
}

qint64 FileReplacer::readData(char*, qint64) { return -1; }

qint64 FileReplacer::writeData(const char* data, qint64 size) {
    if (fd_ < 0 || !outcome_.ok()) return -1;
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(fd_, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of nothing would loop for ever; the disk is as full
            // as if it had said so.
            fail("write", n < 0 ? errno : ENOSPC);
            return -1;
        }
        done += n;
    }
    return done;
}

void FileReplacer::fail(const char* step, int errnum) {
    if (!outcome_.ok()) return;  // the first failure is the reason
    outcome_.errnum = errnum ? errnum : EIO;
    outcome_.step = QString::fromLatin1(step);
    setErrorString(outcome_.logText());
}

bool FileReplacer::linkUnnamed() {
    const QByteArray stem = folder_ + '/' + temporaryPrefix(folder_, name_);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QByteArray name = stem + randomSuffix();
        if (::linkat(AT_FDCWD, procPath(keeper_).constData(), AT_FDCWD, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
            temporary_ = QFile::decodeName(name);
            return true;
        }
        if (errno != EEXIST) {
            fail("link", errno);
            return false;
        }
    }
    fail("link", EEXIST);
    return false;
}

bool FileReplacer::commit() {
    if (fd_ < 0) {
        if (outcome_.ok()) fail("create", EBADF);
        return false;
    }
    if (outcome_.ok()) {
        int err = 0;
        while (::fsync(fd_) != 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (err) fail("fsync", err);
    }
    // The keeper holds the file (and its lock) past this close, so the
    // close of the descriptor written through is still the one checked.
    const int closed = closeChecked(fd_);
    fd_ = -1;
    if (closed) fail("close", closed);
    QIODevice::close();
    if (outcome_.ok() && unnamed_) linkUnnamed();
    if (outcome_.ok() &&
        ::rename(QFile::encodeName(temporary_).constData(), QFile::encodeName(target_).constData()) != 0)
        fail("rename", errno);
    if (!outcome_.ok()) {
        dropTemporary();
        return false;
    }
    temporary_.clear();
    closeQuietly(keeper_);
    // The rename itself is made durable by the folder's sync. Should that
    // fail the new file is still the file: it is whole and in place, so
    // the save is not reported failed.
    const int dir = ::open(folder_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void FileReplacer::discard() {
    closeQuietly(fd_);
    if (isOpen()) QIODevice::close();
    dropTemporary();
}

void FileReplacer::close() { discard(); }

void FileReplacer::dropTemporary() {
    // Removed while still locked, so no cleaner takes it for a dead one's.
    if (!temporary_.isEmpty()) ::unlink(QFile::encodeName(temporary_).constData());
    temporary_.clear();
    closeQuietly(keeper_);
}

FileReplacer::Outcome FileReplacer::replace(const QString& path, const QByteArray& bytes, Access access) {
    FileReplacer file(path, access);
    if (file.open(WriteOnly)) {
        if (!bytes.isEmpty()) file.write(bytes);
        file.commit();
    }
    return file.outcome();
}

int FileReplacer::removeLeftovers(const QString& path) {
    int unresolved = 0;
    const QByteArray target = QFile::encodeName(resolvedTarget(path, &unresolved));
    if (unresolved) return 0;
    const SplitPath split = splitPath(target);
    const QByteArray prefix = temporaryPrefix(split.folder, split.name);
    DIR* dir = ::opendir(split.folder.constData());
    if (!dir) return 0;
    const int dirFd = ::dirfd(dir);
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        // Only a name this writer gives: the mark, then six letters or digits.
        const QByteArray name(entry->d_name);
        if (name.size() != prefix.size() + kSuffixLength || !name.startsWith(prefix)) continue;
        const bool suffixOk = std::all_of(name.cend() - kSuffixLength, name.cend(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        });
        if (!suffixOk) continue;
        // Opened without following a link or waiting on a pipe: only a
        // plain file of ours, of this name, can be a temporary of ours.
        int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat held {}, named {};
        // A writer that lives holds the lock; one that died released it.
        // Where locks cannot be taken at all, nothing is known dead.
        const bool dead = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == ::geteuid() &&
                          lockLive(fd, dirFd, name.constData(), O_NOFOLLOW | O_NONBLOCK) == 0 &&
                          ::fstatat(dirFd, name.constData(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                          sameInode(named, held);
        if (dead && ::unlinkat(dirFd, name.constData(), 0) == 0) ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    if (removed)
        qInfo().noquote() << QStringLiteral("files: removed %1 temporary file(s) of %2 left by a save that did not end")
                                 .arg(removed)
                                 .arg(QFile::decodeName(target));
    return removed;
}
