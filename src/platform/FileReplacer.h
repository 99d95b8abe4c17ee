#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

// The one way Mirvok replaces a whole file. The new content goes to a
// temporary file beside the target; every write, the fsync and the close are
// checked, and only then is the temporary renamed over the target (and the
// folder synced). On any failure the temporary is removed and the old file
// stays exactly as it was: a full disk or an I/O error never leaves an empty
// or half-written file where the user's data was, and the caller hears why.
//
// The temporary has no name until it is whole (O_TMPFILE): a crash while it
// is written leaves nothing beside the target. It is linked under a hidden
// name only for the rename; where the file system has no unnamed files it
// is named from the start. The name carries this writer's mark
// (".<name>.mirvok-XXXXXX") and is held by a lock for as long as this
// writer lives, so removeLeftovers() removes only a dead writer's temporary
// of ours, never another program's file. The name never makes the file name
// longer than the file system takes, whatever the target's length.
//
// A link is followed to the file it names, made or not yet made (a dotfile
// kept elsewhere), as the kernel follows it: the link stays a link.
//
// Qt's QSaveFile is not used for this: Qt 6.4 keeps a small write in its
// buffer, reports it written, and on commit ignores the failed flush and
// renames an empty file over the old one.
//
// Unbuffered: each write reaches the kernel at once, so its failure is the
// failure of that write. Not thread-safe; one writer per file at a time.
class FileReplacer : public QIODevice {
    Q_OBJECT
public:
    // Private: 0600 from the temporary's creation (what the application
    // keeps for itself). Shared: the mode of the file it replaces, or the
    // umask's for a new one (a file the user exports for other programs).
    enum class Access { Private, Shared };

    // How an attempt ended: errnum is 0 on success, else the errno of the
    // step that failed ("create", "write", "fsync", "close", "rename").
    struct Outcome {
        int errnum = 0;
        QString step;
        bool ok() const { return errnum == 0; }
        explicit operator bool() const { return ok(); }
        // "write: No space left on device", for the log.
        QString logText() const;
        // Why, in the user's words ("磁盘已满"), for a notice.
        QString reason() const;
    };

    explicit FileReplacer(const QString& target, Access access = Access::Private, QObject* parent = nullptr);
    // Discards what was not committed.
    ~FileReplacer() override;

    // Where the temporary goes instead of a fresh hidden name beside the
    // target: it must be in the target's folder and must not exist. For
    // writers whose half-done files others recognise by name; it is named
    // from its creation and locked (flock) while this writer has it.
    void setTemporaryPath(const QString& path);

    // Creates the temporary. mode must be WriteOnly (Unbuffered is implied).
    bool open(OpenMode mode) override;
    // Without a commit, the same as discard().
    void close() override;
    // fsync, close, rename over the target, sync the folder. False (and the
    // temporary gone, the target untouched) when any step or any earlier
    // write failed. The device is closed afterwards either way.
    bool commit();
    // Drops the temporary; the target stays as it was.
    void discard();

    const Outcome& outcome() const { return outcome_; }
    // The file replaced: the path given, or the file its link names.
    QString target() const { return target_; }

    // The whole of `bytes` as the new content of `path`, in one call.
    static Outcome replace(const QString& path, const QByteArray& bytes, Access access = Access::Private);
    // The user's words for an errno (see Outcome::reason).
    static QString describe(int errnum);

    // Removes the temporaries of `path` that a writer which died left (a
    // crash between the link and the rename, or anywhere on a file system
    // without unnamed files). Only the names this writer gives, and only
    // those no live writer holds. For a store to call as it opens; returns
    // how many were removed.
    static int removeLeftovers(const QString& path);
    // `path` with every link followed as the kernel follows it, to a file
    // that need not exist yet: a relative link is read from the real folder
    // the link is in, and ".." is never cleaned away as text. A loop sets
    // *errnum to ELOOP; a folder that cannot be reached is left in the path
    // for the create to refuse.
    static QString resolvedTarget(const QString& path, int* errnum = nullptr);

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    void fail(const char* step, int errnum);
    void dropTemporary();
    bool openUnnamed();
    bool openNamed(const QByteArray& pattern);
    bool linkUnnamed();

    int resolveError_ = 0;
    QString target_;
    QByteArray folder_;  // the target's real folder and name, as the kernel takes them
    QByteArray name_;
    QString temporary_;  // a name in the folder, once the temporary has one
    QString givenTemporary_;
    Access access_;
    int fd_ = -1;
    // A second descriptor of the temporary (read-only, or open for writing
    // where flock is emulated, as on NFS): it holds the lock
    // that marks the temporary as live until the rename or removal, and is
    // what an unnamed one is linked through once fd_ was closed.
    int keeper_ = -1;
    bool unnamed_ = false;
    Outcome outcome_;
};
