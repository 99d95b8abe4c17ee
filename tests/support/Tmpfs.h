#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sys/mount.h>
#include <sys/statvfs.h>

// A small file system of the test's own over `where` (root only: `ok` says
// whether it could be mounted), taken away when the test ends.
struct Tmpfs {
    QString path;
    bool ok = false;
    Tmpfs(const QString& where, const char* options) : path(where)
    {
        QDir().mkpath(where);
        ok = ::mount("tmpfs", QFile::encodeName(where).constData(), "tmpfs", 0, options) == 0;
    }
    bool remount(unsigned long flags, const char* options)
    {
        return ::mount("tmpfs", QFile::encodeName(path).constData(), "tmpfs", MS_REMOUNT | flags, options) == 0;
    }
    ~Tmpfs()
    {
        if (ok)
            ::umount2(QFile::encodeName(path).constData(), MNT_DETACH);
    }
};

// Fills the file system that holds `file` (a new file) until at most `room`
// bytes are left; true when it got there.
inline bool fillLeaving(const QString& file, qint64 room = 0)
{
    QFile filler(file);
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray native = QFile::encodeName(QFileInfo(file).absolutePath());
    auto left = [&] {
        struct statvfs st {};
        return ::statvfs(native.constData(), &st) == 0 ? qint64(st.f_bavail) * qint64(st.f_frsize) : -1;
    };
    const QByteArray block(4096, 'f');
    while (left() > room)
        if (filler.write(block) != block.size())
            break;
    const qint64 now = left();
    return now >= 0 && now <= room;
}
