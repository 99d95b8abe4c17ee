#include "platform/PrivateFiles.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace privatefiles {

// Once per name: a preferences file on vfat is saved at every change.
void noteRefusedMode(const QString& path, const QString& why) {
    static QMutex mutex;
    static QSet<QString> told;
    {
        QMutexLocker lock(&mutex);
        if (told.size() > 256 || told.contains(path)) return;
        told.insert(path);
    }
    qWarning().noquote() << QStringLiteral("files: cannot make %1 private (%2); written without it").arg(path, why);
}

bool makeDir(const QString& path) {
    if (path.isEmpty()) return false;
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(absolute).isDir()) return true;
    if (!makeDir(QFileInfo(absolute).path())) return false;
    // mkdir's mode is narrowed by the umask, never widened: 0700 stays 0700
    // or less, and a chmod then makes it exactly that.
    const QByteArray native = QFile::encodeName(absolute);
    if (::mkdir(native.constData(), kDirMode) != 0) return errno == EEXIST && QFileInfo(absolute).isDir();
    // The folder is there either way; one the file system keeps at its own
    // mode must still take the files.
    if (::chmod(native.constData(), kDirMode) != 0) noteRefusedMode(absolute, QString::fromLocal8Bit(std::strerror(errno)));
    return true;
}

bool makeParentDir(const QString& filePath) { return makeDir(QFileInfo(filePath).absolutePath()); }

bool restrictFile(const QString& path) { return QFile::setPermissions(path, kFilePermissions); }

void narrowOpenFile(QFileDevice& file) {
    if (!file.setPermissions(kFilePermissions)) noteRefusedMode(file.fileName(), file.errorString());
}

QByteArray cutName(const QByteArray& name, qsizetype bytes) {
    qsizetype cut = qBound<qsizetype>(0, bytes, name.size());
    while (cut > 0 && cut < name.size() && (uchar(name[cut]) & 0xC0) == 0x80) --cut;
    return name.left(cut);
}

QString damagedAsideName(const QString& path, const QStringList& companionSuffixes) {
    const QString mark =
        QStringLiteral(".damaged-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    // Room for the mark, a "-99" and the longest companion.
    qsizetype extra = mark.size() + 3;
    for (const QString& suffix : companionSuffixes) extra = qMax(extra, mark.size() + 3 + QFile::encodeName(suffix).size());
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString base = path.left(slash + 1) +
                         QFile::decodeName(cutName(QFile::encodeName(path.mid(slash + 1)), 255 - extra)) + mark;
    auto taken = [&companionSuffixes](const QString& name) {
        if (QFileInfo::exists(name)) return true;
        for (const QString& suffix : companionSuffixes)
            if (QFileInfo::exists(name + suffix)) return true;
        return false;
    };
    QString name = base;
    for (int n = 2; taken(name); ++n) name = QStringLiteral("%1-%2").arg(base).arg(n);
    return name;
}

}  // namespace privatefiles
