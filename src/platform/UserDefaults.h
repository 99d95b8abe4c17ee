#pragma once

#include "platform/SaveTrouble.h"

#include <QMutex>
#include <QObject>
#include <QHash>
#include <QSettings>
#include <QTimer>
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
//
// Another copy of Mirvok (a second login of the same user) may save the same
// file: a save reads, merges and writes under the lock between processes
// that QSettings takes ("<file>.lock", a QLockFile, beside the file the
// links lead to), so neither copy, nor an older version, loses the other's
// keys; nothing is written without it. A save never waits long for that
// lock: one not had soon leaves the changes pending and is tried again a
// little later on its own, and at quit. A lock no live copy holds that
// QLockFile cannot take over (another user's) is taken over here where the
// folder allows it; else the save fails at once and is told.
//
// A file that exists but cannot be read at start (another owner's, a read
// error) is left as it is, neither moved aside nor written over, not even
// once it can be read later in the run: the values live in memory until the
// next start and the user is told once.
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
    // The same, at quit: there is no later try, so it waits longer for
    // another copy's save to end.
    bool syncAtQuit();
    QString fileName() const;
    // Where a file found at start that is not a preferences file was moved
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
    enum class Read { Missing, Ok, CannotRead, Damaged };
    static Stamp stampFrom(const struct stat& st);
    static Stamp stampOf(const QString& path);
    static Read readFile(const QString& path, QSettings::SettingsMap& map, Stamp& stamp, int& errnum);
    static QString escapeKey(const QString& key);
    static QString unescapeKey(const QString& key);
    void changedLocked(const QString& key);
    bool save(int lockWaitMs);
    void retryLater();
    void tellUnreadable(int errnum);
    // Moves a damaged file aside (under the lock between copies) if it is
    // still the one read, and tells the user where it went. 0, or why not
    // (EAGAIN: it is not the file read).
    int keepDamaged(const QString& target, const Stamp& read, bool atStart);

    const QString path_;
    mutable QMutex mutex_;  // guards what follows up to io_
    QSettings::SettingsMap map_;
    // Keys set or removed and not saved since, each with the generation of
    // its last change: a save clears only what it wrote.
    QHash<QString, quint64> pending_;
    quint64 generation_ = 0;
    bool saveQueued_ = false;
    QVariantMap registered_;
    QString movedAside_;
    QMutex io_;  // one save at a time; guards what follows
    Stamp seen_;
    bool unreadable_ = false;  // the file is there and cannot be read: never written over
    bool inMemoryOnly_ = false;  // ... and could not be read at start: not written this run
    bool toldUnreadable_ = false;
    bool toldWaiting_ = false;
    SaveTrouble trouble_;
    QTimer* retry_;
};
