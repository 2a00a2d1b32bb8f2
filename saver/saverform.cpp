// SPDX-License-Identifier: GPL-3.0-or-later
#include "saver/saverform.h"

#include "common/clock.h"
#include "common/password.h"
#include "common/paths.h"
#include "picture/picture.h"
#include "platform/mainscreen.h"
#include "platform/services.h"
#include "saver/activitywatch.h"
#include "saver/choose.h"
#include "saver/failclosed.h"
#include "saver/keyposition.h"
#include "saver/passform.h"
#include "saver/settings.h"
#include "saver/x11window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

namespace quorvel {

TImage::TImage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("Image"));
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TImage::setPicture(const QImage& picture)
{
    m_picture = picture;
    update();
}

void TImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (m_picture.isNull())
        return;
    // The picture was rendered to the area's size; centred should the area
    // have turned out different.
    const QSizeF size = m_picture.deviceIndependentSize();
    const QPointF at((width() - size.width()) / 2.0, (height() - size.height()) / 2.0);
    painter.drawImage(at, m_picture);
}

void TImage::mouseMoveEvent(QMouseEvent* event)
{
    emit mouseMoved(event->globalPosition().toPoint());
    QWidget::mouseMoveEvent(event);
}

TSaverSide::TSaverSide(TSaverForm* form, QScreen* screen)
    : QWidget(form, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), m_form(form),
      m_screen(screen)
{
    setObjectName(QStringLiteral("SaverSide"));
    setWindowTitle(QStringLiteral("SaverForm"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    setGeometry(screen->geometry());
    Image = new TImage(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Image);
    connect(Image, &TImage::mouseMoved, form, &TSaverForm::ImageMouseMove);
}

void TSaverSide::keyPressEvent(QKeyEvent* event)
{
    if (m_form->ForwardToPrompt(event))
        return;
    // By the key's place, as in the main window.
    if (m_form->FormKeyDown(PositionKey(event->key(), event->nativeScanCode()), event->modifiers()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

void TSaverSide::closeEvent(QCloseEvent* event)
{
    if (m_form->CloseRequested(this))
        QWidget::closeEvent(event);
    else
        event->ignore();
}

void TSaverSide::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        QTimer::singleShot(0, m_form, [form = m_form] { form->Uncover(); });
}

void TSaverSide::recreateWindow()
{
    // The old window is gone on the server; Qt's calls on it fail harmlessly.
    hide();
    destroy(true, true);
    create();
    if (QWindow* window = windowHandle())
        window->setScreen(m_screen);
    setGeometry(m_screen->geometry());
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        SkipTaskbar(winId());
    showFullScreen();
}

namespace {

void DefaultErrorBox(QWidget* parent, const QString& message)
{
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), message, QMessageBox::Ok,
                    parent);
    box.exec();
}

class SilentBeeper : public IBeeper
{
public:
    void beep() override {}
};

void SetColors(QLabel* label, const QColor& text, const QColor& back)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Window, back);
    label->setPalette(palette);
}

} // namespace

