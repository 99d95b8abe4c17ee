#include "capture/ScrTransController.h"

#include "capture/CaptureRoad.h"
#include "capture/ScrTransBridge.h"
#include "capture/ScrTransViews.h"
#include "platform/NotificationCenter.h"
#include "query/AppConstants.h"
#include "query/DictUtils.h"
#include "window/FrameWndController.h"
#include "window/ImageLibrary.h"
#include "window/ShellServices.h"
#include "window/pages/WebPageHost.h"
#include "wordbook/MVWordBook.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QLoggingCategory>
#include <QScreen>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QWindow>
#include <cmath>
#include <utility>

namespace {
Q_LOGGING_CATEGORY(lcPopup, "mirvok.capture.popup", QtInfoMsg)
constexpr int kCorner = 30;
constexpr int kStar = 16;
constexpr int kMarkStrip = 8;
const QColor kInBook(228, 55, 54);
const QColor kNotInBook(251, 133, 139);
ScrTransController* g_instance = nullptr;
}  // namespace

ScrTransController* ScrTransController::getInstance() {
    if (!g_instance) {
        g_instance = new ScrTransController();
        // Goes with the application, before the widgets' last chance.
        if (auto* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, [] { delete g_instance; });
    }
    return g_instance;
}

bool ScrTransController::isShown() { return g_instance && g_instance->bShow(); }

ScrTransController::ScrTransController() {
    setUp();
    drawnCheck_.setSingleShot(true);
    drawnCheck_.setInterval(100);
    connect(&drawnCheck_, &QTimer::timeout, this, &ScrTransController::showPageIfDrawn);
    unmapFallback_.setSingleShot(true);
    unmapFallback_.setInterval(500);
    connect(&unmapFallback_, &QTimer::timeout, this, &ScrTransController::finishUnmap);
    // A star read while another program held the word book came back empty.
    connect(&MVWordBook::sharedInstance(), &MVWordBook::storeAvailable, this, [this] {
        if (!title_.isEmpty()) changeFavoriteButtonState(MVWordBook::sharedInstance().hasWord(title_));
    });
}

ScrTransController::~ScrTransController() {
    if (g_instance == this) g_instance = nullptr;
    CaptureRoad::current().setPopupWindow(0);
    delete noLayeredView_;
}

QWidget* ScrTransController::window() const { return noLayeredView_; }

void ScrTransController::setUp() {
    noLayeredView_ = new MVScrTranRoundWndView();
    QWidget* w = noLayeredView_;
    // A Wayland tooltip is a popup of one of our own surfaces that had the
    // user's input; the main window is usually hidden, so there the popup is
    // a top-level of its own. Its fixed size lets tiling compositors float it;
    // where it goes is theirs to decide (move() reaches no compositor).
    wayland_ = QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
    w->setWindowFlags((wayland_ ? Qt::Tool : Qt::ToolTip) | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                      | Qt::WindowDoesNotAcceptFocus);
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    if (CaptureRoad::current().translucentWindows()) w->setAttribute(Qt::WA_TranslucentBackground);
    w->setFocusPolicy(Qt::NoFocus);
    w->resize(kWidth, 1);
    w->installEventFilter(this);

    host_ = new WebPageHost(w);
    host_->setBridgeMethods({{QStringLiteral("resizeWnd"), 1}, {QStringLiteral("doQueryFullWord"), 0}});
    bridge_ = new ScrTransBridge(this, {[this](double h) { resizeWnd(h); }, [this] { doQueryFullWord(); }}, this);
    host_->setBridgeObject(bridge_);
    // The page never navigates anywhere itself.
    host_->setNavigationFilter([](const QUrl&) { return false; });
    host_->view()->page()->setBackgroundColor(Qt::transparent);
    host_->view()->setFocusPolicy(Qt::NoFocus);
    host_->view()->setContextMenuPolicy(Qt::NoContextMenu);
    host_->view()->setGeometry(pageGeometry());
    host_->loadResourcePage(QStringLiteral("wordstroke.html"));

    favoriteBackView_ = new MVScrTransTriangleVIew(w);
    favoriteBackView_->resize(kCorner, kCorner);
    favoriteButton_ = new MVClickableView(favoriteBackView_);
    favoriteButton_->setGeometry(kCorner - kStar - 2, 2, kStar, kStar);
    auto* image = new QLabel(favoriteButton_);
    image->setGeometry(favoriteButton_->rect());
    image->setAttribute(Qt::WA_TransparentForMouseEvents);
    favoriteButton_->setImageView(image);
    favoriteButton_->setDelegate(this);
    favoriteButton_->setCursor(Qt::PointingHandCursor);
    changeFavoriteButtonState(false);
    favoriteBackView_->setColor(QColor(189, 65, 64));
}

