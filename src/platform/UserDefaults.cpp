#include "platform/UserDefaults.h"

#include "platform/CopiesLock.h"
#include "platform/Lenient.h"
#include "platform/PlainIniFormat.h"
#include "platform/PrivateFiles.h"
#include "platform/UserNotices.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QMutex g_standardMutex;
UserDefaults* g_standard = nullptr;
}  // namespace

namespace {

// How long a save waits for another copy's save to end: the main thread
// saves, and a copy on slow media may hold the lock for seconds. Not had by
// then, the changes stay pending and are tried again after kRetryMs.
constexpr int kLockWaitMs = 100;
constexpr int kRetryMs = 1000;
// At quit there is no later try.
constexpr int kQuitLockWaitMs = 5000;
QString readReason(int errnum) {
    if (errnum == EACCES || errnum == EPERM) return QStringLiteral("没有读取权限");
    return errnum == EINVAL ? QStringLiteral("不是普通文件") : FileReplacer::describe(errnum);
}

// The most a preferences file holds: past it, a file is not one (a link to
// a device, a hostile file) and is not read into memory.
constexpr qint64 kMostBytes = 16 * 1024 * 1024;

}  // namespace

UserDefaults::UserDefaults(const QString& iniPath, QObject* parent)
    : QObject(parent),
      path_(QFileInfo(iniPath).absoluteFilePath()),
      trouble_(QStringLiteral("preferences"),
               QStringLiteral("偏好设置无法保存（%1）。更改仍然有效，米沃词典会在下次更改时和退出时再次保存。")),
      retry_(new QTimer(this)) {
    retry_->setSingleShot(true);
    retry_->setInterval(kRetryMs);
    connect(retry_, &QTimer::timeout, this, [this] { sync(); });
    privatefiles::makeParentDir(path_);
    // What a save killed half-way left; a copy saving right now keeps its own.
    FileReplacer::removeLeftovers(path_);
    // The file holds the account's session token and cookie copies: owner
    // only. Every write makes it so (FileReplacer); one left wider by an
    // older version is narrowed now.
    if (QFileInfo(path_).isFile() && QFile::permissions(path_) != privatefiles::kFilePermissions)
        privatefiles::restrictFile(path_);
    int errnum = 0;
    const Read read = readFile(path_, map_, seen_, errnum);
    if (read == Read::CannotRead) {
        // Not damaged, only out of reach: moved aside or written over, it
        // would be lost to whoever can read it.
        inMemoryOnly_ = true;
        tellUnreadable(errnum);
    } else if (read == Read::Damaged) {
        // A damaged file must not stop every start, nor be overwritten: it is
        // kept beside the new one for whoever wants to look at it, in its own
        // folder where a link leads to it, and the link stays. Moved under
        // the lock, so that a copy's save in between is not what is moved;
        // not had now, it is moved before the first save writes.
        map_.clear();
        const QString target = FileReplacer::resolvedTarget(path_);
        CopiesLock lock(target + QStringLiteral(".lock"));
        if (lock.take(kLockWaitMs) != CopiesLock::Result::Had || keepDamaged(target, seen_, true) != 0)
            qWarning().noquote() << QStringLiteral("preferences: %1 is not a preferences file; starting with "
                                                   "defaults, it is kept until it can be moved aside")
                                        .arg(target);
        // Read again by the first save, which moves it aside or writes nothing.
        seen_ = {};
    }
    // Saves are queued to the main thread's loop, whichever thread asked first.
    if (auto* app = QCoreApplication::instance(); app && !parent && thread() != app->thread())
        moveToThread(app->thread());
}

UserDefaults::~UserDefaults() { syncAtQuit(); }

