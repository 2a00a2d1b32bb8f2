// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QMessageBox>
#include <QPair>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QTreeView;

namespace quorvel {

struct PlatformServices;
class TGetNumber;

inline constexpr const char* kOptionsTitle = "Quorvel Extensions";

// The settings dialog: four pages over the suite's shared settings, the
// picture list with the hand-over to the changer, and the QWP conversion.
class TOptionsForm : public QWidget
{
    Q_OBJECT
public:
    // `arguments` without the program name; only the first chooses the page.
    TOptionsForm(PlatformServices& platform, const QStringList& arguments,
                 QWidget* parent = nullptr);
    ~TOptionsForm() override;

    // Message boxes go through here; tests replace it to see and answer them.
    using MessageSink =
        std::function<void(QMessageBox::Icon icon, const QString& caption, const QString& text)>;
    static void SetMessageSink(MessageSink sink);
    // Makes the stored form of a password (HashAccessPassword unless a test
    // replaces it, to see a failing hash handled).
    using PasswordHasher = std::function<QString(const QString& password)>;
    static void SetPasswordHasher(PasswordHasher hasher);

    // Rebuilds the picture list for the folder the tree shows.
    void FillWallPapers();
    // The folder in use: a full path without trailing '/' (the root stays '/').
    QString FolderDirectory() const { return m_folder; }
    // Makes `path` the folder in use, as choosing it in the tree does.
    void SetFolderDirectory(const QString& path);
    bool PasswordStored() const { return m_passwordStored; }

    // The controls, named as the settings code refers to them.
    QTabWidget* Page;
    QWidget* Panel1;
    QPushButton* Button5;
    QPushButton* Button3;
    QWidget* TabSheet1;
    QWidget* TabSheet2;
    QWidget* TabSheet4;
    QWidget* TabSheet3;

    QLabel* Label11;
    QSlider* IdleTimeTrackBar;
    QLabel* IdleTime;
    QLabel* Label1;
    QTreeView* Folder;
    // The folder in use as a full path, read-only, under the tree.
    QLineEdit* FolderPath;
    QLabel* Label2;
    QListWidget* WallpaperList;
    QPushButton* Button2;
    QPushButton* Button1;
    QLabel* Label9;
    QLabel* Preview;
    QCheckBox* AutoLoad;
    QCheckBox* ExitOnChange;

    QLabel* Label3;
    QSlider* ScreenSaverTrackBar;
    QLabel* SSIdleTime;
    QGroupBox* GroupBox1;
    QCheckBox* UseAccessKey;
    QLabel* Label5;
    QComboBox* AKShift;
    QComboBox* AKCode;
    QLabel* Label6;
    TGetNumber* AKTimes;
    QLabel* Label7;
    QLineEdit* AKPassword;
    QLabel* Label8;
    QLineEdit* AKPassword2;
    QCheckBox* OtherSS;
    // "Start the screen saver after [N] minutes without input".
    QLabel* Label14;
    QSpinBox* SaverDelay;
    QLabel* Label15;
    // One line, on a Wayland session only: what guards a protected saver.
    QLabel* WaylandLine = nullptr;

    QGroupBox* GroupBox2;
    QRadioButton* SSFit;
    QRadioButton* SSOrg;
    QRadioButton* SSZoom;
    QRadioButton* SSScale;
    QGroupBox* GroupBox3;
    QRadioButton* WMFit;
    QRadioButton* WMOrg;
    QRadioButton* WMZoom;
    QRadioButton* WMScale;
    QRadioButton* WMRes;
    TGetNumber* WMWidth;
    QLabel* Label10;
    TGetNumber* WMHeight;
    QLabel* Label12;
    QLabel* Label13;
    QComboBox* WMPosition;
    // "EachMonitor": a picture of its own on each monitor.
    QCheckBox* EachMonitor;

    QLabel* Label4;
    QLabel* NoOfQWPs;
    QPushButton* Button4;
    QPushButton* Button6;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void CreateControls();
    void CreateWallpaperPage();
    void CreateSaverPage();
    void CreateStretchPage();
    void CreateQwpPage();
    void ConnectHandlers();
    void FitToFont();
    // The designed pixel layout grown in proportion to the dialog's font,
    // then fitted to its texts.
    void ScaleToFont();
    void FormCreate(const QStringList& arguments);
    void FormShow();
    void FocusFirstControl();
    void LoadOptions();
    // Writes every control back; returns what could not be written (empty
    // when all was saved).
    QStringList SaveOptions();
    void ShowQwpCount();
    void ConvertQWPFiles();
    void DeleteQWPFiles();
    void HandOver(const char* valueName, QPushButton* button);
    void ShowHelp(QWidget* control);

    void IdleTimeTrackBarChange();
    void ScreenSaverTrackBarChange();
    void FolderChange();
    void WallpaperListClick();
    void Button2Click();
    void Button1Click();
    void UseAccessKeyClick();
    void WMFitClick();
    void WMOrgClick();
    // Zoom and Scale act as "Original size": a position, no size.
    void WMZoomClick() { WMOrgClick(); }
    void WMScaleClick() { WMOrgClick(); }
    void WMResClick();
    void WMHeightEnter();
    void TabSheet4Enter();
    void Button4Click();
    void Button6Click();
    void Button5Click();
    void Button3Click();

    void ClearPreview();

    PlatformServices& m_platform;
    QFileSystemModel* m_folderModel = nullptr;
    QString m_folder;
    // The tree is to show the folder in use once its model has read the
    // folders above it.
    bool m_scrollPending = false;
    void ShowFolderInTree();
    QString m_storedPassword; // never shown; written back on OK
    // The idle delay as loaded: it is written back only when the user changed it.
    int m_loadedSaverDelay = 0;
    bool m_passwordStored = false;
    // The stored password could not be checked: the user is told once and
    // asked for a new one.
    bool m_unusablePassword = false;
    // Why the store could not be read when the dialog opened: it then shows
    // the defaults, and OK writes nothing (it would replace the user's own
    // settings) but reports this again.
    QString m_storeProblem;
    bool m_shown = false;
    quint64 m_listing = 0;
    QString m_previewPath;
    // Each control's designed place, for the font's scale.
    QList<QPair<QWidget*, QRect>> m_designed;
};

} // namespace quorvel