QPointF ScrTransController::pointerPos() const { return pointer_ ? pointer_() : QPointF(QCursor::pos()); }

QRect ScrTransController::availableAt(const QPointF& p) const {
    QScreen* s = QGuiApplication::screenAt(p.toPoint());
    if (!s) s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1280, 1024);
}

QPoint ScrTransController::setLocation(const QPointF& pointer, const QSize& size, const QRect& available) {
    const int x = int(pointer.x());
    const int y = int(pointer.y());
    const int right = available.x() + available.width();
    const int bottom = available.y() + available.height();
    int left = x + 5 < right ? x + 5 : x;
    if (left + size.width() > right) left = left - size.width() - 25;
    int top = y + 15;
    if (top + size.height() > bottom) top = y + 15 - size.height();
    // Whatever the arithmetic, the popup stays on the pointer's screen.
    left = qBound(available.x(), left, qMax(available.x(), right - size.width()));
    top = qBound(available.y(), top, qMax(available.y(), bottom - size.height()));
    return {left, top};
}

bool ScrTransController::showWindow(const QString& html, const WordStrokeXMLResultPtr& result,
                                    std::optional<QPointF> at) {
    if (result) {
        trans_ = result->trans;
        phonetic_ = result->phone;
    }
    if (html.isEmpty() || !result || result->title.isEmpty()) return false;
    changeFavoriteButtonState(MVWordBook::sharedInstance().hasWord(result->title));
    title_ = result->title;
    if (bShow_) hideWindow();
    showPoint_ = at ? *at : pointerPos();
    bShow_ = true;
    // The last word's window may still be on its way off a Wayland screen:
    // this word's follows it, not drawn into it.
    if (unmapPending_) presentAfterUnmap_ = html;
    else present(html);
    return true;
}

void ScrTransController::present(const QString& html) {
    QWidget* w = noLayeredView_;
    w->setWindowTitle(title_);
    // The view goes on drawing the last page it was given until the engine
    // sends a frame of this one: it stays out of sight until the page's mark
    // says this word's page is drawn (showPageIfDrawn).
    ++painting_;
    pageInSight_ = false;
    sized_ = false;
    // Shown at once, a line high, so the page lays out at the popup's width;
    // the page's height then sizes it.
    height_ = 1;
    const QRect avail = availableAt(showPoint_);
    place(QRect(setLocation(showPoint_, QSize(kWidth, height_), avail), QSize(kWidth, height_)));
    host_->setInnerHtml(QStringLiteral("result"), html);
    host_->runScript(QStringLiteral("(function(){var m=document.getElementById('painted');if(m)m.style.background=%1;})();")
                         .arg(WebPageHost::jsString(markColor(painting_).name())));
    host_->runScript(QStringLiteral("getValue();"));
    pendingShow_ = true;
    exposed_ = false;
    w->show();
    w->raise();
    favoriteBackView_->raise();
    if (w->winId()) CaptureRoad::current().setPopupWindow(quint64(w->winId()));
    if (QWindow* handle = w->windowHandle()) handle->installEventFilter(this);
    // The page's own widget: its turns are the view taking in a new frame.
    if (QWidget* page = host_->view()->focusProxy()) page->installEventFilter(this);
}

void ScrTransController::hideWindow() {
    if (bShow_) qCDebug(lcPopup) << "popup hidden";
    bShow_ = false;
    pendingShow_ = false;
    presentAfterUnmap_.reset();
    drawnCheck_.stop();
    unmap();
}

void ScrTransController::unmap() {
    QWidget* w = noLayeredView_;
    QWindow* handle = w->windowHandle();
    if (!wayland_ || !handle || !w->isVisible()) {
        w->hide();
        return;
    }
    // A hide while the compositor answers a frame aborts the process (Qt's
    // Wayland client then destroys the frame callback twice, see README).
    // An update request comes once no frame is awaited; the window, not
    // drawn meanwhile, goes then, or once a silent compositor had its time.
    if (unmapPending_) return;
    unmapPending_ = true;
    w->setUpdatesEnabled(false);
    handle->requestUpdate();
    unmapFallback_.start();
}

void ScrTransController::finishUnmap() {
    if (!unmapPending_) return;
    unmapPending_ = false;
    unmapFallback_.stop();
    noLayeredView_->hide();
    noLayeredView_->setUpdatesEnabled(true);
    if (presentAfterUnmap_)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (auto html = std::exchange(presentAfterUnmap_, std::nullopt)) present(*html);
            },
            Qt::QueuedConnection);
}

void ScrTransController::dismiss() {
    hideWindow();
    // The user is done with this word: selected again, it is looked up again.
    CaptureRoad::current().popupDismissed();
}