int UserDefaults::keepDamaged(const QString& target, const Stamp& read, bool atStart) {
    if (!(stampOf(target) == read)) return EAGAIN;  // replaced since it was read
    const QString aside = privatefiles::damagedAsideName(target);
    if (QFileInfo::exists(aside) ||
        ::rename(QFile::encodeName(target).constData(), QFile::encodeName(aside).constData()) != 0) {
        const int errnum = QFileInfo::exists(aside) ? EEXIST : errno;
        qWarning().noquote() << QStringLiteral("preferences: %1 is not a preferences file and cannot be moved aside "
                                               "(%2); it is not written over")
                                    .arg(target, QString::fromLocal8Bit(std::strerror(errnum)));
        return errnum;
    }
    {
        QMutexLocker lock(&mutex_);
        movedAside_ = aside;
    }
    qWarning().noquote() << QStringLiteral("preferences: %1 is not a preferences file; moved aside to %2").arg(target, aside);
    usernotices::post((atStart ? QStringLiteral("偏好设置文件已损坏，无法读取。原文件已保存为“%1”，设置已恢复为默认值。")
                               : QStringLiteral("偏好设置文件已损坏，无法读取。原文件已保存为“%1”，当前设置已重新保存。"))
                          .arg(QDir::toNativeSeparators(aside)));
    return 0;
}

UserDefaults::Read UserDefaults::readFile(const QString& path, QSettings::SettingsMap& map, Stamp& stamp,
                                          int& errnum) {
    stamp = {};
    errnum = 0;
    // Not waiting on a fifo; only a plain file is read, and only so much.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return Read::Missing;
        errnum = errno;
        return Read::CannotRead;
    }
    // Stamped from the very file read: a save of another process in between
    // is a new file, seen at the next look.
    struct stat st {};
    QByteArray bytes;
    if (::fstat(fd, &st) != 0) errnum = errno;
    else if (!S_ISREG(st.st_mode)) errnum = EINVAL;
    bool tooLong = false;
    while (!errnum && !(tooLong = bytes.size() > kMostBytes)) {
        char chunk[65536];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) errnum = errno;
        if (n <= 0) break;
        bytes.append(chunk, qsizetype(n));
    }
    ::close(fd);
    if (errnum) return Read::CannotRead;
    stamp = stampFrom(st);
    if (tooLong) return Read::Damaged;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return plainini::read(buffer, map) ? Read::Ok : Read::Damaged;
}

void UserDefaults::tellUnreadable(int errnum) {
    if (toldUnreadable_) return;
    toldUnreadable_ = true;
    qWarning().noquote() << QStringLiteral("preferences: cannot read %1 (%2); running on defaults in memory, the file is "
                                           "left as it is")
                                .arg(path_, QString::fromLocal8Bit(std::strerror(errnum)));
    usernotices::post(QStringLiteral("无法读取偏好设置文件“%1”（%2）。米沃词典本次使用默认设置运行，"
                                     "更改只在本次运行中有效，该文件保持原样，下次启动时再读取。")
                          .arg(QDir::toNativeSeparators(path_), readReason(errnum)));
}

bool UserDefaults::Stamp::operator==(const Stamp& o) const {
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
}

UserDefaults::Stamp UserDefaults::stampFrom(const struct stat& st) {
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

UserDefaults::Stamp UserDefaults::stampOf(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? stampFrom(st) : Stamp{};
}

QString UserDefaults::standardPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/mirvok/mirvok.conf");
}

UserDefaults& UserDefaults::standard() {
    QMutexLocker lock(&g_standardMutex);
    if (!g_standard) g_standard = new UserDefaults(standardPath());
    return *g_standard;
}

void UserDefaults::resetStandard() {
    QMutexLocker lock(&g_standardMutex);
    delete g_standard;
    g_standard = nullptr;
}

// QSettings reads "/" as a group separator and "\" as an escape; the keys we
// store are flat, so both are written as %-escapes (and "%" itself).
QString UserDefaults::escapeKey(const QString& key) {
    QString out;
    out.reserve(key.size());
    for (QChar c : key) {
        if (c == u'%') out += QStringLiteral("%25");
        else if (c == u'/') out += QStringLiteral("%2F");
        else if (c == u'\\') out += QStringLiteral("%5C");
        else out += c;
    }
    return out;
}

