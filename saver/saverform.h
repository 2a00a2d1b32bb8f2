// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "picture/picture.h"
#include "saver/access.h"
#include "saver/passform.h"
#include "saver/slideshow.h"

#include <QImage>
#include <QLabel>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <memory>
#include <optional>

class QScreen;

namespace quorvel {

class IBeeper;
class IClock;
struct PlatformServices;

// The picture area: draws the rendered picture, black where there is none,
// and reports mouse movements.
class TImage : public QWidget
{
    Q_OBJECT
public:
    explicit TImage(QWidget* parent);
    void setPicture(const QImage& picture);
    const QImage& picture() const { return m_picture; }
    bool Stretch = true;
    // Set with Stretch: how the picture fills the area, Zoom and Scale
    // keeping its proportions, centred.
    StretchMode Fill = StretchMode::FitToScreen;

signals:
    void mouseMoved(QPoint globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QImage m_picture;
};

class TSaverForm;
class TX11WindowWatch;
class TActivityWatch;

// The slideshow on a monitor other than the primary one: the whole monitor
// is picture, without the information line. Keys and mouse movements go to
// the main window's rules.
class TSaverSide : public QWidget
{
    Q_OBJECT
public:
    TSaverSide(TSaverForm* form, QScreen* screen);
    TImage* Image;
    QScreen* monitor() const { return m_screen; }

    // Makes a new native window after someone else destroyed ours.
    void recreateWindow();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    TSaverForm* m_form;
    QScreen* m_screen;
};

// What the window needs from outside; tests set their own.
struct SaverFormContext
{
    PlatformServices* platform = nullptr;
    const IClock* clock = nullptr;
    // The error box for a folder without pictures; a modal message box
    // unless a test replaces it.
    std::function<void(QWidget* parent, const QString& message)> errorBox;
    // Runs one password attempt's dialog modally; a test may drive it.
    std::function<void(TPassForm& dialog)> runPassDialog;
    bool lowerPriority = true;
    bool grabInput = true;
    // Watch and restore the windows (unmapped, iconified, destroyed or
    // covered by another window): X11 only.
    bool guardWindows = true;
    // Where the saver cannot hold the screen by itself (Wayland): a
    // protected slideshow that is left other than by the key or the
    // password asks the desktop's lock screen to lock. Unset: in a Wayland
    // session (RunsOnWayland).
    std::optional<bool> failClosed;
    // An unprotected slideshow also ends at input the compositor reports
    // (its idle notifications), not only at keys its windows receive.
    // Unset: in a Wayland session (RunsOnWayland).
    std::optional<bool> watchActivity;
    // Pauses while a lock screen is awaited; tests advance their clock.
    std::function<void(qint64)> failClosedSleep;
};

// The screen saver's full-screen slideshow window.
class TSaverForm : public QWidget, private ISlideshowView
{
    Q_OBJECT
public:
    explicit TSaverForm(SaverFormContext context, QWidget* parent = nullptr);
    ~TSaverForm() override;

    TImage* Image;
    QLabel* Info;
    QTimer* Timer;
    // One window for each other monitor, in the order of Qt's screens.
    QList<TSaverSide*> Sides;

    qint32 StartX = 0;
    qint32 StartY = 0;
    QString PictureFolder;
    TSlideshowTicker Ticker{30};
    AccessState Access;
    QString AccessPassword;
    bool FirstActivate = true;

    // The information line's designed height; the picture area is the
    // screen less that line.
    static constexpr int kInfoHeight = 13;

    void TimerTimer();
    void ChooseNextPicture();
    // Returns whether the key was consumed.
    bool FormKeyDown(int key, Qt::KeyboardModifiers shift);
    void AskPassword();
    void ImageMouseMove(QPoint globalPos);

    bool inputGrabbed() const { return m_grabbed; }
    // The window that holds the keyboard and pointer grabs (the one that
    // shows the prompt while it is open).
    QWidget* grabHost() const { return m_grabHost ? m_grabHost.data() : nullptr; }
    // An access key is set and neither it nor the password has been given:
    // nothing may uncover the desktop.
    bool Protected() const { return Access.accessKey != 0 && !m_released; }
    // The prompt while AskPassword runs, else null.
    TPassForm* prompt() const { return m_prompt; }
    // A close request for one of the saver's windows: refused while
    // protected, else the saver ends. Returns whether it was accepted.
    bool CloseRequested(QWidget* window);
    // Shows every window again (re-map, full screen, on top) and takes the
    // grabs anew.
    void Uncover();
    // The windows of the saver, this one first.
    QList<QWidget*> Windows();
    // Asks the desktop's lock screen to lock (where the saver fails
    // closed); ends the saver once one confirms, else covers the screen
    // again.
    void FailClosed();
    // While the prompt is open, a key that reached one of the slideshow
    // windows instead goes to it. Returns whether it took the key.
    bool ForwardToPrompt(QKeyEvent* event);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // Under the pointer grab, movements over the other monitors come here.
    void mouseMoveEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FormActivate();
    void FormShow();
    void GrabInput();
    void ReleaseInput();
    QSize AreaSize() const;
    IBeeper& Beeper();
    void ShowError(const QString& message);
    void ShowSides();
    void ChooseSidePictures();
    // The slideshow window the prompt goes to: on X11 the one of the
    // monitor with the pointer, where the saver fails closed the one with
    // the keyboard focus.
    QWidget* PromptHost();
    void MoveGrabTo(QWidget* host);
    void GuardTick();
    void ActivityTick();
    void StartActivityWatch();
    void FocusChanged(QWindow* focus);
    void End();
    void recreateWindow();
    bool failsClosed() const;
    // Laid out and drawn without a window of its own, into the session's
    // lock (a Wayland compositor that lets a client lock).
    bool heldByLock() const { return testAttribute(Qt::WA_DontShowOnScreen); }

    // ISlideshowView
    void StopTimer() override;
    void StartTimer() override;
    void ShowSwitching() override;
    void ShowInfo(int infoIndex) override;

    SaverFormContext m_context;
    QRect m_screenRect;
    bool m_grabbed = false;
    bool m_wantGrab = false;
    int m_grabTries = 0;
    bool m_inhibited = false;
    bool m_cursorHidden = false;
    bool m_asking = false;
    bool m_released = false; // the key or the password has been given
    bool m_ending = false;
    bool m_failing = false;
    bool m_showingError = false;
    QPointer<QWidget> m_grabHost;
    QPointer<QWindow> m_grabWindow;
    QPointer<TPassForm> m_prompt;
    QTimer* m_guard = nullptr;
    std::unique_ptr<TX11WindowWatch> m_watch;
    std::unique_ptr<TActivityWatch> m_activity;
    QTimer* m_activityTimer = nullptr;
};

} // namespace quorvel