void ScrTransController::place(const QRect& frame) {
    QWidget* w = noLayeredView_;
    // A fixed size is what a Wayland compositor sees of the page's height.
    if (wayland_) w->setFixedSize(frame.size());
    w->setGeometry(frame);
    // Qt 6.4's Wayland client tells the compositor a new size only while
    // the window counts as exposed, and it stops counting so when a frame's
    // answer is 100 ms late (a busy machine): the page then comes in a
    // taller buffer, but the compositor keeps the popup a line high.
    if (QWindow* handle = w->windowHandle(); wayland_ && w->isVisible() && handle && !handle->isExposed())
        sizeUntold_ = true;
    host_->view()->setGeometry(pageGeometry());
    favoriteBackView_->move(w->width() - kCorner, 0);
}

void ScrTransController::resizeWnd(double value) {
    // A page's answer while its word waits for the last window to go sizes
    // that window.
    if (!bShow_ || presentAfterUnmap_) return;
    const QRect avail = availableAt(showPoint_);
    // Page script may say anything: NaN, infinities, negatives, huge values.
    if (!std::isfinite(value)) return;
    const int h = int(qBound(1.0, value - 3, double(qMax(1, avail.height()))));
    height_ = h;
    const QSize size(kWidth, h);
    place(QRect(setLocation(showPoint_, size, avail), size));
    favoriteBackView_->raise();
    sized_ = true;
    if (pendingShow_) showPageIfDrawn();
}

QRect ScrTransController::pageGeometry() const {
    // The view reaches kMarkStrip below the window's edge, where the page
    // draws its mark unseen. Out of sight it stays shown, above the window,
    // so the engine goes on drawing into it at the popup's size.
    const QRect page(0, 0, noLayeredView_->width(), noLayeredView_->height() + kMarkStrip);
    return pageInSight_ ? page : page.translated(0, -page.height());
}

QColor ScrTransController::markColor(quint32 painting) {
    // Four levels a channel, 48 apart and far from a page's transparent or
    // dark ground: the 63 pages shown before never pass for this one.
    auto channel = [painting](int digit) { return 80 + 48 * int((painting >> (2 * digit)) & 3); };
    return QColor(channel(0), channel(1), channel(2));
}

void ScrTransController::showPageIfDrawn() {
    checkQueued_ = false;
    if (!pendingShow_ || !sized_) return;
    QWidget* view = host_->view();
    const QImage shot = view->grab(QRect(kMarkStrip / 2, view->height() - kMarkStrip / 2, 1, 1)).toImage();
    if (!shot.isNull()) {
        const QColor seen = shot.pixelColor(0, 0), want = markColor(painting_);
        const bool same = seen.alpha() == 255 && qAbs(seen.red() - want.red()) < 16
                          && qAbs(seen.green() - want.green()) < 16 && qAbs(seen.blue() - want.blue()) < 16;
        if (!same) {
            // Looked at again on the page widget's next turn (eventFilter),
            // and at the latest then, for a build that takes frames in on
            // other turns.
            drawnCheck_.start();
            return;
        }
    }
    // Drawn, or a view whose pixels cannot be read: shown as it is.
    drawnCheck_.stop();
    pageInSight_ = true;
    host_->view()->setGeometry(pageGeometry());
    favoriteBackView_->raise();
    pendingShow_ = false;
    qCDebug(lcPopup).noquote() << "popup drawn:" << title_;
    emit shown();
}

void ScrTransController::doQueryFullWord() {
    qCDebug(lcPopup) << "doQueryFullWord";
    chaciClick();
}

void ScrTransController::chaciClick() {
    const QString word = title_;
    if (auto* frame = qobject_cast<FrameWndController*>(DictUtils::appDelegate())) {
        frame->showWindow();
        frame->jumpToTab(0, word);
    }
    hideWindow();
}

QString ScrTransController::convertArrayToString(const QStringList& trans) {
    if (trans.isEmpty()) return QString();
    return trans.join(QStringLiteral("\\n"));
}

bool ScrTransController::isFavorite() const { return favoriteButton_->isStateOn; }

QColor ScrTransController::cornerColor() const { return favoriteBackView_->color(); }

void ScrTransController::changeFavoriteButtonState(bool on) {
    favoriteButton_->isStateOn = on;
    favoriteBackView_->setColor(on ? kInBook : kNotInBook);
    const QString name =
        on ? QStringLiteral("img_floatWnd_favorite_pressed_icon") : QStringLiteral("img_floatWnd_favorite_normal_icon");
    if (QLabel* image = favoriteButton_->imageView()) image->setPixmap(ImageLibrary::pixmap(name, QSize(kStar, kStar)));
}