TSaverForm::TSaverForm(SaverFormContext context, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_context(std::move(context))
{
    if (!m_context.clock)
        m_context.clock = &SystemClock();
    setObjectName(QStringLiteral("SaverForm"));
    setWindowTitle(QStringLiteral("SaverForm"));
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);

    // The information line goes to the main monitor.
    QScreen* screen = MainScreen(m_context.platform ? m_context.platform->screen.get() : nullptr);
    m_screenRect = screen ? screen->geometry() : QRect(0, 0, 640, 480);
    setGeometry(m_screenRect);
    // Every other monitor gets a window of its own.
    for (QScreen* other : QGuiApplication::screens()) {
        if (other != screen && !other->geometry().isEmpty())
            Sides.append(new TSaverSide(this, other));
    }

    Image = new TImage(this);
    Info = new QLabel(this);
    Info->setObjectName(QStringLiteral("Info"));
    Info->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    Info->setAutoFillBackground(true);
    QFont font = Info->font();
    font.setPixelSize(11);
    font.setBold(true);
    Info->setFont(font);
    // The designed 13 pixels, or a whole line of the font where it is taller.
    Info->setFixedHeight(std::max(kInfoHeight, Info->fontMetrics().height()));
    SetColors(Info, Qt::white, Qt::black);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Image, 1);
    layout->addWidget(Info);
    connect(Image, &TImage::mouseMoved, this, &TSaverForm::ImageMouseMove);

    Timer = new QTimer(this);
    Timer->setInterval(1000);
    connect(Timer, &QTimer::timeout, this, &TSaverForm::TimerTimer);

    Info->setText(InfoText(1, m_context.clock->now()));

    const QPoint cursor = QCursor::pos();
    StartX = cursor.x();
    StartY = cursor.y();
    QGuiApplication::setOverrideCursor(Qt::BlankCursor);
    m_cursorHidden = true;

    const SaverSettings settings = ReadSaverSettings();
    Image->Stretch = settings.stretch;
    Image->Fill = settings.fill == SaverFill::Zoom    ? StretchMode::Zoom
                  : settings.fill == SaverFill::Scale ? StretchMode::Scale
                  : settings.stretch                  ? StretchMode::FitToScreen
                                                      : StretchMode::Original;
    Ticker = TSlideshowTicker(settings.switchInterval);
    Access.accessKey = settings.accessKey;
    Access.accessShiftState = settings.accessShiftState;
    Access.accessTimes = settings.accessTimes;
    AccessPassword = settings.accessPassword;
    PictureFolder = WallpaperFolderFromSetting(settings.wallpaperFolderValue);

    m_guard = new QTimer(this);
    m_guard->setInterval(250);
    connect(m_guard, &QTimer::timeout, this, &TSaverForm::GuardTick);
    connect(qApp, &QGuiApplication::focusWindowChanged, this, &TSaverForm::FocusChanged);

    Timer->start();
    ChooseNextPicture();
    Ticker.SecondsLeft = Ticker.SwitchInterval;
    StartActivityWatch();
}

void TSaverForm::StartActivityWatch()
{
    IIdleTime* idle = m_context.platform ? m_context.platform->idle.get() : nullptr;
    if (Access.accessKey != 0 || !idle || !m_context.watchActivity.value_or(RunsOnWayland()))
        return;
    m_activity = std::make_unique<TActivityWatch>(*idle);
    m_activity->Start();
    m_activityTimer = new QTimer(this);
    m_activityTimer->setInterval(100);
    connect(m_activityTimer, &QTimer::timeout, this, &TSaverForm::ActivityTick);
    m_activityTimer->start();
}

// On Wayland a key reaches the slideshow only once the compositor has given
// its window the keyboard; one typed while the window was being mapped went
// to nobody. The compositor still counted it as input.
void TSaverForm::ActivityTick()
{
    // Read even while an error box is up, so that its own clicks and keys
    // are behind us once it has gone.
    const bool input = m_activity->InputSeen();
    if (!input || m_showingError || m_asking || m_ending || Access.accessKey != 0)
        return;
    m_activityTimer->stop();
    m_released = true;
    close();
}

TSaverForm::~TSaverForm()
{
    m_ending = true;
    m_guard->stop();
    if (m_activityTimer)
        m_activityTimer->stop();
    ReleaseInput();
    m_wantGrab = false;
    if (m_inhibited && m_context.platform && m_context.platform->inhibitor)
        m_context.platform->inhibitor->release();
    if (m_cursorHidden)
        QGuiApplication::restoreOverrideCursor();
}

IBeeper& TSaverForm::Beeper()
{
    static SilentBeeper silent;
    if (m_context.platform && m_context.platform->beeper)
        return *m_context.platform->beeper;
    return silent;
}

QSize TSaverForm::AreaSize() const
{
    return QSize(m_screenRect.width(), qMax(0, m_screenRect.height() - Info->height()));
}

