// The real mirvok under a real headless compositor (see with-sway.sh):
// selections reach the popup's lookup without any pointer or keystroke,
// and the desktop portal's shortcut opens the mini window. The test itself
// stands in for the portal on the private session bus.
#include "support/FakeHttpService.h"
#include "support/SeenOnce.h"
#include "support/TestEnv.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QtTest>
#include <csignal>

namespace {
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// The shortcuts of a{sv}'s "shortcuts" or BindShortcuts' list: ids, and the
// triggers asked for.
void readShortcuts(const QDBusArgument& list, QStringList* ids, QStringList* triggers) {
    list.beginArray();
    while (!list.atEnd()) {
        QString id;
        QVariantMap props;
        list.beginStructure();
        list >> id >> props;
        list.endStructure();
        *ids << id;
        *triggers << props.value(QStringLiteral("preferred_trigger")).toString();
    }
    list.endArray();
}

// org.freedesktop.portal.Desktop with GlobalShortcuts only: answers each
// request through its Request object's Response, records what was bound and
// every trigger it was asked for, and counts sessions and binds.
class StandInPortal : public QDBusVirtualObject {
public:
    QString session;
    QStringList bound;
    QStringList asked;
    int sessions = 0;
    int binds = 0;

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
        if (m.interface() != kShortcuts) return false;
        QString sender = m.service().mid(1).replace(u'.', u'_');
        QVariantMap results;
        QVariantMap options;
        if (m.member() == QLatin1String("CreateSession")) {
            options = qdbus_cast<QVariantMap>(m.arguments().value(0));
            session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                          .arg(sender, options.value(QStringLiteral("session_handle_token")).toString());
            results[QStringLiteral("session_handle")] = session;
            ++sessions;
            // Passed by, as a portal that binds only through BindShortcuts
            // does; what it asks for still counts.
            QStringList ignored;
            if (options.contains(QStringLiteral("shortcuts")))
                readShortcuts(options.value(QStringLiteral("shortcuts")).value<QDBusArgument>(), &ignored, &asked);
        } else if (m.member() == QLatin1String("BindShortcuts")) {
            options = qdbus_cast<QVariantMap>(m.arguments().value(3));
            readShortcuts(m.arguments().value(1).value<QDBusArgument>(), &bound, &asked);
            ++binds;
        } else {
            return false;
        }
        const QString request = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                                    .arg(sender, options.value(QStringLiteral("handle_token")).toString());
        bus.send(m.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage response = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                                           QStringLiteral("Response"));
        response << 0u << results;
        bus.send(response);
        return true;
    }
};
// org.kde.StatusNotifierWatcher with a host: records the items that
// register. Qt reads the property through introspection.
class StandInTrayWatcher : public QDBusVirtualObject {
public:
    QStringList items;

    QString introspect(const QString&) const override {
        return QStringLiteral("<interface name=\"org.kde.StatusNotifierWatcher\">"
                              "<method name=\"RegisterStatusNotifierItem\"><arg type=\"s\" direction=\"in\"/></method>"
                              "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
                              "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
                              "</interface>");
    }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& bus) override {
        if (m.member() == QLatin1String("RegisterStatusNotifierItem")) {
            items << m.arguments().value(0).toString();
            bus.send(m.createReply());
        } else if (m.member() == QLatin1String("Get")) {
            const bool host = m.arguments().value(1).toString() == QLatin1String("IsStatusNotifierHostRegistered");
            bus.send(m.createReply(QVariant::fromValue(QDBusVariant(host ? QVariant(true) : QVariant(0)))));
        } else {
            return false;
        }
        return true;
    }
};
}  // namespace

class TestWaylandSession : public QObject {
    Q_OBJECT
    TestEnv env_;
    FakeHttpService service_;
    StandInPortal portal_;
    StandInTrayWatcher tray_;
    // Before the process: ending it at teardown still reads its last words in.
    QByteArray log_;
    qsizetype logFrom_ = 0;
    QProcess mirvok_;
    // Each word's page as its popup showed it (its title band).
    QHash<QString, QImage> pages_;

