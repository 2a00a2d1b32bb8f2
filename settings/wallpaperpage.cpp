// SPDX-License-Identifier: GPL-3.0-or-later
// The "Wallpaper" page: change interval, folder tree, picture list with preview and
// the hand-over to the changer, autostart and exit-after-change switches.
#include "settings/formparts.h"
#include "settings/options.h"

#include "common/files.h"
#include "common/ownfiles.h"
#include "picture/picture.h"
#include "settings/optionsrules.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QTreeView>

namespace quorvel {
using namespace formparts;

// Controls of the page, in its tab order.
void TOptionsForm::CreateWallpaperPage()
{
    Label11 =
        MakeLabel(TabSheet1, "Label11", QStringLiteral("Wallpaper image change interval:"), 8, 4);
    IdleTimeTrackBar =
        MakeTrackBar(TabSheet1, "IdleTimeTrackBar", 8, 18, kIntervalMin, kIntervalMax, 15, 2001);
    IdleTime = Make<QLabel>(TabSheet1, "IdleTime", 388, 24, 40, 13);
    IdleTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    IdleTime->setText(QStringLiteral("min"));
    Label1 = MakeLabel(TabSheet1, "Label1", QStringLiteral("Wallpaper folder:"), 8, 54);
    // One tree of folders stands for the drive box and the folder list.
    Folder = Make<QTreeView>(TabSheet1, "Folder", 14, 68, 181, 95);
    m_folderModel = new QFileSystemModel(this);
    m_folderModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    m_folderModel->setRootPath(QStringLiteral("/"));
    Folder->setModel(m_folderModel);
    for (int column = 1; column < m_folderModel->columnCount(); ++column)
        Folder->hideColumn(column);
    Folder->setHeaderHidden(true);
    // Names are never cut: the column is as wide as its longest name, and
    // the tree scrolls sideways.
    Folder->header()->setStretchLastSection(false);
    Folder->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    SetHelp(Folder, 2002);
    // A deep folder's name is cut off in the tree; the whole path is here.
    FolderPath = Make<QLineEdit>(TabSheet1, "FolderPath", 14, 165, 181, 18);
    FolderPath->setReadOnly(true);
    FolderPath->setFocusPolicy(Qt::ClickFocus);
    SetHelp(FolderPath, 2002);
    // The model reads folders in the background: the folder in use can be
    // scrolled to only once the folders above it are read.
    connect(m_folderModel, &QFileSystemModel::directoryLoaded, this, [this](const QString& path) {
        const bool above = path == QLatin1String("/") || m_folder == path ||
                           m_folder.startsWith(path + QLatin1Char('/'));
        if (!m_scrollPending || !above)
            return;
        QTimer::singleShot(0, this, [this] { ShowFolderInTree(); });
    });
    // The model sorts what it has read a moment later, which moves the rows
    // again; a slow machine may even read the folders in another order. Keep
    // the folder in view until the user scrolls the tree.
    const auto keepInView = [this] {
        if (m_scrollPending)
            QTimer::singleShot(0, this, [this] { ShowFolderInTree(); });
    };
    connect(m_folderModel, &QAbstractItemModel::layoutChanged, this, keepInView);
    connect(m_folderModel, &QAbstractItemModel::rowsInserted, this, keepInView);
    connect(m_folderModel, &QAbstractItemModel::rowsRemoved, this, keepInView);
    connect(Folder->verticalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this] { m_scrollPending = false; });
    Label2 = MakeLabel(TabSheet1, "Label2", QStringLiteral("Wallpapers:"), 200, 54);
    WallpaperList = Make<QListWidget>(TabSheet1, "WallpaperList", 198, 68, 155, 115);
    SetHelp(WallpaperList, 2003);
    Button2 = MakeButton(TabSheet1, "Button2", QStringLiteral("&Set as next"), 356, 66);
    SetHelp(Button2, 2004);
    Button1 = MakeButton(TabSheet1, "Button1", QStringLiteral("&Change to"), 356, 92);
    SetHelp(Button1, 2005);
    Label9 = MakeLabel(TabSheet1, "Label9", QStringLiteral("Preview:"), 358, 120);
    Preview = Make<QLabel>(TabSheet1, "Preview", 362, 134, 65, 49);
    Preview->setScaledContents(true);
    AutoLoad = Make<QCheckBox>(TabSheet1, "AutoLoad", 14, 186, 171, 17);
    AutoLoad->setText(QStringLiteral("Launch Quorvel on Startup"));
    SetHelp(AutoLoad, 2006);
    ExitOnChange = Make<QCheckBox>(TabSheet1, "ExitOnChange", 198, 186, 157, 17);
    ExitOnChange->setText(QStringLiteral("Exit after wallpaper change"));
    SetHelp(ExitOnChange, 2007);
    ChainTabOrder({IdleTimeTrackBar, Folder, FolderPath, WallpaperList, Button2, Button1, AutoLoad,
                   ExitOnChange});
}