void ScrTransController::didClickOnView(MVClickableView* view) {
    if (view != favoriteButton_ || title_.isEmpty()) return;
    MVWordBook& book = MVWordBook::sharedInstance();
    if (favoriteButton_->isStateOn) {
        // Emptied once the word is out of the file; a failure leaves it
        // filled and the word book tells the user why.
        const QString word = title_;
        book.delWord(word, this, [this, word](bool removed) {
            if (removed && title_ == word)
                changeFavoriteButtonState(false);
        });
        ShellServices::wordBook().startSync(false);
    } else {
        // Filled once the row is in the file; a failure leaves it empty and
        // the word book tells the user why. The popup may show another word
        // by then.
        const QString word = title_;
        book.addWord(word, phonetic_, convertArrayToString(trans_), this, [this, word](bool stored) {
            if (stored && title_ == word)
                changeFavoriteButtonState(true);
        });
        ShellServices::wordBook().startSync(false);
    }
}

void ScrTransController::handleEnteredExited(bool entered) {
    if (entered) {
        // A window that takes no focus still gets clicks and the wheel on
        // X11; bringing it to the front is all "key" needs to mean here.
        noLayeredView_->raise();
        NotificationCenter::defaultCenter().post(MVEnterScreenTransWindow, this);
    } else {
        NotificationCenter::defaultCenter().post(MVExitScreenTransWindow, this);
    }
}

void ScrTransController::clickedInPage(const QPointF& at) {
    // Only the page knows its links; a click beside them dismisses the
    // popup, which on Wayland has no other way to learn of a click elsewhere.
    const QString word = title_;
    host_->runScript(QStringLiteral("(function(){var e=document.elementFromPoint(%1,%2);"
                                    "return !!(e&&e.closest&&e.closest('a,[data-fullword]'));})()")
                         .arg(at.x())
                         .arg(at.y()),
                     [this, word](const QVariant& onLink) {
                         // A page going away answers an invalid value, with the
                         // popup half destroyed: only a real answer counts.
                         const bool answered = onLink.metaType() == QMetaType::fromType<bool>();
                         if (answered && !onLink.toBool() && bShow_ && title_ == word) dismiss();
                     });
}

bool ScrTransController::eventFilter(QObject* watched, QEvent* e) {
    QWidget* w = noLayeredView_;
    const bool pageTurn = e->type() == QEvent::Timer || e->type() == QEvent::UpdateLater;
    if (pageTurn && pendingShow_ && sized_ && !checkQueued_ && watched == host_->view()->focusProxy()) {
        // The page's widget takes in a frame from the engine on these turns
        // (a timer, or a posted update when drawn on the CPU): looked at
        // once the turn is over.
        checkQueued_ = true;
        QMetaObject::invokeMethod(this, &ScrTransController::showPageIfDrawn, Qt::QueuedConnection);
    }
    if (watched == w->windowHandle()) {
        if (e->type() == QEvent::UpdateRequest && unmapPending_) finishUnmap();
        // The same size again reaches Qt's Wayland window, which says it
        // now that the window is exposed (see place()).
        if (e->type() == QEvent::Expose && w->windowHandle()->isExposed() && std::exchange(sizeUntold_, false)) {
            qCDebug(lcPopup) << "popup size told again:" << w->size();
            w->windowHandle()->resize(w->windowHandle()->size());
        }
        // What the user sees: the compositor has put the window on screen.
        if (e->type() == QEvent::Expose && bShow_ && !exposed_ && w->windowHandle()->isExposed()) {
            exposed_ = true;
            qCDebug(lcPopup).noquote() << "popup exposed:" << title_;
        }
        return QObject::eventFilter(watched, e);
    }
    if (wayland_ && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape
        && (watched == w || watched == host_->view()->focusProxy())) {
        dismiss();
        return true;
    }
    const bool press = e->type() == QEvent::MouseButtonPress, release = e->type() == QEvent::MouseButtonRelease;
    if (wayland_ && (press || release) && watched == host_->view()->focusProxy()) {
        const auto* m = static_cast<QMouseEvent*>(e);
        // A click, not the end of a drag that selects the popup's text.
        if (m->button() == Qt::LeftButton && press) pressedAt_ = m->position();
        if (m->button() == Qt::LeftButton && release && (m->position() - pressedAt_).manhattanLength() <= 5)
            clickedInPage(m->position());
    }
    if (watched == w) {
        if (e->type() == QEvent::Enter) handleEnteredExited(true);
        else if (e->type() == QEvent::Leave) handleEnteredExited(false);
        else if (e->type() == QEvent::Hide) handleEnteredExited(false);
    }
    return QObject::eventFilter(watched, e);
}
