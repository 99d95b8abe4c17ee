#pragma once

#include "platform/SaveTrouble.h"

#include <QMutex>
#include <QObject>
#include <QSet>
#include <QSettings>
#include <QVariant>
#include <QVariantMap>

#include <sys/types.h>
#include <ctime>

// The application's key/value preferences. Values written here survive a
// restart (INI file under $XDG_CONFIG_HOME/mirvok/mirvok.conf); registered
// defaults answer for keys that were never written and are not persisted.
// Writing a null QVariant removes the key. Only plain values are stored
// (plainini::storable). Every method is thread-safe.
// changed(key) is emitted on the writer's thread for writes of this process.
//
// A change is saved at the next turn of the main thread's event loop, or at
// sync(); the file is replaced whole through FileReplacer. A save that
// fails (a full disk) keeps every value in memory and is tried again at the
// next change, sync() and quit; the user is told once per spell of failures.
class UserDefaults : public QObject {
    Q_OBJECT
public:
    explicit UserDefaults(const QString& iniPath, QObject* parent = nullptr);
    ~UserDefaults() override;

    // The process-wide instance. Tests reopen it (as a new start would) with
    // resetStandard() after pointing XDG_CONFIG_HOME elsewhere.
    static UserDefaults& standard();
    static void resetStandard();
    static QString standardPath();

    QVariant value(const QString& key) const;
    bool contains(const QString& key) const;  // written, not merely registered
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    void registerDefaults(const QVariantMap& defaults);
    QStringList keys() const;

    // Lenient readers with the platform's rules: a string "YES"/"true"/"1"
    // is true, "12abc" is 12, anything missing or unreadable is 0/false/"".
    bool boolValue(const QString& key) const;
    qint64 integerValue(const QString& key) const;
    double doubleValue(const QString& key) const;
    QString stringValue(const QString& key) const;

    // Saves what changed, and takes in what another process saved meanwhile
    // (this process's changes win). True when what is held is on disk.
    bool sync();
    QString fileName() const;
    // Where an unreadable file found at start was moved
    // (<file>.damaged-<yyyymmdd-hhmmss>), or empty.
    QString movedAside() const;

Q_SIGNALS:
    void changed(const QString& key);

private:
    // What identifies one version of the file: another process's save
    // makes a new one.
    struct Stamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        bool operator==(const Stamp& other) const;
    };
    static Stamp stampOf(const QString& path);
    static QString escapeKey(const QString& key);
    static QString unescapeKey(const QString& key);
    void changedLocked(const QString& key);

    const QString path_;
    mutable QMutex mutex_;  // guards what follows up to io_
    QSettings::SettingsMap map_;
    QSet<QString> pending_;  // keys set or removed since the last save
    quint64 generation_ = 0;
    bool dirty_ = false;
    bool saveQueued_ = false;
    QVariantMap registered_;
    QString movedAside_;
    QMutex io_;  // one save at a time; guards seen_
    Stamp seen_;
    SaveTrouble trouble_;
};
