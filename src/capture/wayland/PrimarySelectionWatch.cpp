#include "capture/wayland/PrimarySelectionWatch.h"

#include "capture/wayland/PrimarySelectionLines.h"

#include <QLoggingCategory>
#include <QProcess>
#include <QStandardPaths>
#include <functional>
#include <utility>

namespace {
Q_LOGGING_CATEGORY(lcPrimary, "mirvok.capture.primary")

constexpr qint64 kMaxBytes = 64 * 1024;
constexpr int kFirstDelayMs = 500;
constexpr int kLongestDelayMs = 30000;
constexpr qint64 kSteadyMs = 60000;
// An owner that takes longer to hand over its text has stalled (or sends
// without end); only then is its reader killed.
constexpr int kReadLimitMs = 5000;

void stop(QProcess* p) {
    if (!p) return;
    p->disconnect();
    p->kill();
    p->waitForFinished(1000);
}
}  // namespace

PrimarySelectionWatch::PrimarySelectionWatch(QObject* parent) : QObject(parent) {
    restart_.setSingleShot(true);
    connect(&restart_, &QTimer::timeout, this, &PrimarySelectionWatch::launch);
    readLimit_.setSingleShot(true);
    readLimit_.setInterval(kReadLimitMs);
    connect(&readLimit_, &QTimer::timeout, this, [this] {
        if (!reader_) return;
        readUnusable_ = true;
        reader_->kill();
    });
}

PrimarySelectionWatch::~PrimarySelectionWatch() {
    restart_.stop();
    stop(reader_);
    stop(watch_);
}

QString PrimarySelectionWatch::program() {
    return QStandardPaths::findExecutable(QStringLiteral("wl-paste"));
}

void PrimarySelectionWatch::setState(bool active, const QString& note) {
    active_ = active;
    note_ = note;
    emit stateChanged();
}

void PrimarySelectionWatch::start() {
    if (started_) return;
    started_ = true;
    if (program().isEmpty()) return setState(false, QStringLiteral("未安装 wl-clipboard"));
    readCurrent();
}

void PrimarySelectionWatch::readCurrent() {
    // What is selected now was selected before we started: its report from
    // the watch is no new selection.
    read([this](const std::optional<QString>& text) {
        known_ = text.value_or(QString());
        launch();
    });
}

void PrimarySelectionWatch::read(std::function<void(const std::optional<QString>&)> then) {
    // Only the latest ask is answered, and by a read begun after it. A read
    // still running is never cut short: a reader killed mid-transfer can
    // cost the owner its selection (seen with wl-copy under sway), so it
    // ends first and another one begins.
    then_ = std::move(then);
    if (reader_) {
        readAgain_ = true;
        return;
    }
    startRead();
}

void PrimarySelectionWatch::startRead() {
    // Read whole, within the lookup limit: nullopt for a longer text or an
    // owner that does not finish, empty for no selection (or none readable).
    readAgain_ = false;
    readUnusable_ = false;
    reader_ = new QProcess(this);
    connect(reader_, &QProcess::readyReadStandardOutput, this, [this] {
        if (!readUnusable_ && reader_->bytesAvailable() <= kMaxBytes) return;
        readUnusable_ = true;
        reader_->readAllStandardOutput();  // drained, not kept
    });
    auto done = [this] {
        const bool ok = reader_->exitStatus() == QProcess::NormalExit && reader_->exitCode() == 0;
        const std::optional<QString> text =
            readUnusable_ ? std::nullopt
                          : std::optional(ok ? QString::fromUtf8(reader_->readAllStandardOutput()) : QString());
        readLimit_.stop();
        reader_->deleteLater();
        reader_ = nullptr;
        if (readAgain_) return startRead();
        if (const auto then = std::exchange(then_, nullptr)) then(text);
    };
    connect(reader_, &QProcess::finished, this, done);
    connect(reader_, &QProcess::errorOccurred, this, [done](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) done();
    });
    readLimit_.start();
    reader_->start(program(), {QStringLiteral("--primary"), QStringLiteral("--type"), QStringLiteral("text"),
                               QStringLiteral("--no-newline")});
}

void PrimarySelectionWatch::launch() {
    watch_ = new QProcess(this);
    pending_.clear();
    droppingLine_ = false;
    firstInRun_ = true;
    watch_->setProcessChannelMode(QProcess::SeparateChannels);
    // wl-paste hands each new selection to the command's input, which must
    // be read whole (a command that leaves it unread makes the owner lose
    // the selection). One base64 line per change: a selection holding line
    // feeds cannot split a report.
    connect(watch_, &QProcess::readyReadStandardOutput, this, [this] {
        pending_ += watch_->readAllStandardOutput();
        const qsizetype changes = primaryselection::takeLines(pending_, droppingLine_, kMaxBytes).size();
        if (changes > 0) report(changes);
    });
    connect(watch_, &QProcess::started, this, [this] {
        lived_.start();
        setState(true, QString());
    });
    connect(watch_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        QStringList lines = QString::fromLocal8Bit(watch_->readAllStandardError()).trimmed().split(u'\n');
        QString why = lines.last().trimmed();
        if (why.isEmpty())
            why = status == QProcess::CrashExit ? QStringLiteral("被信号结束") : QStringLiteral("退出码 %1").arg(code);
        ended(why);
    });
    connect(watch_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) ended(QStringLiteral("无法启动 wl-paste"));
    });
    watch_->start(program(), {QStringLiteral("--primary"), QStringLiteral("--type"), QStringLiteral("text"),
                              QStringLiteral("--watch"), QStringLiteral("sh"), QStringLiteral("-c"),
                              QStringLiteral("base64 -w0; echo")});
}

void PrimarySelectionWatch::ended(const QString& why) {
    watch_->deleteLater();
    watch_ = nullptr;
    // A watch that served a while has a fault of its own behind it, not the
    // last one's: it is tried again soon.
    if (lived_.isValid() && lived_.elapsed() >= kSteadyMs) delayMs_ = kFirstDelayMs;
    lived_.invalidate();
    qCInfo(lcPrimary).noquote() << "primary selection watch ended:" << why << "- again in" << delayMs_ << "ms";
    setState(false, QStringLiteral("wl-paste 已退出：%1（%2 秒后重试）").arg(why, QString::number(delayMs_ / 1000.0)));
    restart_.start(delayMs_);
    delayMs_ = qMin(delayMs_ * 2, kLongestDelayMs);
}

void PrimarySelectionWatch::report(qsizetype changes) {
    if (!active_) setState(true, QString());
    const bool first = std::exchange(firstInRun_, false);
    if (first) qCInfo(lcPrimary) << "primary selection watch: first report since its start";
    // The watch's first line is what was selected at its start; any line
    // after it is a change.
    const bool onlyTheStart = first && changes == 1;
    // wl-paste hands each change to a command of its own, and their lines
    // come in the order those end, not in the order of the changes: a text
    // whose owner was slow to hand it over comes after the one that replaced
    // it, or empty when its owner has gone meanwhile (seen with every quick
    // change while the machine is busy). A line only says the selection
    // changed; what it reads now, after the last line, is what is selected.
    read([this, onlyTheStart](const std::optional<QString>& now) {
        if (onlyTheStart && (!now || *now == known_)) {
            qCInfo(lcPrimary) << "primary selection: selected before the watch started, not looked up";
            return;
        }
        accept(now);
    });
}

void PrimarySelectionWatch::accept(const std::optional<QString>& text) {
    known_ = text.value_or(QString());
    emit changed();
    if (text) emit selected(*text);
}
