// The loader's choice of road, and the Wayland road's pause and repeat rule
// (the watches themselves are exercised under a real compositor).
#include "capture/CaptureRoads.h"
#include "capture/wayland/PrimarySelectionLines.h"
#include "capture/wayland/PrimarySelectionWatch.h"
#include "capture/wayland/WaylandCaptureRoad.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {
// A wl-paste of our own first on PATH while it lives: `script` runs with
// $d, its folder, for the files the test and it share.
struct FakeWlPaste {
    QTemporaryDir dir;
    const QByteArray path = qgetenv("PATH");
    bool ok = false;

    explicit FakeWlPaste(const QByteArray& script) {
        QFile fake(dir.path() + QStringLiteral("/wl-paste"));
        ok = fake.open(QIODevice::WriteOnly) && fake.write("#!/bin/sh\nd=$(dirname \"$0\")\n" + script) > 0;
        fake.close();
        ok = ok && fake.setPermissions(fake.permissions() | QFileDevice::ExeOwner);
        qputenv("PATH", dir.path().toUtf8() + ':' + path);
    }
    ~FakeWlPaste() { qputenv("PATH", path); }
};
}  // namespace

class TestCaptureRoads : public QObject {
    Q_OBJECT
private slots:
    void sessionTypeDecidesNotDisplayVariables() {
        using CaptureRoads::choose;
        QCOMPARE(choose({}, QStringLiteral("x11"), QStringLiteral("xcb")).road, QStringLiteral("x11"));
        QCOMPARE(choose({}, QStringLiteral("wayland"), QStringLiteral("wayland")).road, QStringLiteral("wayland"));
        // Forced onto XWayland in a Wayland session: still the Wayland road.
        QCOMPARE(choose({}, QStringLiteral("wayland"), QStringLiteral("xcb")).road, QStringLiteral("wayland"));
        QCOMPARE(choose({}, QString(), QStringLiteral("offscreen")).road, QStringLiteral("none"));
        QCOMPARE(choose(QStringLiteral("none"), QStringLiteral("x11"), QStringLiteral("xcb")).road, QStringLiteral("none"));
        QCOMPARE(choose(QStringLiteral("x11"), QStringLiteral("wayland"), QStringLiteral("wayland")).road,
                 QStringLiteral("x11"));
        // An unknown forced value is not taken.
        QCOMPARE(choose(QStringLiteral("bogus"), QStringLiteral("x11"), QStringLiteral("xcb")).road, QStringLiteral("x11"));
    }

    void selectionSettlesOnceAfterThePause() {
        WaylandCaptureRoad road;
        road.setSettleMs(50);
        QSignalSpy settled(&road, &CaptureRoad::selectionSettled);
        road.offer(QStringLiteral("app"), {});
        road.offer(QStringLiteral("apple"), {});
        QTRY_VERIFY(settled.size() >= 1);
        QCOMPARE(settled.size(), 1);
        QCOMPARE(settled[0][0].toString(), QStringLiteral("apple"));
        // The same selection again (or reported by the second watch) is not
        // looked up twice; one undone before it rests is not looked up.
        road.offer(QStringLiteral("apple"), QRect(10, 10, 40, 12));
        QTRY_VERIFY(!road.settling());
        road.offer(QStringLiteral("pear"), {});
        road.offer(QStringLiteral("  "), {});
        QVERIFY(!road.settling());
        QCOMPARE(settled.size(), 1);
        // After another selection, or none, or the popup dismissed, the same
        // text is a new selection.
        road.offer(QStringLiteral("apple"), {});
        QTRY_VERIFY(settled.size() >= 2);
        QCOMPARE(settled.size(), 2);
        road.popupDismissed();
        road.offer(QStringLiteral("apple"), {});
        QTRY_VERIFY(settled.size() >= 3);
        QCOMPARE(settled.size(), 3);
        QCOMPARE(settled[2][0].toString(), QStringLiteral("apple"));
    }

    // The watch's output: one change per line, split across reads anywhere.
    void primaryWatchLinesAreChangesWithTheirText() {
        QByteArray pending = "YXBwbGU=\ndHdvCmxpbmVz\n!!\nYWJjZGVmZ2hpamtsbW5vcHFyc3R1\nYXBw";
        bool dropping = false;
        const auto lines = primaryselection::takeLines(pending, dropping, 16);
        QCOMPARE(lines.size(), 4);
        QCOMPARE(*lines[0], QStringLiteral("apple"));
        QCOMPARE(*lines[1], QStringLiteral("two\nlines"));
        QVERIFY(!lines[2]);  // not base64: a change, no text
        QVERIFY(!lines[3]);  // over the limit
        QCOMPARE(pending, QByteArray("YXBw"));
        pending += "bGU=\n";
        QCOMPARE(*primaryselection::takeLines(pending, dropping, 16).value(0), QStringLiteral("apple"));
    }

