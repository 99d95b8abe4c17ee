#pragma once

#include "platform/FileReplacer.h"

#include <QMutex>
#include <QString>

// How a store that saves again and again (preferences, cookies) tells of a
// save it could not make: once per spell of failures, in the log and in a
// notice the user sees, never once per save. A save that succeeds ends the
// spell, so the next failure is told again. Thread-safe.
class SaveTrouble {
public:
    // `what` names the store in the log ("preferences"); `notice` is what
    // the user reads, with %1 for the reason ("磁盘已满").
    SaveTrouble(QString what, QString notice);

    // True when this outcome began a spell (it was told). `reason`, when
    // given, is what the user reads instead of the outcome's own.
    bool report(const QString& path, const FileReplacer::Outcome& outcome, const QString& reason = QString());
    bool failing() const;

private:
    const QString what_;
    const QString notice_;
    mutable QMutex mutex_;
    bool failing_ = false;
};