QString UserDefaults::unescapeKey(const QString& key) {
    QString out = key;
    out.replace(QStringLiteral("%2F"), QStringLiteral("/"));
    out.replace(QStringLiteral("%5C"), QStringLiteral("\\"));
    out.replace(QStringLiteral("%25"), QStringLiteral("%"));
    return out;
}

// A line kept unread (plainini::KeptLine) is, to every reader, no value.
QVariant UserDefaults::value(const QString& key) const {
    QMutexLocker lock(&mutex_);
    const QVariant stored = map_.value(escapeKey(key));
    if (stored.isValid() && !plainini::isKept(stored)) return stored;
    return registered_.value(key);
}

bool UserDefaults::contains(const QString& key) const {
    QMutexLocker lock(&mutex_);
    const QVariant stored = map_.value(escapeKey(key));
    return stored.isValid() && !plainini::isKept(stored);
}

void UserDefaults::setValue(const QString& key, const QVariant& given) {
    if (!given.isValid() || given.isNull()) {
        remove(key);
        return;
    }
    // Kept as it will read back after a restart.
    const QVariant value = plainini::storable(given);
    if (!value.isValid()) {
        qWarning().noquote() << QStringLiteral("preferences: a value of type %1 cannot be stored (%2)")
                                    .arg(QString::fromLatin1(given.typeName()), key);
        return;
    }
    {
        // Setting what is stored leaves the file alone: a start that changes
        // nothing must not rewrite it (with a large file that took seconds).
        QMutexLocker lock(&mutex_);
        const QString k = escapeKey(key);
        const auto stored = map_.constFind(k);
        if (stored == map_.cend() || !plainini::sameOnDisk(*stored, value)) {
            map_.insert(k, value);
            changedLocked(k);
        }
    }
    Q_EMIT changed(key);
}

void UserDefaults::remove(const QString& key) {
    {
        QMutexLocker lock(&mutex_);
        const QString k = escapeKey(key);
        if (map_.remove(k)) changedLocked(k);
    }
    Q_EMIT changed(key);
}

void UserDefaults::registerDefaults(const QVariantMap& defaults) {
    QMutexLocker lock(&mutex_);
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) registered_.insert(it.key(), it.value());
}

QStringList UserDefaults::keys() const {
    QMutexLocker lock(&mutex_);
    QStringList out;
    for (auto it = map_.cbegin(); it != map_.cend(); ++it)
        if (!plainini::isKept(it.value())) out << unescapeKey(it.key());
    return out;
}

bool UserDefaults::boolValue(const QString& key) const { return lenient::toBool(value(key)); }
qint64 UserDefaults::integerValue(const QString& key) const { return lenient::toInteger(value(key)); }
double UserDefaults::doubleValue(const QString& key) const { return lenient::toDouble(value(key)); }
QString UserDefaults::stringValue(const QString& key) const {
    const QVariant v = value(key);
    return v.typeId() == QMetaType::QString || v.typeId() == QMetaType::QByteArray ? lenient::toString(v) : QString();
}

void UserDefaults::changedLocked(const QString& key) {
    pending_.insert(key, ++generation_);
    if (saveQueued_) return;
    saveQueued_ = true;
    QMetaObject::invokeMethod(this, [this] { sync(); }, Qt::QueuedConnection);
}

void UserDefaults::retryLater() {
    QMetaObject::invokeMethod(
        this, [this] { if (!retry_->isActive()) retry_->start(); }, Qt::QueuedConnection);
}

bool UserDefaults::sync() { return save(kLockWaitMs); }

bool UserDefaults::syncAtQuit() { return save(kQuitLockWaitMs); }

