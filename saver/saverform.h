// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "saver/access.h"
#include "saver/slideshow.h"

#include <QImage>
#include <QLabel>
#include <QList>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <functional>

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

signals:
    void mouseMoved(QPoint globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QImage m_picture;
};

class TPassForm;
class TSaverForm;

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

protected:
    void keyPressEvent(QKeyEvent* event) override;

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

protected:
    void showEvent(QShowEvent* event) override;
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
};

} // namespace quorvel
