#pragma once

#include <QLockFile>
#include <QString>

// The lock between copies of Mirvok (and older versions, through QSettings)
// over one file: the QLockFile "<file>.lock". What QLockFile cannot do is
// added: a lock no live copy holds that QLockFile cannot take over (its file
// cannot be opened, another user's left by a run long gone; or the folder
// forbids removing it) is taken over here where the folder allows it, else
// it is reported at once instead of waited on; a lock path that is not a
// plain file (a folder, a fifo QLockFile would block on) is reported too.
class CopiesLock {
public:
    enum class Result { Had, Held, Failed };

    explicit CopiesLock(const QString& lockPath);

    // Had; Held: a live copy has it (waited for up to waitMs); Failed: it
    // cannot be had at all (errnum(), and stuck() when the lock file in the
    // way is the reason).
    Result take(int waitMs);
    int errnum() const { return errnum_; }
    bool stuck() const { return stuck_; }
    QString path() const { return path_; }
    // Why, in the user's words, naming the lock file when it is in the way.
    QString reason() const;

private:
    enum class Left { Live, Removed, Stuck };
    Left settleLeft();

    const QString path_;
    QLockFile lock_;
    int errnum_ = 0;
    bool stuck_ = false;
};