    bool looked(const QString& word) const {
        for (const RecordedRequest& r : service_.requestsTo(QStringLiteral("/fsearch")))
            if (r.queryValue(QStringLiteral("q")) == word) return true;
        return false;
    }
    int lookups(const QString& word) const {
        int n = 0;
        for (const RecordedRequest& r : service_.requestsTo(QStringLiteral("/fsearch")))
            n += r.queryValue(QStringLiteral("q")) == word;
        return n;
    }
    QString run(const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        p.waitForFinished(10000);
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // Every node of the compositor's tree, each before its children. A
    // swaymsg stopped and continued while it waits for the answer gives up
    // with nothing printed (its read has a time-out, and Linux then fails
    // that read with EINTR): such a reading tells nothing of the windows, so
    // it is made again, and no window passes for gone on it.
    QList<QJsonObject> treeNodes() {
        QDeadlineTimer deadline(10000);
        QJsonDocument tree;
        do {
            QProcess p;
            p.start(QStringLiteral("swaymsg"), {QStringLiteral("-t"), QStringLiteral("get_tree")});
            if (p.waitForFinished(int(deadline.remainingTime())) && p.exitStatus() == QProcess::NormalExit
                && p.exitCode() == 0)
                tree = QJsonDocument::fromJson(p.readAllStandardOutput());
        } while (!tree.isObject() && !deadline.hasExpired());
        if (!tree.isObject()) QTest::qFail("swaymsg read no tree for 10 s", __FILE__, __LINE__);
        QList<QJsonObject> stack{tree.object()}, out;
        while (!stack.isEmpty()) {
            out << stack.takeLast();
            for (const char* key : {"nodes", "floating_nodes"})
                for (const QJsonValue& c : out.last().value(QLatin1String(key)).toArray()) stack << c.toObject();
        }
        return out;
    }
    // The compositor's own view: the mini window is a second window of
    // ours with the application's name, beside the main window.
    bool miniWindowShown() {
        int n = 0;
        for (const QJsonObject& node : treeNodes())
            n += node.value(QStringLiteral("name")).toString() == QStringLiteral("米沃词典");
        return n >= 2;
    }
    // The compositor's tree names each top-level by its title; the popup's
    // is the word it shows. Its rectangle, or an empty one when not shown.
    QRect windowNamed(const QString& name) {
        for (const QJsonObject& n : treeNodes())
            if (n.value(QStringLiteral("name")).toString() == name && n.value(QStringLiteral("visible")).toBool()) {
                const QJsonObject r = n.value(QStringLiteral("rect")).toObject();
                return QRect(r.value(QStringLiteral("x")).toInt(), r.value(QStringLiteral("y")).toInt(),
                             r.value(QStringLiteral("width")).toInt(), r.value(QStringLiteral("height")).toInt());
            }
        return {};
    }
    // What the compositor shows of `r`, read from its output.
    QImage capture(const QRect& r) {
        QProcess grim;
        grim.start(QStringLiteral("grim"), {QStringLiteral("-g"),
                                            QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()),
                                            QStringLiteral("-t"), QStringLiteral("ppm"), QStringLiteral("-")});
        grim.waitForFinished(10000);
        return QImage::fromData(grim.readAllStandardOutput(), "PPM").convertToFormat(QImage::Format_RGB32);
    }
    // The popup named `word` as the compositor shows it now: the band of its
    // page that holds the word, the star's corner left out; null while no
    // such window is shown at its page's height.
    QImage titleBand(const QString& word) {
        const QRect r = windowNamed(word);
        if (r.height() <= 40) return {};
        return capture(QRect(r.x() + 2, r.y() + 2, r.width() - 34, 36));
    }
    // The popup's word, in the pages' red: what no blank page shows, nor
    // the main window behind the popup's place while its first frame is
    // still on the way.
    static int wordInk(const QImage& image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                n += c.red() > 150 && c.red() - c.green() > 90 && c.red() - c.blue() > 90;
            }
        return n;
    }
    // The same page: pixel for pixel but for a few, and with a word on it.
    static bool samePage(const QImage& a, const QImage& b) {
        if (a.size() != b.size() || wordInk(b) <= 30) return false;
        int differ = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) differ += a.pixel(x, y) != b.pixel(x, y);
        return differ * 200 < a.width() * a.height();
    }
    // The other word whose page `band` shows, or an empty string.
    QString otherPageIn(const QImage& band, const QString& word) const {
        for (auto it = pages_.cbegin(); it != pages_.cend(); ++it)
            if (it.key() != word && samePage(band, it.value())) return it.key();
        return {};
    }
    // `band`, read twice alike (`again`), is `word`'s page: Qt was told the
    // compositor shows the popup, and the page shows a word and is unlike
    // every other word's page seen so far. The blank page and a page drawn
    // before never pass for it.
    bool isPageOf(const QString& word, const QImage& band, const QImage& again) {
        if (band.isNull() || band != again || wordInk(band) <= 30 || !otherPageIn(band, word).isEmpty()
            || !log_.contains("popup exposed: " + word.toUtf8()))
            return false;
        pages_.insert(word, band);
        return true;
    }
    // The popup for `word` shows its page. Two readings a repaint falls
    // between differ: waits count it once seen.
    bool popupShows(const QString& word) {
        const QImage band = titleBand(word);
        return isPageOf(word, band, titleBand(word));
    }
    // Reads the popup for `word` frame by frame from the moment its window
    // shows until its page does; says which frames showed another word's page.
    QStringList framesUntilShown(const QString& word) {
        QStringList stale;
        QElapsedTimer clock;
        clock.start();
        QImage last;
        while (clock.elapsed() < 30000) {
            QCoreApplication::processEvents();
            const QImage band = titleBand(word);
            if (const QString other = otherPageIn(band, word); !other.isEmpty()) {
                stale << QStringLiteral("%1's popup showed %2's page").arg(word, other);
                if (const QString dir = qEnvironmentVariable("MIRVOK_SCREENSHOTS"); !dir.isEmpty())
                    band.save(QStringLiteral("%1/stale-%2-%3.png").arg(dir, word).arg(stale.size()));
            } else if (isPageOf(word, band, last)) {
                return stale;
            }
            last = band;
        }
        return stale << word + QStringLiteral("'s page never showed");
    }
    // Screenshots of the compositor's output, kept with the test's files
    // (MIRVOK_SCREENSHOTS names a folder to keep them in).
    void grab(const QString& name) {
        const QString dir = qEnvironmentVariable("MIRVOK_SCREENSHOTS");
        if (dir.isEmpty()) return;
        run(QStringLiteral("grim"), {dir + QLatin1Char('/') + name + QStringLiteral(".png")});
    }
    // What the compositor says: the pid of the window with the keyboard
    // focus, and the id of a visible window of `pid` named `name`.
    QList<QJsonObject> windows() {
        QList<QJsonObject> out;
        for (const QJsonObject& n : treeNodes())
            if (n.contains(QStringLiteral("pid"))) out << n;
        return out;
    }
    qint64 focusedPid() {
        for (const QJsonObject& w : windows())
            if (w.value(QStringLiteral("focused")).toBool()) return w.value(QStringLiteral("pid")).toInteger();
        return 0;
    }
    bool focus(qint64 pid) {
        for (const QJsonObject& w : windows())
            if (w.value(QStringLiteral("pid")).toInteger() == pid && w.value(QStringLiteral("visible")).toBool()) {
                run(QStringLiteral("swaymsg"), {QStringLiteral("[con_id=%1] focus").arg(w.value(QStringLiteral("id")).toInteger())});
                return focusedPid() == pid;
            }
        return false;
    }
    // The headless seat has no keyboard: one stays while `keyboard` runs, so
    // a popup has bound it before a key comes.
    void holdKeyboard(QProcess& keyboard) {
        keyboard.start(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("300000")});
        QVERIFY(keyboard.waitForStarted());
    }
    // Escape, pressed again only while the popup for `word` still shows.
    bool escapeCloses(const QString& word) {
        if (!windowNamed(word).isEmpty()) run(QStringLiteral("wtype"), {QStringLiteral("-k"), QStringLiteral("Escape")});
        return windowNamed(word).isEmpty();
    }
    // Whether Mirvok is the active application by its own account: it
    // writes a line to its usage log as it handles each change, stamped in
    // ms, and the newest tells. The compositor's focus only says what it
    // sent: a focus moved on before Mirvok handled it may never reach Mirvok
    // as a change. A minute after the start the lines so far are gzipped.
    bool mirvokActive() {
        qint64 newest = -1;
        bool active = false;
        QDirIterator it(env_.cacheHome() + QStringLiteral("/com.crashkit.data/com.mirvok.dict/analytics"), QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QByteArray text;
            if (path.endsWith(QLatin1String(".zip"))) {
                text = run(QStringLiteral("gzip"), {QStringLiteral("-dc"), path}).toUtf8();
            } else if (QFile f(path); path.endsWith(QLatin1String(".log")) && f.open(QIODevice::ReadOnly)) {
                text = f.readAll();
            }
            for (const QByteArray& line : text.split('\n')) {
                const QList<QByteArray> cells = line.split('\t');
                if (cells.size() < 2 || (cells[1] != "app_became_active" && cells[1] != "app_became_inactive")) continue;
                if (const qint64 at = cells[0].toLongLong(); at >= newest) {
                    newest = at;
                    active = cells[1] == "app_became_active";
                }
            }
        }
        return active;
    }
    // Mirvok's own selection watch: its wl-paste --watch child (not one of
    // the wl-paste reads beside it), 0 when none runs.
    qint64 watchChild() {
        const QString out = run(QStringLiteral("pgrep"), {QStringLiteral("-P"), QString::number(mirvok_.processId()),
                                                          QStringLiteral("-f"), QStringLiteral("^[^ ]*wl-paste .*--watch")});
        return out.split(u'\n', Qt::SkipEmptyParts).value(0).toLongLong();
    }

    void startMirvok() {
        log_.clear();
        logFrom_ = 0;
        QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
        pe.remove(QStringLiteral("QT_QPA_PLATFORM"));  // the session decides
        pe.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("mirvok.*=true"));
        mirvok_.setProcessEnvironment(pe);
        mirvok_.setProcessChannelMode(QProcess::MergedChannels);
        mirvok_.start(QStringLiteral(MIRVOK_EXECUTABLE), {});
        QVERIFY(mirvok_.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(log_.contains("watching accessibility selections"), 90000);
        // A selection made before Mirvok has read what is selected at its
        // start counts as made before it started, and is never looked up.
        // The watch starts once that read is done (and, nothing selected,
        // reports nothing): a test's first selection waits for it.
        auto watching = seenOnce([&] { return watchChild() > 0; });
        QTRY_VERIFY_WITH_TIMEOUT(watching(), 30000);
    }
    void stopMirvok() {
        mirvok_.terminate();
        if (!mirvok_.waitForFinished(10000)) {
            mirvok_.kill();
            mirvok_.waitForFinished();
        }
    }
    // The registry of the accessibility bus lists `pid` among its
    // applications: only then has that program asked which events a
    // listener wants, and sends them.
    bool onAccessibilityBus(qint64 pid) {
        const QDBusMessage address = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
        if (address.type() != QDBusMessage::ReplyMessage) return false;
        QDBusConnection a11y =
            QDBusConnection::connectToBus(address.arguments().value(0).toString(), QStringLiteral("test-a11y"));
        const QDBusMessage apps = a11y.call(QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root"),
            QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren")));
        if (apps.type() != QDBusMessage::ReplyMessage) return false;
        const QDBusArgument list = apps.arguments().value(0).value<QDBusArgument>();
        bool found = false;
        list.beginArray();
        while (!list.atEnd()) {
            QString name;
            QDBusObjectPath path;
            list.beginStructure();
            list >> name >> path;
            list.endStructure();
            found = found || a11y.interface()->servicePid(name).value() == pid;
        }
        list.endArray();
        return found;
    }
    // A Qt text program of our own on the given platform, ready for commands.
    void startTarget(QProcess& target, const char* platform) {
        QProcessEnvironment pe = QProcessEnvironment::systemEnvironment();
        pe.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(platform));
        pe.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        target.setProcessEnvironment(pe);
        target.start(QStringLiteral(CAPTURE_TARGET), {});
        QVERIFY(target.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(target.peek(1 << 16).contains("ready\n"), 60000);
    }

private slots:
    void initTestCase() {
        QVERIFY(!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
        QDir().mkpath(env_.configHome() + QStringLiteral("/mirvok"));
        QFile conf(env_.configHome() + QStringLiteral("/mirvok/mirvok.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write(QStringLiteral("[General]\nWordStroke=true\nMVServiceHost=%1\n").arg(service_.hostPort()).toUtf8());
        conf.close();
        // Each word answered under its own title, which the popup shows.
        service_.on(QStringLiteral("GET"), QStringLiteral("/fsearch"), [](const RecordedRequest& r) {
            return ScriptedResponse{200,
                                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><mirvodict><return-phrase>"
                                        + r.queryValue(QStringLiteral("q")).toUtf8()
                                        + "</return-phrase><custom-translation><translation><content>n. a test"
                                          "</content></translation></custom-translation></mirvodict>",
                                    "text/xml"};
        });
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.registerVirtualObject(kPortalPath, &portal_));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        connect(&mirvok_, &QProcess::readyRead, this, [this] { log_ += mirvok_.readAll(); });
        startMirvok();
        QVERIFY2(log_.contains("capture road: wayland"), log_.constData());
    }

    void cleanupTestCase() { stopMirvok(); }

    // A failure shows what Mirvok said meanwhile: a run elsewhere can then
    // be read, not guessed at.
    void init() { logFrom_ = log_.size(); }
    void cleanup() {
        if (QTest::currentTestFailed())
            qWarning().noquote() << "mirvok said:\n" + QString::fromUtf8(log_.mid(logFrom_));
    }

    // Another client's primary selection is looked up once it rests, and
    // made again it is not looked up again.
    void primarySelectionIsLookedUp() {
        run(QStringLiteral("wl-copy"), {QStringLiteral("--primary"), QStringLiteral("serendipity")});
        QTRY_VERIFY_WITH_TIMEOUT(looked(QStringLiteral("serendipity")), 30000);
        const qsizetype from = log_.size();
        run(QStringLiteral("wl-copy"), {QStringLiteral("--primary"), QStringLiteral("serendipity")});
        QTRY_VERIFY_WITH_TIMEOUT(log_.indexOf("primary selection: serendipity", from) > 0, 30000);
        // Heard and left to rest past the 0.3 s a lookup waits for: looked up
        // again, it would go out within this.
        QTest::qWait(1000);
        QCOMPARE(lookups(QStringLiteral("serendipity")), 1);
        run(QStringLiteral("wl-copy"), {QStringLiteral("--primary"), QStringLiteral("quixotic")});
        QTRY_VERIFY_WITH_TIMEOUT(looked(QStringLiteral("quixotic")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(log_.contains("primary selection: quixotic"), 30000);
        QCOMPARE(lookups(QStringLiteral("serendipity")), 1);
        auto shown = seenOnce([&] { return popupShows(QStringLiteral("quixotic")); });
        QTRY_VERIFY_WITH_TIMEOUT(shown(), 30000);
        grab(QStringLiteral("popup-primary"));
    }

    // The popup goes on the next selection change, and on Escape (it has
    // the keyboard: the compositor focuses a new window).
    void popupHides() {
        QVERIFY(!windowNamed(QStringLiteral("quixotic")).isEmpty());
        // The same selection made again is no change: only the blank one
        // after it hides the popup.
        const qsizetype from = log_.size();
        run(QStringLiteral("wl-copy"), {QStringLiteral("--primary"), QStringLiteral("quixotic")});
        QTRY_VERIFY_WITH_TIMEOUT(log_.indexOf("primary selection: quixotic", from) > 0, 30000);
        run(QStringLiteral("wl-copy"), {QStringLiteral("--primary"), QStringLiteral(" ")});
        QTRY_VERIFY_WITH_TIMEOUT(windowNamed(QStringLiteral("quixotic")).isEmpty(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(log_.indexOf("primary selection:  \n", from) > 0, 30000);
        QVERIFY(!log_.mid(from, log_.indexOf("primary selection:  \n", from) - from).contains("popup hidden"));

        run(QStringLiteral("wl-copy"), {QStringLiteral("--primary"), QStringLiteral("zephyr")});
        auto shown = seenOnce([&] { return popupShows(QStringLiteral("zephyr")); });
        QTRY_VERIFY_WITH_TIMEOUT(shown(), 30000);
        QVERIFY(!windowNamed(QStringLiteral("zephyr")).isEmpty());
        QProcess keyboard;
        holdKeyboard(keyboard);
        QTRY_VERIFY_WITH_TIMEOUT(escapeCloses(QStringLiteral("zephyr")), 30000);
        keyboard.kill();
        keyboard.waitForFinished();
    }

    // The word its popup showed, selected again after Escape closed that
    // popup, is a new selection; reported again while it shows, it was not.
    void sameWordAgainAfterEscapeIsLookedUp() {
        QCOMPARE(lookups(QStringLiteral("zephyr")), 1);
        QVERIFY(windowNamed(QStringLiteral("zephyr")).isEmpty());
        run(QStringLiteral("wl-copy"), {QStringLiteral("--primary"), QStringLiteral("zephyr")});
        QTRY_VERIFY_WITH_TIMEOUT(lookups(QStringLiteral("zephyr")) >= 2, 30000);
        QCOMPARE(lookups(QStringLiteral("zephyr")), 2);
        auto shown = seenOnce([&] { return popupShows(QStringLiteral("zephyr")); });
        QTRY_VERIFY_WITH_TIMEOUT(shown(), 30000);
        QVERIFY(!windowNamed(QStringLiteral("zephyr")).isEmpty());
        run(QStringLiteral("wl-copy"), {QStringLiteral("--primary"), QStringLiteral(" ")});
        QTRY_VERIFY_WITH_TIMEOUT(windowNamed(QStringLiteral("zephyr")).isEmpty(), 30000);
    }

    // A new word's popup never shows another word's page, not for one
    // frame: a dozen words in a row, every other one selected after Escape
    // closed the popup before it, each read frame by frame.
    void aNewWordNeverShowsTheLastPage() {
        QProcess keyboard;
        holdKeyboard(keyboard);
        const QStringList words{QStringLiteral("amber"),  QStringLiteral("basil"),   QStringLiteral("cedar"),
                                QStringLiteral("dahlia"), QStringLiteral("ember"),   QStringLiteral("fennel"),
                                QStringLiteral("garnet"), QStringLiteral("hazel"),   QStringLiteral("indigo"),
                                QStringLiteral("juniper"), QStringLiteral("kestrel"), QStringLiteral("lilac"),
                                QStringLiteral("maple"),  QStringLiteral("nutmeg")};
        QStringList stale;
        for (int i = 0; i < words.size(); ++i) {
            if (i % 2) QTRY_VERIFY_WITH_TIMEOUT(escapeCloses(words[i - 1]), 30000);
            run(QStringLiteral("wl-copy"), {QStringLiteral("--primary"), words[i]});
            stale += framesUntilShown(words[i]);
        }
        keyboard.kill();
        keyboard.waitForFinished();
        QVERIFY2(stale.isEmpty(), qPrintable(stale.join(QLatin1Char('\n'))));
        run(QStringLiteral("wl-copy"), {QStringLiteral("--primary"), QStringLiteral(" ")});
        QTRY_VERIFY_WITH_TIMEOUT(windowNamed(words.last()).isEmpty(), 30000);
    }

    // A popup taken down while its first frames are still on their way to
    // the compositor: word after word selected the moment the last one's
    // popup shows. Mirvok keeps running and shows the last.
    void popupReplacedAsItShowsKeepsRunning() {
        const QStringList words{QStringLiteral("acorn"), QStringLiteral("birch"),  QStringLiteral("clover"),
                                QStringLiteral("daisy"), QStringLiteral("elder"),  QStringLiteral("fern"),
                                QStringLiteral("ginger"), QStringLiteral("heath"), QStringLiteral("iris"),
                                QStringLiteral("jasmine"), QStringLiteral("kelp"), QStringLiteral("laurel"),
                                QStringLiteral("myrtle"), QStringLiteral("nettle"), QStringLiteral("orchid"),
                                QStringLiteral("poppy"), QStringLiteral("quince"), QStringLiteral("rowan"),
                                QStringLiteral("sorrel"), QStringLiteral("tansy")};
        for (const QString& word : words) {
            const QByteArray exposed = "popup exposed: " + word.toUtf8() + '\n';
            run(QStringLiteral("wl-copy"), {QStringLiteral("--primary"), word});
            QTRY_VERIFY_WITH_TIMEOUT(log_.contains(exposed) || mirvok_.state() != QProcess::Running, 30000);
            QCOMPARE(mirvok_.state(), QProcess::Running);
        }
        auto shown = seenOnce([&] { return popupShows(words.last()); });
        QTRY_VERIFY_WITH_TIMEOUT(shown(), 30000);
        QVERIFY(!windowNamed(words.last()).isEmpty());
        run(QStringLiteral("wl-copy"), {QStringLiteral("--primary"), QStringLiteral(" ")});
        QTRY_VERIFY_WITH_TIMEOUT(windowNamed(words.last()).isEmpty(), 30000);
    }

    // A selection in a Wayland-native Qt program, told by the accessibility
    // bus only (Qt sets no primary selection without a user's input), and
    // no key reaches that program.
    void accessibilitySelectionIsLookedUp() {
        QProcess target;
        startTarget(target, "wayland");
        QTRY_VERIFY_WITH_TIMEOUT(onAccessibilityBus(target.processId()), 30000);
        target.write("select 12 17\n");  // "apple"
        QTRY_VERIFY_WITH_TIMEOUT(looked(QStringLiteral("apple")), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(log_.contains("accessibility selection: apple"), 30000);
        QVERIFY(!log_.contains("primary selection: apple"));
        auto shown = seenOnce([&] { return popupShows(QStringLiteral("apple")); });
        QTRY_VERIFY_WITH_TIMEOUT(shown(), 30000);
        QVERIFY(!windowNamed(QStringLiteral("apple")).isEmpty());
        grab(QStringLiteral("popup-accessibility"));
        QVERIFY(!target.readAllStandardOutput().contains("\nkey "));
        target.kill();
        QVERIFY(target.waitForFinished());
    }

    // An X client's selection, through Xwayland. The compositor passes on
    // only what the X window it has focused selects (before it has focused
    // any X window, nothing at all), and asks no X client again later: as a
    // user's would be, the selection is made once the window has the focus,
    // not as soon as it is drawn.
    void xwaylandSelectionIsLookedUp() {
        QVERIFY(!qEnvironmentVariableIsEmpty("DISPLAY"));
        QProcess target;
        startTarget(target, "xcb");
        auto focused = seenOnce([&] { return focus(target.processId()); });
        QTRY_VERIFY_WITH_TIMEOUT(focused(), 30000);
        QCOMPARE(focusedPid(), target.processId());
        target.write("primary lighthouse\n");
        // Qt tells there when the X server refused it the selection.
        QTRY_VERIFY2_WITH_TIMEOUT(looked(QStringLiteral("lighthouse")),
                                  qPrintable("the target said: " + QString::fromLocal8Bit(target.readAllStandardError())),
                                  30000);
        // Its popup takes the focus as it shows: shown later, it would take
        // it from the mini window the next test opens.
        auto shown = seenOnce([&] { return popupShows(QStringLiteral("lighthouse")); });
        QTRY_VERIFY_WITH_TIMEOUT(shown(), 30000);
        QVERIFY(!windowNamed(QStringLiteral("lighthouse")).isEmpty());
        QVERIFY(!target.readAllStandardOutput().contains("\nkey "));
        target.kill();
        QVERIFY(target.waitForFinished());
    }

    // The shortcut the desktop bound through the portal opens the mini
    // window (its activation token, unknown to the compositor, changes
    // nothing there).
    void portalShortcutOpensTheMiniWindow() {
        // The mini window's stored combination: key code 6 with the option flag.
        QTRY_VERIFY_WITH_TIMEOUT(portal_.bound.contains(QStringLiteral("mirvok-6-524288")), 30000);
        QVERIFY(!miniWindowShown());
        QDBusMessage activated = QDBusMessage::createSignal(kPortalPath, kShortcuts, QStringLiteral("Activated"));
        activated << QVariant::fromValue(QDBusObjectPath(portal_.session)) << QStringLiteral("mirvok-6-524288")
                  << quint64(0) << QVariantMap{{QStringLiteral("activation_token"), QStringLiteral("stand-in")}};
        QVERIFY(QDBusConnection::sessionBus().send(activated));
        QTRY_VERIFY2_WITH_TIMEOUT(log_.contains("shortcut activated: mirvok-6-524288"), log_.constData(), 30000);
        // Once shown it stays: it hides when it loses the focus, and no
        // window comes to take it (the last popup showed before). Latched
        // all the same, as QTRY judges again after it holds; the next test
        // checks once that it still shows.
        auto opened = seenOnce([&] { return miniWindowShown(); });
        QTRY_VERIFY_WITH_TIMEOUT(opened(), 30000);
        grab(QStringLiteral("mini-window"));
    }

    // Without a portal the desktop's own shortcut runs the D-Bus call the
    // preferences show: it closes the mini window the portal test opened,
    // and opens it again.
    void dbusCallTogglesTheMiniWindow() {
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("com.mirvok.Dict"), QStringLiteral("/"),
                                                           QStringLiteral("com.mirvok.Dict"), QStringLiteral("MiniWindow"));
        QVERIFY(miniWindowShown());
        QCOMPARE(QDBusConnection::sessionBus().call(call).type(), QDBusMessage::ReplyMessage);
        QTRY_VERIFY_WITH_TIMEOUT(!miniWindowShown(), 30000);
        QCOMPARE(QDBusConnection::sessionBus().call(call).type(), QDBusMessage::ReplyMessage);
        auto opened = seenOnce([&] { return miniWindowShown(); });
        QTRY_VERIFY_WITH_TIMEOUT(opened(), 30000);
        QVERIFY(miniWindowShown());
    }

    // Only the shortcuts the preferences define are global: the main
    // window's zoom keys are never asked of the portal.
    void onlyThePreferencesShortcutsAreAskedFor() {
        QTRY_VERIFY_WITH_TIMEOUT(portal_.bound.contains(QStringLiteral("mirvok-6-524288")), 30000);
        QStringList triggers = portal_.asked;
        triggers.removeDuplicates();
        triggers.sort();
        QCOMPARE(triggers, QStringList({QStringLiteral("ALT+z"), QStringLiteral("CTRL+ALT+x")}));
    }

    // Focus going back and forth between Mirvok and another program binds
    // nothing again; a portal that starts again gets a new session, bound
    // once.
    void shortcutsAreBoundOncePerSession() {
        QTRY_VERIFY_WITH_TIMEOUT(portal_.binds >= 1, 30000);
        QCOMPARE(portal_.binds, 1);
        QProcess target;
        startTarget(target, "wayland");
        auto targetFocused = seenOnce([&] { return focusedPid() == target.processId(); });
        QTRY_VERIFY_WITH_TIMEOUT(targetFocused(), 30000);
        // Each move waits until Mirvok has handled it: only then has it
        // had its chance to bind again, and the next move cannot merge
        // with it.
        QTRY_VERIFY_WITH_TIMEOUT(!mirvokActive(), 30000);
        for (int i = 0; i < 3; ++i) {
            auto toMirvok = seenOnce([&] { return focus(mirvok_.processId()); });
            QTRY_VERIFY_WITH_TIMEOUT(toMirvok(), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(mirvokActive(), 30000);
            auto toTarget = seenOnce([&] { return focus(target.processId()); });
            QTRY_VERIFY_WITH_TIMEOUT(toTarget(), 30000);
            QTRY_VERIFY_WITH_TIMEOUT(!mirvokActive(), 30000);
        }
        // Before the target goes: the compositor then gives Mirvok the
        // focus once more.
        QCOMPARE(portal_.binds, 1);
        target.kill();
        QVERIFY(target.waitForFinished());
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop")));
        QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        QTRY_VERIFY_WITH_TIMEOUT(portal_.sessions >= 2, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(portal_.binds >= 2, 30000);
        QVERIFY(log_.contains("shortcuts bound:"));
        QCOMPARE(portal_.sessions, 2);
        QCOMPARE(portal_.binds, 2);
    }

    // The selection watch that ends (here: its child killed) comes back.
    void selectionWatchComesBack() {
        qint64 child = 0;
        QVERIFY(QTest::qWaitFor([&] { return (child = watchChild()) > 0; }, 30000));
        const qsizetype from = log_.size();
        QCOMPARE(::kill(pid_t(child), SIGKILL), 0);
        QTRY_VERIFY_WITH_TIMEOUT(log_.indexOf("primary selection watch ended", from) > 0, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(watchChild() > 0 && watchChild() != child, 30000);
        run(QStringLiteral("wl-copy"), {QStringLiteral("--primary"), QStringLiteral("afterlife")});
        QTRY_VERIFY_WITH_TIMEOUT(looked(QStringLiteral("afterlife")), 30000);
    }

    // A selection that was there before Mirvok started is not looked up;
    // the first one made after is.
    void selectionMadeBeforeStartIsNotLookedUp() {
        stopMirvok();
        run(QStringLiteral("wl-copy"), {QStringLiteral("--primary"), QStringLiteral("beforehand")});
        startMirvok();
        QTRY_VERIFY_WITH_TIMEOUT(log_.contains("primary selection watch: first report"), 30000);
        run(QStringLiteral("wl-copy"), {QStringLiteral("--primary"), QStringLiteral("afterwards")});
        QTRY_VERIFY_WITH_TIMEOUT(looked(QStringLiteral("afterwards")), 30000);
        // Offered as a selection it would have been said so at once, long
        // before the next one was looked up.
        QVERIFY(!log_.contains("primary selection: beforehand"));
        QVERIFY(!looked(QStringLiteral("beforehand")));
    }

    // The tests above ran without a tray; started where a StatusNotifierItem
    // watcher runs, the icon registers with it.
    void trayIconRegistersWithAWatcher() {
        stopMirvok();
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY(bus.registerVirtualObject(QStringLiteral("/StatusNotifierWatcher"), &tray_));
        QVERIFY(bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
        startMirvok();
        QTRY_VERIFY_WITH_TIMEOUT(!tray_.items.isEmpty(), 30000);
        QCOMPARE(qint64(bus.interface()->servicePid(tray_.items.first()).value()), mirvok_.processId());
    }
};

QTEST_GUILESS_MAIN(TestWaylandSession)
#include "tst_wayland_session.moc"