void TSaverForm::ChooseNextPicture()
{
    StopTimer();
    QCoreApplication::processEvents();
    const PictureChoice choice = ChooseNextPictureName(PictureFolder, *m_context.clock);
    if (choice.failed) {
        Beeper().beep();
        ShowError(NoPicturesMessage(PictureFolder));
    }
    QImage picture;
    if (!choice.path.isEmpty()) {
        try {
            const qreal ratio = devicePixelRatioF();
            picture = RenderPicture(choice.path, AreaSize() * ratio, Image->Fill);
            picture.setDevicePixelRatio(ratio);
        } catch (const std::exception&) {
            picture = QImage(); // a damaged or vanished picture leaves the screen black
        }
    }
    Image->setPicture(picture);
    ChooseSidePictures();
    QCoreApplication::processEvents();
    StartTimer();
    QCoreApplication::processEvents();
}

// Each other monitor draws its own picture from the same cycle. A failure
// there leaves that monitor black; the primary window reports the folder.
void TSaverForm::ChooseSidePictures()
{
    for (TSaverSide* side : std::as_const(Sides)) {
        QImage picture;
        const PictureChoice choice = ChooseNextPictureName(PictureFolder, *m_context.clock);
        if (!choice.path.isEmpty()) {
            try {
                const qreal ratio = side->devicePixelRatioF();
                picture = RenderPicture(choice.path, side->monitor()->geometry().size() * ratio,
                                        Image->Fill);
                picture.setDevicePixelRatio(ratio);
            } catch (const std::exception&) {
                picture = QImage();
            }
        }
        side->Image->setPicture(picture);
    }
}

void TSaverForm::ShowSides()
{
    for (TSaverSide* side : std::as_const(Sides)) {
        if (side->isVisible())
            continue;
        side->setGeometry(side->monitor()->geometry());
        static_cast<void>(side->winId());
        if (QWindow* window = side->windowHandle())
            window->setScreen(side->monitor());
        if (QGuiApplication::platformName() == QLatin1String("xcb"))
            SkipTaskbar(side->winId());
        side->showFullScreen();
    }
}

void TSaverForm::closeEvent(QCloseEvent* event)
{
    if (!CloseRequested(this)) {
        event->ignore();
        return;
    }
    m_ending = true;
    m_guard->stop();
    for (TSaverSide* side : std::as_const(Sides))
        side->hide();
    QWidget::closeEvent(event);
}

QList<QWidget*> TSaverForm::Windows()
{
    QList<QWidget*> windows{this};
    for (TSaverSide* side : std::as_const(Sides))
        windows.append(side);
    return windows;
}

bool TSaverForm::failsClosed() const
{
    // Drawn into the session's lock, the saver has no window to leave: the
    // compositor holds the session.
    if (heldByLock())
        return false;
    if (m_context.failClosed)
        return *m_context.failClosed;
    return RunsOnWayland();
}

bool TSaverForm::CloseRequested(QWidget* window)
{
    if (m_ending || !Protected()) {
        // Any window closed ends the whole saver, as any key would.
        if (window != this)
            QTimer::singleShot(0, this, [this] { End(); });
        return true;
    }
    // Protected: nobody closes the slideshow without the key or the password.
    if (heldByLock())
        return false;
    if (failsClosed())
        QTimer::singleShot(0, this, &TSaverForm::FailClosed);
    else
        QTimer::singleShot(0, this, &TSaverForm::Uncover);
    return false;
}

void TSaverForm::End()
{
    if (m_ending && !isVisible())
        return;
    m_ending = true;
    m_released = true;
    if (m_prompt)
        m_prompt->abandon();
    // A running AskPassword closes the window once its loop has ended.
    if (!m_asking)
        close();
}

void TSaverForm::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (!m_ending && !FirstActivate && Protected() && failsClosed())
        QTimer::singleShot(0, this, &TSaverForm::FailClosed);
}

void TSaverForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isMinimized() || m_ending)
        return;
    if (Protected() && failsClosed())
        QTimer::singleShot(0, this, &TSaverForm::FailClosed);
    else
        QTimer::singleShot(0, this, &TSaverForm::Uncover);
}

void TSaverForm::Uncover()
{
    if (m_ending || heldByLock())
        return;
    for (QWidget* window : Windows()) {
        if (window->isMinimized() || !window->isVisible()) {
            window->setWindowState((window->windowState() & ~Qt::WindowMinimized) |
                                   Qt::WindowFullScreen);
            window->show();
        }
        window->raise();
    }
    QWidget* host = grabHost() ? grabHost() : this;
    host->activateWindow();
    if (m_wantGrab) {
        m_grabbed = false;
        m_grabTries = 0;
        GrabInput();
    }
}

void TSaverForm::recreateWindow()
{
    hide();
    destroy(true, true);
    create();
    setGeometry(m_screenRect);
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        SkipTaskbar(winId());
    showFullScreen();
}

// X11: whatever a window manager or another client did to the slideshow
// windows is undone here, a few times a second.
void TSaverForm::GuardTick()
{
    if (m_ending || m_showingError || m_failing || !m_watch || heldByLock())
        return;
    QList<quint64> ours;
    for (QWidget* window : Windows())
        ours.append(quint64(window->winId()));
    bool restored = false;
    for (QWidget* window : Windows()) {
        switch (m_watch->presence(quint64(window->winId()))) {
        case TX11WindowWatch::Presence::Gone:
            if (window == this)
                recreateWindow();
            else
                static_cast<TSaverSide*>(window)->recreateWindow();
            restored = true;
            break;
        case TX11WindowWatch::Presence::Unmapped:
            window->hide();
            window->setWindowState(Qt::WindowFullScreen);
            window->show();
            restored = true;
            break;
        case TX11WindowWatch::Presence::Shown:
            if (window->isMinimized()) {
                window->setWindowState(Qt::WindowFullScreen);
                restored = true;
            } else if (m_watch->covered(quint64(window->winId()), ours)) {
                window->raise();
                restored = true;
            }
            break;
        }
    }
    if (restored) {
        for (QWidget* window : Windows())
            window->raise();
        QWidget* host = grabHost() ? grabHost() : this;
        host->activateWindow();
    }
    // The server drops a grab whose window stops being viewable, without
    // telling: take it again, which changes nothing while it is held.
    if (m_wantGrab && Protected()) {
        m_grabbed = false;
        m_grabTries = 99;
        GrabInput();
    }
}

void TSaverForm::FocusChanged(QWindow* focus)
{
    if (!failsClosed() || FirstActivate || m_ending || !Protected())
        return;
    const auto ours = [this](QWindow* window) {
        if (!window)
            return false;
        for (QWidget* w : Windows()) {
            if (w->windowHandle() == window)
                return true;
        }
        return false;
    };
    if (ours(focus))
        return;
    // Focus moving between two of our windows passes through "none" for a
    // moment; only a focus that stays away counts.
    QTimer::singleShot(300, this, [this, ours] {
        if (!m_ending && Protected() && !ours(QGuiApplication::focusWindow()))
            FailClosed();
    });
}

void TSaverForm::FailClosed()
{
    if (m_failing || m_ending || !Protected())
        return;
    ISessionLocker* locker = m_context.platform ? m_context.platform->sessionLocker.get() : nullptr;
    FailClosedOutcome outcome = FailClosedOutcome::NotLocked;
    if (locker) {
        m_failing = true;
        const auto sleep =
            m_context.failClosedSleep
                ? m_context.failClosedSleep
                : std::function<void(qint64)>([](qint64 ms) {
                      QCoreApplication::processEvents(QEventLoop::AllEvents, int(ms));
                      QThread::msleep(ulong(ms));
                  });
        outcome = LockSessionFailClosed(*locker, *m_context.clock, sleep);
        m_failing = false;
    }
    if (outcome == FailClosedOutcome::Locked) {
        // The desktop's lock screen guards the session from now on.
        End();
        return;
    }
    Uncover();
}

