#include "platform/CookieJar.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>

CookieJar::CookieJar(QObject* parent)
    : QNetworkCookieJar(parent),
      trouble_(QStringLiteral("cookies"),
               QStringLiteral("登录状态无法保存（%1）。本次登录不受影响，米沃词典会在下次更改时和退出时再次保存。"))
{
}

CookieJar& CookieJar::shared()
{
    static CookieJar* jar = new CookieJar();  // lives until exit, never reparented
    return *jar;
}

void CookieJar::setStorageFolder(const QString& folder)
{
    QMutexLocker lock(&mutex_);
    path_ = QDir(folder).filePath(QStringLiteral("cookies"));
    // What a save killed half-way left; a copy saving right now keeps its own.
    FileReplacer::removeLeftovers(path_);
    onDisk_.clear();
    const QList<QNetworkCookie> held = allCookies();
    loadLocked();
    for (const QNetworkCookie& c : held)
        QNetworkCookieJar::insertCookie(c);
    saveLocked();
}

QString CookieJar::storagePath() const
{
    QMutexLocker lock(&mutex_);
    return path_;
}

QList<QNetworkCookie> CookieJar::cookiesForUrl(const QUrl& url) const
{
    QMutexLocker lock(&mutex_);
    return QNetworkCookieJar::cookiesForUrl(url);
}

bool CookieJar::setCookiesFromUrl(const QList<QNetworkCookie>& cookies, const QUrl& url)
{
    QMutexLocker lock(&mutex_);
    const bool changed = QNetworkCookieJar::setCookiesFromUrl(cookies, url);
    if (changed)
        saveLocked();
    return changed;
}

bool CookieJar::insertCookie(const QNetworkCookie& cookie)
{
    QMutexLocker lock(&mutex_);
    const bool changed = QNetworkCookieJar::insertCookie(cookie);
    if (changed)
        saveLocked();
    return changed;
}

bool CookieJar::updateCookie(const QNetworkCookie& cookie)
{
    QMutexLocker lock(&mutex_);
    const bool changed = QNetworkCookieJar::updateCookie(cookie);
    if (changed)
        saveLocked();
    return changed;
}

bool CookieJar::deleteCookie(const QNetworkCookie& cookie)
{
    QMutexLocker lock(&mutex_);
    const bool changed = QNetworkCookieJar::deleteCookie(cookie);
    if (changed)
        saveLocked();
    return changed;
}

QList<QNetworkCookie> CookieJar::cookies() const
{
    QMutexLocker lock(&mutex_);
    return allCookies();
}

void CookieJar::clear()
{
    QMutexLocker lock(&mutex_);
    setAllCookies({});
    saveLocked();
}

QByteArray CookieJar::cookieHeaderForUrl(const QUrl& url) const
{
    QByteArray header;
    for (const QNetworkCookie& c : cookiesForUrl(url)) {
        if (!header.isEmpty())
            header += "; ";
        header += c.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    return header;
}

bool CookieJar::flush()
{
    QMutexLocker lock(&mutex_);
    return saved_ || saveLocked();
}

bool CookieJar::isSaved() const
{
    QMutexLocker lock(&mutex_);
    return saved_;
}

void CookieJar::loadLocked()
{
    QFile f(path_);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QNetworkCookie> kept;
    onDisk_ = f.readAll();
    for (const QByteArray& line : onDisk_.split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        for (const QNetworkCookie& c : QNetworkCookie::parseCookies(line)) {
            if (!c.isSessionCookie() && c.expirationDate() > now && !c.domain().isEmpty())
                kept.append(c);
        }
    }
    setAllCookies(kept);
}

bool CookieJar::saveLocked()
{
    if (path_.isEmpty())
        return true;
    QByteArray bytes;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QNetworkCookie& c : allCookies()) {
        if (c.isSessionCookie() || c.expirationDate() <= now)
            continue;
        bytes += c.toRawForm(QNetworkCookie::Full);
        bytes += '\n';
    }
    // A start that changes nothing writes nothing: on a full disk it has
    // nothing to lose and nothing to say.
    if (saved_ && bytes == onDisk_)
        return true;
    // Owner only from the first byte: the file holds the account's session.
    const FileReplacer::Outcome outcome = FileReplacer::replace(path_, bytes, FileReplacer::Access::Private);
    saved_ = outcome.ok();
    if (saved_)
        onDisk_ = bytes;
    trouble_.report(path_, outcome);
    return saved_;
}
