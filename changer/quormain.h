// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "changer/core/changer.h"
#include "changer/taskicon/taskicon.h"

#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QWidget>

namespace quorvel {

// The changer's one window: the preview on a monitor drawing, the about
// texts, five buttons, the status line, and the tray icon with its menu.
class TQuorvelForm : public QWidget, public IChangerView
{
    Q_OBJECT
public:
    TQuorvelForm(PlatformServices& services, const IClock& clock, ITrayShell& shell,
                 ChangerOptions options, QWidget* parent = nullptr);
    ~TQuorvelForm() override;

    TChanger& Changer() { return m_changer; }
    // The factor on the window's design measures for the font in use.
    double LayoutScale() const { return m_scale; }
    // Every text the status line shows besides picture names.
    static QStringList FixedStatusTexts();
    // Said once, at the first "&Hide" without a tray.
    static QString HiddenHintText();

    // Controls, named as the window's description names them.
    QFrame* Panel1;
    QFrame* Panel5;
    QLabel* Image1;
    QLabel* Image;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7;
    QLabel* Label8;
    QLabel* Label9;
    QLabel* Label10;
    QFrame* Bevel1;
    QFrame* Panel2;
    QPushButton* Button1;
    QPushButton* Button2;
    QPushButton* Button3;
    QPushButton* Button4;
    QPushButton* Button5;
    QFrame* Panel4;
    QLabel* OEMLogo;
    QStatusBar* Display;
    QLabel* DisplayPanel; // panel 0 of Display
    QTimer Timer;
    // Settles a burst of monitor changes into one render for the new layout.
    QTimer MonitorTimer;
    // Asks for the monitors every few seconds: a change the toolkit's
    // signals missed is still drawn for.
    QTimer MonitorPoll;
    TTaskIcon TaskIcon;
    QMenu* TaskMenu;
    QAction* OpenQuorvel1;
    QAction* ChangeNow1;
    QAction* Options1;
    QAction* FrequentlyAskedQuestions1;
    QAction* Startscreensaver1;
    QAction* Openwallpapersfolder1;
    QAction* N3;
    QAction* Visitwallpapergallery1;
    QAction* WallpaperArchive1;
    QAction* N1;
    QAction* DisableQuorvel;
    QAction* DisableQuorvelandExit1;
    QAction* Uninstall1;
    QAction* N2;
    QAction* Exit1;

    // Start-up: tray icon, collapsed logo, then the changer's own start.
    void FormCreate();
    void FormDestroy();
    // A tray host appeared after start: show the icon there.
    void TrayAppeared();

    // IChangerView
    void ShowStatus(const QString& text) override;
    void ProcessMessages() override;
    void SetControlEnabled(ChangerControl control, bool enabled) override;
    void SetWindowEnabled(bool enabled) override;
    void ShowPreview(const QImage& picture) override;
    QSize PreviewSize() const override;
    bool ShowMessage(MessageKind kind, const QString& caption, const QString& text) override;
    void HideToTray() override;
    void RestoreWindow() override;
    void CloseWindow() override;
    void CloseAfterMessages() override;
    void SetTimerInterval(int ms) override;
    void SetDisableChecked(bool checked) override;

signals:
    // The window closed: the program ends.
    void closed();
    // The changer showed something (status, timer, preview, switches): its
    // state may have changed.
    void stateShown();

public slots:
    void Button1Click();
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void TaskIconClick();
    void TaskIconRightClick(int x, int y);
    void ChangeNow1Click();
    void Options1Click();
    void FrequentlyAskedQuestions1Click();
    void Startscreensaver1Click();
    void Openwallpapersfolder1Click();
    void Visitwallpapergallery1Click();
    void WallpaperArchive1Click();
    void DisableQuorvelClick();
    void DisableQuorvelandExit1Click();
    void Uninstall1Click();
    void TimerTimer();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWindow();
    // Whether the toolkit draws on a Wayland compositor, where a popup needs
    // a window of ours under it.
    static bool OnWayland();
    // The hint has been read: the status line follows the changer again.
    void endHint();
    void buildMenu();
    void openHelpOf(QObject* control);
    double fitScale() const;
    int px(int designPixels) const;
    QRect px(const QRect& design) const;
    // Moves the window so that a window of `size` sits in the middle of the
    // main monitor's free area (MainScreen).
    void centreOnScreen(QSize size);
    void watchScreen(QScreen* screen);
    void MonitorTimerTimer();

    PlatformServices& m_services;
    // The error and information boxes still open, by caption and text: the
    // same box is not opened twice, and a close after a change waits for them.
    QHash<QString, QPointer<QMessageBox>> m_openBoxes;
    bool m_closeAfterMessages = false;
    // The monitors the bitmaps were last drawn for (or found at the start).
    QList<MonitorInfo> m_seenMonitors;
    TChanger m_changer;
    bool m_destroyed = false;
    // "&Hide" was asked for by the user (not the start phase or a change).
    bool m_hideAsked = false;
    // The hint on how the hidden window comes back was shown.
    bool m_hiddenHintShown = false;
    bool m_hintShowing = false;
    QString m_heldStatus;
    int m_hideSerial = 0;
    double m_scale = 1.0;
};

} // namespace quorvel