    // A selection longer than a lookup takes, read in pieces as a pipe hands
    // them over: neither held growing nor its tail taken for a selection.
    void overlongSelectionIsDroppedToItsEndOfLine() {
        constexpr qsizetype kMax = 64 * 1024;
        QByteArray selected(100 * 1024, 'x');
        selected.replace(selected.size() - 4, 4, "word");
        const QByteArray output = selected.toBase64() + "\n" + QByteArray("YXBwbGU=\n");
        QByteArray pending;
        bool dropping = false;
        QList<std::optional<QString>> reports;
        for (qsizetype at = 0; at < output.size(); at += kMax) {
            pending += output.mid(at, kMax);
            reports += primaryselection::takeLines(pending, dropping, kMax);
            QVERIFY(pending.size() <= kMax / 3 * 4 + 4);
        }
        QCOMPARE(reports.size(), 2);
        QVERIFY(!reports[0]);  // one change, without text
        QCOMPARE(*reports[1], QStringLiteral("apple"));
    }

    // wl-paste's lines come in the order its commands end: a replaced
    // selection (here serendipity) after the one that replaced it, or empty
    // once its owner has gone. Neither is taken for the selection; only what
    // it reads after the last line is. A read a later line overtakes is let
    // end: cut short it can cost the owner its selection. The later lines
    // come once the read after the first line has begun, whose owner holds
    // it 1 s: the time the watch has to take them while it runs (a read let
    // end shows nothing outside, so no condition can pace that).
    void staleReportIsNotTakenForTheSelection() {
        FakeWlPaste fake("case \"$*\" in *--watch*)\n"
                         "  while [ ! -e \"$d/go\" ]; do sleep 0.02; done; printf 'cXVpeG90aWM=\\n'\n"
                         "  until [ \"$(grep -c begun \"$d/reads\")\" -ge 2 ]; do sleep 0.02; done\n"
                         "  printf 'c2VyZW5kaXBpdHk=\\n\\n'\n"
                         "  while [ ! -e \"$d/go2\" ]; do sleep 0.02; done; printf '\\n'; exec sleep 300;;\n"
                         "*) echo begun >> \"$d/reads\"; [ \"$(grep -c begun \"$d/reads\")\" = 2 ] && sleep 1 || sleep 0.3\n"
                         "  [ -s \"$d/now\" ] || { echo ended >> \"$d/reads\"; exit 1; }\n"
                         "  cat \"$d/now\"; echo ended >> \"$d/reads\";;\nesac\n");
        QVERIFY(fake.ok);
        const QString d = fake.dir.path();
        const auto touch = [&](const QString& name, const QByteArray& text = {}) {
            QFile f(d + u'/' + name);
            return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
        };
        PrimarySelectionWatch watch;
        QSignalSpy selected(&watch, &PrimarySelectionWatch::selected);
        watch.start();
        QTRY_VERIFY(watch.isActive());
        QVERIFY(touch(QStringLiteral("now"), "quixotic"));
        QVERIFY(touch(QStringLiteral("go")));
        QTRY_VERIFY(!selected.isEmpty());
        QVERIFY(touch(QStringLiteral("now")));
        QVERIFY(touch(QStringLiteral("go2")));
        QTRY_COMPARE(selected.last().value(0).toString(), QString());
        QStringList texts;
        for (const QList<QVariant>& s : selected) texts << s.value(0).toString();
        texts.removeDuplicates();
        QCOMPARE(texts, QStringList({QStringLiteral("quixotic"), QString()}));
        QFile reads(d + QStringLiteral("/reads"));
        QVERIFY(reads.open(QIODevice::ReadOnly));
        const QByteArray log = reads.readAll();
        QCOMPARE(log.count("ended"), log.count("begun"));
    }

    // An owner that never hands its text over holds the watch up for a
    // while only: its reader is ended and the selections after it are read.
    void stalledOwnerHoldsTheWatchUpForAWhileOnly() {
        FakeWlPaste fake("case \"$*\" in *--watch*) printf '\\n'; exec sleep 300;;\n"
                         "*) [ -e \"$d/stalled\" ] && printf apple && exit 0; touch \"$d/stalled\"; exec sleep 300;;\nesac\n");
        QVERIFY(fake.ok);
        PrimarySelectionWatch watch;
        QSignalSpy selected(&watch, &PrimarySelectionWatch::selected);
        watch.start();
        QTRY_VERIFY_WITH_TIMEOUT(selected.size() >= 1, 15000);
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected[0][0].toString(), QStringLiteral("apple"));
    }

    void popupGoesBesideTheSelectionElseThePointer() {
        WaylandCaptureRoad road;
        const QPointF pointer(300, 200);
        QCOMPARE(road.popupPoint(QRect(100, 100, 50, 20), pointer), QPointF(149, 109));
        QCOMPARE(road.popupPoint(QRect(), pointer), pointer);
        const QPointF corner = road.popupPoint(QRect(), QPointF(-1e9, -1e9));
        QVERIFY(corner.x() > 0 && corner.y() >= 0);
    }
};

QTEST_MAIN(TestCaptureRoads)
#include "tst_capture_roads.moc"
