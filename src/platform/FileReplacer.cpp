#include "platform/FileReplacer.h"

#include "platform/PrivateFiles.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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
    default: return QString::fromLocal8Bit(std::strerror(errnum));
    }
}

FileReplacer::FileReplacer(const QString& target, Access access, QObject* parent)
    : QIODevice(parent), access_(access) {
    // A link (a dotfile kept elsewhere) keeps pointing where it did: the
    // file it names is the one replaced.
    const QFileInfo info(target);
    target_ = info.isSymLink() && info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
}

FileReplacer::~FileReplacer() { discard(); }

void FileReplacer::setTemporaryPath(const QString& path) { givenTemporary_ = path; }

bool FileReplacer::open(OpenMode mode) {
    if (isOpen() || (mode & ReadOnly) || !(mode & WriteOnly) || (mode & (Append | Text))) return false;
    outcome_ = {};
    const QFileInfo info(target_);
    if (!givenTemporary_.isEmpty()) {
        fd_ = ::open(QFile::encodeName(givenTemporary_).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                     privatefiles::kFileMode);
        if (fd_ >= 0) temporary_ = givenTemporary_;
    } else {
        QByteArray pattern = QFile::encodeName(info.absolutePath() + QStringLiteral("/.") + info.fileName()) + ".XXXXXX";
        fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd_ >= 0) temporary_ = QFile::decodeName(pattern);
    }
    if (fd_ < 0) {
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
    const int closed = closeChecked(fd_);
    fd_ = -1;
    if (closed) fail("close", closed);
    QIODevice::close();
    if (outcome_.ok() &&
        ::rename(QFile::encodeName(temporary_).constData(), QFile::encodeName(target_).constData()) != 0)
        fail("rename", errno);
    if (!outcome_.ok()) {
        dropTemporary();
        return false;
    }
    temporary_.clear();
    // The rename itself is made durable by the folder's sync. Should that
    // fail the new file is still the file: it is whole and in place, so
    // the save is not reported failed.
    const int dir = ::open(QFile::encodeName(QFileInfo(target_).absolutePath()).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

void FileReplacer::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (isOpen()) QIODevice::close();
    dropTemporary();
}

void FileReplacer::close() { discard(); }

void FileReplacer::dropTemporary() {
    if (!temporary_.isEmpty()) ::unlink(QFile::encodeName(temporary_).constData());
    temporary_.clear();
}

FileReplacer::Outcome FileReplacer::replace(const QString& path, const QByteArray& bytes, Access access) {
    FileReplacer file(path, access);
    if (file.open(WriteOnly)) {
        if (!bytes.isEmpty()) file.write(bytes);
        file.commit();
    }
    return file.outcome();
}