void TOptionsForm::SetFolderDirectory(const QString& path)
{
    m_folder = path;
    FolderPath->setText(DisplayFileName(path));
    FolderPath->setCursorPosition(0);
    FolderPath->setToolTip(DisplayFileName(path));
    Folder->setToolTip(DisplayFileName(path));
    const QModelIndex index = m_folderModel->index(path);
    if (index.isValid() && Folder->currentIndex() != index)
        Folder->setCurrentIndex(index);
    m_scrollPending = index.isValid();
    ShowFolderInTree();
    FolderChange();
}

void TOptionsForm::ShowFolderInTree()
{
    const QModelIndex index = m_folderModel->index(m_folder);
    if (!index.isValid())
        return;
    Folder->scrollTo(index);
    // Deep down the folder's name starts far right: show it from its start.
    const QRect place = Folder->visualRect(index);
    if (place.isValid() && !Folder->viewport()->rect().contains(place.topLeft()))
        Folder->horizontalScrollBar()->setValue(Folder->horizontalScrollBar()->value() +
                                                place.left() - Folder->indentation());
}

void TOptionsForm::FolderChange()
{
    ClearPreview();
    FillWallPapers();
}

void TOptionsForm::FillWallPapers()
{
    // The lister lets the event loop run, so the user may choose another
    // folder meanwhile; a listing that has been overtaken is dropped.
    const quint64 listing = ++m_listing;
    const QString folder = m_folder;
    // Names of the previous folder must not be handed over meanwhile.
    {
        const QSignalBlocker quiet(WallpaperList);
        WallpaperList->clear();
    }
    Button1->setEnabled(false);
    Button2->setEnabled(false);
    QStringList jpegs;
    QStringList bitmaps;
    // Names as they are on disk: on a case-sensitive file system a folded
    // name would be no file's name.
    ListPicturesAsNamed(folder, jpegs, &LetEventsRun);
    if (listing != m_listing)
        return;
    ListFilesAsNamed(JoinPath(folder, QStringLiteral("*.BMP")), bitmaps, &LetEventsRun);
    if (listing != m_listing)
        return;
    const QStringList names = WallpaperNames(jpegs, bitmaps);
    {
        const QSignalBlocker quiet(WallpaperList);
        WallpaperList->clear();
        // Shown with U+FFFD for bytes that are no UTF-8; the name itself
        // stays with the item for opening it and handing it over.
        for (const QString& name : names) {
            auto* item = new QListWidgetItem(DisplayFileName(name), WallpaperList);
            item->setData(Qt::UserRole, name);
            // A long name is cut at the list's edge; the tooltip holds it whole.
            item->setToolTip(DisplayFileName(name));
        }
    }
    const bool any = !names.isEmpty();
    Button1->setEnabled(any);
    Button2->setEnabled(any);
    Button5->setEnabled(any);
    if (any) {
        {
            const QSignalBlocker quiet(WallpaperList);
            WallpaperList->setCurrentRow(0);
        }
        WallpaperListClick();
    }
}

void TOptionsForm::ClearPreview()
{
    Preview->clear();
    m_previewPath.clear();
}

void TOptionsForm::WallpaperListClick()
{
    const QListWidgetItem* item = WallpaperList->currentItem();
    const QString name = item ? item->data(Qt::UserRole).toString() : QString();
    const bool jpeg = item && CanHandOver(name);
    Button1->setEnabled(jpeg);
    Button2->setEnabled(jpeg);
    if (!item) {
        ClearPreview();
        return;
    }
    const QString path = ResolveName(m_folder, name);
    if (path == m_previewPath)
        return;
    try {
        if (!FileExists(path))
            throw EPicture(QStringLiteral("Not a picture file."));
        const QImage image = LoadPreview(path, Preview->size());
        if (image.isNull())
            throw EPicture(QStringLiteral("Not a picture file."));
        Preview->setPixmap(QPixmap::fromImage(image));
        m_previewPath = path;
    } catch (...) {
        ClearPreview();
    }
}

void TOptionsForm::HandOver(const char* valueName, QPushButton* button)
{
    if (const QListWidgetItem* item = WallpaperList->currentItem())
        WriteSettingNow(valueName, item->data(Qt::UserRole).toString());
    button->setEnabled(false);
}

void TOptionsForm::Button2Click()
{
    HandOver("SetAsNext", Button2);
}

void TOptionsForm::Button1Click()
{
    HandOver("ChangeTo", Button1);
}

void TOptionsForm::IdleTimeTrackBarChange()
{
    IdleTime->setText(IntervalLabel(IdleTimeTrackBar->value()));
}

} // namespace quorvel