void TSaverForm::mouseMoveEvent(QMouseEvent* event)
{
    // Inside the window only the picture reports movements (not the
    // information line); outside it is another monitor.
    if (!rect().contains(event->position().toPoint()))
        ImageMouseMove(event->globalPosition().toPoint());
    QWidget::mouseMoveEvent(event);
}

void TSaverForm::ShowError(const QString& message)
{
    // The box must be reachable by keyboard and mouse.
    const bool regrab = m_grabbed;
    ReleaseInput();
    m_showingError = true;
    if (m_context.errorBox)
        m_context.errorBox(this, message);
    else
        DefaultErrorBox(this, message);
    m_showingError = false;
    if (regrab) {
        m_grabTries = 0;
        GrabInput();
    }
}

void TSaverForm::TimerTimer()
{
    Ticker.TimerTimer(*this);
}

void TSaverForm::StopTimer()
{
    Timer->stop();
}

void TSaverForm::StartTimer()
{
    Timer->start(1000);
}

void TSaverForm::ShowSwitching()
{
    SetColors(Info, Qt::red, Qt::yellow);
    Info->setText(QString::fromLatin1(kSwitchingText));
    // Painted now, before the decoding blocks the event loop.
    if (Info->isVisible())
        Info->repaint();
    QCoreApplication::processEvents();
}

void TSaverForm::ShowInfo(int infoIndex)
{
    SetColors(Info, Qt::white, Qt::black);
    Info->setText(InfoText(infoIndex, m_context.clock->now()));
}

void TSaverForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormShow();
}

void TSaverForm::FormShow()
{
    ShowSides();
    static_cast<void>(winId());
    if (QGuiApplication::platformName() == QLatin1String("xcb") && FirstActivate)
        SkipTaskbar(winId());
    if (FirstActivate) {
        // Without a window manager nobody activates the window: do it here.
        QTimer::singleShot(0, this, [this] {
            activateWindow();
            setFocus();
        });
        QTimer::singleShot(1000, this, [this] {
            if (FirstActivate)
                FormActivate();
        });
    }
}

bool TSaverForm::event(QEvent* event)
{
    if (event->type() == QEvent::WindowActivate && FirstActivate)
        FormActivate();
    return QWidget::event(event);
}

void TSaverForm::FormActivate()
{
    if (!FirstActivate)
        return;
    FirstActivate = false;
    raise();
    // Only a protected saver keeps the desktop's own locker away: an
    // unprotected slideshow must not stop the user's locker from starting.
    if (Protected() && m_context.platform && m_context.platform->inhibitor) {
        m_context.platform->inhibitor->inhibit();
        m_inhibited = true;
    }
    // Only an X11 session lets a client grab keyboard and pointer.
    if (m_context.grabInput && QGuiApplication::platformName() == QLatin1String("xcb")) {
        m_wantGrab = true;
        m_grabTries = 0;
        GrabInput();
    }
    if (m_context.guardWindows && !heldByLock() &&
        QGuiApplication::platformName() == QLatin1String("xcb")) {
        m_watch = std::make_unique<TX11WindowWatch>();
        m_guard->start();
    }
    if (m_context.lowerPriority)
        SetIdlePriority();
}

void TSaverForm::GrabInput()
{
    QWidget* host = grabHost() ? grabHost() : this;
    if (!m_wantGrab || m_grabbed || !host->windowHandle())
        return;
    QWindow* window = host->windowHandle();
    const bool keyboard = window->setKeyboardGrabEnabled(true);
    const bool mouse = keyboard && window->setMouseGrabEnabled(true);
    if (keyboard && mouse) {
        m_grabbed = true;
        m_grabWindow = window;
        return;
    }
    if (keyboard)
        window->setKeyboardGrabEnabled(false);
    // The server refuses while another client holds a grab (a menu that is
    // open, a key held down): try again for a while.
    if (++m_grabTries < 100)
        QTimer::singleShot(100, this, [this] { GrabInput(); });
}

