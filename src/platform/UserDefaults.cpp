#include "platform/UserDefaults.h"

#include "platform/Lenient.h"
#include "platform/PlainIniFormat.h"
#include "platform/PrivateFiles.h"
#include "platform/UserNotices.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QMutexLocker>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {
QMutex g_standardMutex;
UserDefaults* g_standard = nullptr;
}  // namespace

namespace {

enum class Read { Missing, Ok, Unreadable };

Read readFile(const QString& path, QSettings::SettingsMap& map) {
    QFile file(path);
    if (!file.exists()) return Read::Missing;
    if (!file.open(QIODevice::ReadOnly)) return Read::Unreadable;
    return plainini::read(file, map) ? Read::Ok : Read::Unreadable;
}

}  // namespace

UserDefaults::UserDefaults(const QString& iniPath, QObject* parent)
    : QObject(parent),
      path_(QFileInfo(iniPath).absoluteFilePath()),
      trouble_(QStringLiteral("preferences"),
               QStringLiteral("偏好设置无法保存（%1）。更改仍然有效，米沃词典会在下次更改时和退出时再次保存。")) {
    privatefiles::makeParentDir(path_);
    // The file holds the account's session token and cookie copies: owner
    // only. Every write makes it so (FileReplacer); one left wider by an
    // older version is narrowed now.
    if (QFileInfo(path_).isFile() && QFile::permissions(path_) != privatefiles::kFilePermissions)
        privatefiles::restrictFile(path_);
    if (readFile(path_, map_) == Read::Unreadable) {
        // A damaged file must not stop every start, nor be overwritten: it is
        // kept beside the new one for whoever wants to look at it.
        map_.clear();
        const QString aside = privatefiles::damagedAsideName(path_);
        const bool moved = !QFileInfo::exists(aside) && QFile::rename(path_, aside);
        if (moved) {
            movedAside_ = aside;
            usernotices::post(QStringLiteral("偏好设置文件已损坏，无法读取。原文件已保存为“%1”，设置已恢复为默认值。")
                                  .arg(QDir::toNativeSeparators(aside)));
        }
        qWarning().noquote() << QStringLiteral("preferences: %1 is not a preferences file; %2, starting with defaults")
                                    .arg(path_, moved ? QStringLiteral("moved aside to ") + aside
                                                      : QStringLiteral("could not move it aside"));
        if (!moved) QFile::remove(path_);
    }
    seen_ = stampOf(path_);
    // Saves are queued to the main thread's loop, whichever thread asked first.
    if (auto* app = QCoreApplication::instance(); app && !parent && thread() != app->thread())
        moveToThread(app->thread());
}

UserDefaults::~UserDefaults() { sync(); }

bool UserDefaults::Stamp::operator==(const Stamp& o) const {
    return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
           modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
}

UserDefaults::Stamp UserDefaults::stampOf(const QString& path) {
    Stamp stamp;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = st.st_mtim;
    return stamp;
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
    pending_.insert(key);
    ++generation_;
    dirty_ = true;
    if (saveQueued_) return;
    saveQueued_ = true;
    QMetaObject::invokeMethod(this, [this] { sync(); }, Qt::QueuedConnection);
}

bool UserDefaults::sync() {
    QMutexLocker io(&io_);
    // Another process's save since ours is taken in first, as QSettings
    // did, so neither loses the other's keys.
    const Stamp onDisk = stampOf(path_);
    QSettings::SettingsMap theirs;
    const bool reread = onDisk.exists && !(onDisk == seen_) && readFile(path_, theirs) == Read::Ok;
    if (reread) seen_ = onDisk;
    QSettings::SettingsMap snapshot;
    quint64 generation = 0;
    {
        QMutexLocker lock(&mutex_);
        saveQueued_ = false;
        if (reread) {
            for (const QString& k : std::as_const(pending_)) {
                const auto mine = map_.constFind(k);
                if (mine != map_.cend()) theirs.insert(k, *mine);
                else theirs.remove(k);
            }
            map_ = std::move(theirs);
        }
        if (!dirty_) return true;
        snapshot = map_;
        generation = generation_;
    }
    FileReplacer file(path_, FileReplacer::Access::Private);
    if (file.open(QIODevice::WriteOnly) && plainini::write(file, snapshot)) file.commit();
    else file.discard();
    const FileReplacer::Outcome outcome = file.outcome();
    if (outcome.ok()) {
        seen_ = stampOf(path_);
        QMutexLocker lock(&mutex_);
        if (generation_ == generation) {
            dirty_ = false;
            pending_.clear();
        }
    }
    trouble_.report(path_, outcome);
    return outcome.ok();
}

QString UserDefaults::movedAside() const {
    QMutexLocker lock(&mutex_);
    return movedAside_;
}

QString UserDefaults::fileName() const { return path_; }
