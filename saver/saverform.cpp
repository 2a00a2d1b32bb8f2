// SPDX-License-Identifier: GPL-3.0-or-later
#include "saver/saverform.h"

#include "common/clock.h"
#include "common/password.h"
#include "common/paths.h"
#include "picture/picture.h"
#include "platform/services.h"
#include "saver/choose.h"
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
    if (m_form->FormKeyDown(event->key(), event->modifiers()))
        event->accept();
    else
        QWidget::keyPressEvent(event);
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

    QScreen* screen = QGuiApplication::primaryScreen();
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
    Ticker = TSlideshowTicker(settings.switchInterval);
    Access.accessKey = settings.accessKey;
    Access.accessShiftState = settings.accessShiftState;
    Access.accessTimes = settings.accessTimes;
    AccessPassword = settings.accessPassword;
    PictureFolder = WallpaperFolderFromSetting(settings.wallpaperFolderValue);

    Timer->start();
    ChooseNextPicture();
    Ticker.SecondsLeft = Ticker.SwitchInterval;
}

TSaverForm::~TSaverForm()
{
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
            picture = RenderPicture(choice.path, AreaSize() * ratio, Image->Stretch);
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
                                        Image->Stretch);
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
    for (TSaverSide* side : std::as_const(Sides))
        side->hide();
    QWidget::closeEvent(event);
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
    if (m_context.errorBox)
        m_context.errorBox(this, message);
    else
        DefaultErrorBox(this, message);
    if (regrab && !m_asking) {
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
    if (m_context.platform && m_context.platform->inhibitor) {
        m_context.platform->inhibitor->inhibit();
        m_inhibited = true;
    }
    // Only an X11 session lets a client grab keyboard and pointer.
    if (m_context.grabInput && QGuiApplication::platformName() == QLatin1String("xcb")) {
        m_wantGrab = true;
        m_grabTries = 0;
        GrabInput();
    }
    if (m_context.lowerPriority)
        SetIdlePriority();
}

void TSaverForm::GrabInput()
{
    if (!m_wantGrab || m_grabbed || !windowHandle())
        return;
    QWindow* window = windowHandle();
    const bool keyboard = window->setKeyboardGrabEnabled(true);
    const bool mouse = keyboard && window->setMouseGrabEnabled(true);
    if (keyboard && mouse) {
        m_grabbed = true;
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
    if (QWindow* window = windowHandle()) {
        window->setMouseGrabEnabled(false);
        window->setKeyboardGrabEnabled(false);
    }
}

void TSaverForm::keyPressEvent(QKeyEvent* event)
{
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
    // The prompt must be seen and typed into: the window leaves the top
    // layer (without being unmapped) and lets go of keyboard and pointer.
    m_wantGrab = false;
    ReleaseInput();
    if (QWindow* window = windowHandle())
        window->setFlags(window->flags() & ~Qt::WindowStaysOnTopHint);

    for (int attempt = 1;; ++attempt) {
        TPassForm dialog(this, PasswordWaitSeconds(attempt), Beeper());
        if (m_context.runPassDialog)
            m_context.runPassDialog(dialog);
        else
            dialog.exec();
        if (CheckAccessPassword(dialog.Pass->text(), AccessPassword))
            break;
    }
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
