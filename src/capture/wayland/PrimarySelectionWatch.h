#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

class QProcess;

// The Wayland primary selection (what a drag or double click selects), read
// through wl-clipboard where the compositor offers a data-control protocol
// (wlroots compositors, KDE): `wl-paste --primary --watch` reads each new
// selection in its own process, so a stalled owner costs us nothing; texts
// over 64 KiB are not looked up.
//
// The watch's lines can come in another order than the changes they stand
// for, so each only says the selection changed: one more `wl-paste
// --primary` after the last of them reads what is selected. A read is
// never cut short (that can cost the owner its selection) unless its owner
// has stalled for 5 s.
//
// What the watch reports first on each start is what was selected already
// (before Mirvok started, or while the watch was down); it counts as new
// only when it differs from the last selection known. Before the first
// start one `wl-paste --primary` reads what is selected now. A watch that
// ends is started again after 0.5 s, doubling to 30 s, and from 0.5 s again
// once one has lived a minute; note() says why it ended. Main thread only.
class PrimarySelectionWatch : public QObject {
    Q_OBJECT
public:
    explicit PrimarySelectionWatch(QObject* parent = nullptr);
    ~PrimarySelectionWatch() override;

    void start();
    bool isActive() const { return active_; }
    QString note() const { return note_; }
    // The delay before the next start, in ms (tests step it).
    int restartDelayMs() const { return delayMs_; }

    // The program run for both (tests point it elsewhere).
    static QString program();

signals:
    // A new selection (not merely the state the watch found at its start).
    void changed();
    void selected(const QString& text);
    void stateChanged();

private:
    void readCurrent();
    void launch();
    void ended(const QString& why);
    void report(qsizetype changes);
    void accept(const std::optional<QString>& text);
    void read(std::function<void(const std::optional<QString>&)> then);
    void startRead();
    void setState(bool active, const QString& note);

    QProcess* reader_ = nullptr;
    // What the latest ask of read() wants done with the text; the running
    // read began before that ask, so another follows it.
    std::function<void(const std::optional<QString>&)> then_;
    bool readAgain_ = false;
    bool readUnusable_ = false;  // too long, or its owner stalled
    QTimer readLimit_;
    QProcess* watch_ = nullptr;
    QTimer restart_;
    QElapsedTimer lived_;
    QByteArray pending_;
    bool droppingLine_ = false;  // the rest of an over-long line is still to come
    // The selection as last known (empty: none); its first report in a run
    // is compared with it.
    QString known_;
    bool firstInRun_ = true;
    bool started_ = false;
    bool active_ = false;
    int delayMs_ = 500;
    QString note_;
};