bool UserDefaults::save(int lockWaitMs) {
    QMutexLocker io(&io_);
    bool changes = false;
    {
        QMutexLocker lock(&mutex_);
        saveQueued_ = false;
        changes = !pending_.isEmpty();
    }
    // Where the file could not be read at start, this run's values stand on
    // defaults in place of the file's: never put over it, not even once it
    // can be read (the user was told at start).
    if (inMemoryOnly_) return !changes;
    // Read, locked and written where the kernel's road through the links
    // ends, so every road to the file shares one lock.
    int unresolved = 0;
    const QString target = FileReplacer::resolvedTarget(path_, &unresolved);
    if (unresolved) {
        if (changes) trouble_.report(path_, FileReplacer::Outcome{unresolved, QStringLiteral("create")});
        return !changes;
    }
    const QString lockPath = target + QStringLiteral(".lock");
    // Read, merged and written under the lock other copies (and QSettings)
    // take, or two copies saving at once each write over the other's key.
    // Nothing is written without it: a change that comes in after a look
    // without the lock is read and merged again under it.
    std::optional<CopiesLock> between;
    QSettings::SettingsMap snapshot;
    quint64 generation = 0;
    for (;;) {
        if (changes && !between) {
            between.emplace(lockPath);
            switch (between->take(lockWaitMs)) {
            case CopiesLock::Result::Had: break;
            case CopiesLock::Result::Held:
                if (lockWaitMs >= kQuitLockWaitMs)
                    qWarning().noquote() << QStringLiteral("preferences: another copy of Mirvok held %1 through the "
                                                           "quit; this run's last changes are not saved")
                                                .arg(lockPath);
                else if (!toldWaiting_)
                    qInfo().noquote() << QStringLiteral("preferences: another copy of Mirvok is saving %1; the changes "
                                                        "wait and are saved once it is done")
                                             .arg(target);
                toldWaiting_ = true;
                retryLater();
                return false;
            case CopiesLock::Result::Failed:
                // Tried again at the next change and at quit, neither waiting on it.
                trouble_.report(lockPath, FileReplacer::Outcome{between->errnum(), QStringLiteral("lock")},
                                between->reason());
                return false;
            }
            toldWaiting_ = false;
        }
        // Another process's save since ours is taken in first, so neither
        // loses the other's keys.
        const Stamp onDisk = stampOf(target);
        QSettings::SettingsMap theirs;
        bool reread = false;
        if (onDisk.exists && (unreadable_ || !(onDisk == seen_))) {
            Stamp stamp;
            int errnum = 0;
            switch (readFile(target, theirs, stamp, errnum)) {
            case Read::Ok:
                reread = true;
                seen_ = stamp;
                unreadable_ = false;
                break;
            case Read::CannotRead:
                unreadable_ = true;
                tellUnreadable(errnum);
                return !changes;
            case Read::Damaged:
                // Kept, not written over; only under the lock, so that what
                // is moved is what was read.
                if (!between) break;
                if (const int kept = keepDamaged(target, stamp, false)) {
                    // Not written over a file that is neither read nor kept.
                    if (kept == EAGAIN) retryLater();
                    else trouble_.report(target, FileReplacer::Outcome{kept, QStringLiteral("keep")});
                    return false;
                }
                break;
            case Read::Missing: break;
            }
        }
        QMutexLocker lock(&mutex_);
        if (reread) {
            for (auto it = pending_.cbegin(); it != pending_.cend(); ++it) {
                const auto mine = map_.constFind(it.key());
                if (mine != map_.cend()) theirs.insert(it.key(), *mine);
                else theirs.remove(it.key());
            }
            map_ = std::move(theirs);
        }
        if (pending_.isEmpty()) return true;
        changes = true;
        if (!between) continue;
        snapshot = map_;
        generation = generation_;
        break;
    }
    FileReplacer file(target, FileReplacer::Access::Private);
    if (file.open(QIODevice::WriteOnly) && plainini::write(file, snapshot)) file.commit();
    else file.discard();
    const FileReplacer::Outcome outcome = file.outcome();
    if (outcome.ok()) {
        // Still under the lock: the file is the one just written.
        seen_ = stampOf(target);
        QMutexLocker lock(&mutex_);
        // What changed after the snapshot is still to be saved.
        for (auto it = pending_.begin(); it != pending_.end();)
            it = it.value() <= generation ? pending_.erase(it) : std::next(it);
    }
    trouble_.report(path_, outcome);
    return outcome.ok();
}

QString UserDefaults::movedAside() const {
    QMutexLocker lock(&mutex_);
    return movedAside_;
}

QString UserDefaults::fileName() const { return path_; }
