#include "platform/SaveTrouble.h"

#include "platform/UserNotices.h"

#include <QDebug>

SaveTrouble::SaveTrouble(QString what, QString notice) : what_(std::move(what)), notice_(std::move(notice)) {}

bool SaveTrouble::report(const QString& path, const FileReplacer::Outcome& outcome, const QString& reason) {
    {
        QMutexLocker lock(&mutex_);
        const bool was = failing_;
        failing_ = !outcome.ok();
        if (outcome.ok()) {
            if (was) qInfo().noquote() << QStringLiteral("%1: %2 saved again").arg(what_, path);
            return false;
        }
        if (was) return false;
    }
    qWarning().noquote() << QStringLiteral("%1: cannot save %2 (%3); kept in memory, saved again at the next change")
                                .arg(what_, path, outcome.logText());
    usernotices::post(notice_.arg(reason.isEmpty() ? outcome.reason() : reason));
    return true;
}

bool SaveTrouble::failing() const {
    QMutexLocker lock(&mutex_);
    return failing_;
}