void TSaverForm::ReleaseInput()
{
    if (!m_grabbed)
        return;
    m_grabbed = false;
    if (QWindow* window = m_grabWindow.data()) {
        window->setMouseGrabEnabled(false);
        window->setKeyboardGrabEnabled(false);
    }
    m_grabWindow = nullptr;
}

void TSaverForm::MoveGrabTo(QWidget* host)
{
    if (host != grabHost()) {
        ReleaseInput();
        m_grabHost = host;
        m_grabTries = 0;
        GrabInput();
    }
    host->raise();
    host->activateWindow();
}

QWidget* TSaverForm::PromptHost()
{
    // The lock draws the main window on the first output.
    if (heldByLock())
        return this;
    if (failsClosed()) {
        // Where the keys typed go.
        QWindow* focus = QGuiApplication::focusWindow();
        for (QWidget* window : Windows()) {
            if (focus && window->windowHandle() == focus)
                return window;
        }
        return this;
    }
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    for (TSaverSide* side : std::as_const(Sides)) {
        if (side->monitor() == screen && side->isVisible())
            return side;
    }
    return this;
}

bool TSaverForm::ForwardToPrompt(QKeyEvent* event)
{
    if (!m_asking)
        return false;
    if (m_prompt && m_prompt->Pass->isVisible())
        QCoreApplication::sendEvent(m_prompt->Pass, event);
    event->accept();
    return true;
}

void TSaverForm::keyPressEvent(QKeyEvent* event)
{
    if (ForwardToPrompt(event))
        return;
    // Keys count by their place on the keyboard, not by the layout's
    // character: the access key stays reachable under any layout.
    if (FormKeyDown(PositionKey(event->key(), event->nativeScanCode()), event->modifiers()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
}

bool TSaverForm::FormKeyDown(int key, Qt::KeyboardModifiers shift)
{
    if (m_asking)
        return true;
    switch (AccessKeyDown(Access, key, shift, Beeper())) {
    case KeyAction::Ignore:
        return false;
    case KeyAction::Close:
        m_released = true;
        close();
        return true;
    case KeyAction::Wrong:
        return true;
    case KeyAction::AskPassword:
        AskPassword();
        return true;
    }
    return true;
}

void TSaverForm::AskPassword()
{
    if (m_asking)
        return;
    m_asking = true;
    // The prompt is drawn inside a slideshow window, which stays on top and
    // keeps its grabs: nothing outside the saver can be reached meanwhile.
    const QPointer<TSaverForm> self(this);
    for (int attempt = 1; !m_ending; ++attempt) {
        QWidget* host = PromptHost();
        auto* prompt = new TPassForm(host, PasswordWaitSeconds(attempt), Beeper());
        m_prompt = prompt;
        prompt->show();
        prompt->placeInHost();
        MoveGrabTo(host);
        bool answered = false;
        if (m_context.runPassDialog) {
            m_context.runPassDialog(*prompt);
            answered = self && m_prompt && prompt->wasAccepted();
        } else {
            answered = prompt->exec();
        }
        // Its window gone, the loop has nothing left to ask with.
        if (!self)
            return;
        QString typed;
        if (m_prompt) {
            typed = prompt->Pass->text();
            delete prompt;
        }
        if (answered && !m_ending && CheckAccessPassword(typed, AccessPassword)) {
            m_released = true;
            break;
        }
    }
    m_asking = false;
    close();
}

void TSaverForm::ImageMouseMove(QPoint globalPos)
{
    if (Access.accessKey != 0)
        return;
    if (qAbs(globalPos.x() - StartX) > 5 || qAbs(globalPos.y() - StartY) > 5)
        close();
}

} // namespace quorvel
