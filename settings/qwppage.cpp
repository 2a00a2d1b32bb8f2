// SPDX-License-Identifier: GPL-3.0-or-later
// The "QWP support" page: counts the legacy QWP files of the folder and converts or
// deletes them.
#include "settings/formparts.h"
#include "settings/options.h"

#include "settings/qwpfiles.h"

#include <QLabel>
#include <QPushButton>

namespace quorvel {
using namespace formparts;

// Controls of the page.
void TOptionsForm::CreateQwpPage()
{
    Label4 = Make<QLabel>(TabSheet3, "Label4", 4, 6, 425, 43);
    Label4->setWordWrap(true);
    Label4->setText(QStringLiteral(
        "Quorvel version 2.x used QWP (compressed BMP) files for images. From version 3.0, "
        "Quorvel uses JPEG files. If you still have old QWP files, you need to convert them "
        "to use them with Quorvel 3.x."));
    NoOfQWPs = Make<QLabel>(TabSheet3, "NoOfQWPs", 4, 52, 425, 45);
    NoOfQWPs->setWordWrap(true);
    NoOfQWPs->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label4->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Button4 = MakeButton(TabSheet3, "Button4", QStringLiteral("Convert"), 138, 168);
    Button4->setEnabled(false);
    Button6 = MakeButton(TabSheet3, "Button6", QStringLiteral("Delete"), 219, 168);
    Button6->setEnabled(false);
    ChainTabOrder({Button4, Button6});
}

void TOptionsForm::ShowQwpCount()
{
    const int count = int(ListQwpFiles(m_folder, &LetEventsRun).size());
    NoOfQWPs->setText(QwpCountText(count));
    Button4->setEnabled(count > 0);
    Button6->setEnabled(count > 0);
}

void TOptionsForm::Button4Click()
{
    ConvertQWPFiles();
}

void TOptionsForm::Button6Click()
{
    DeleteQWPFiles();
}

void TOptionsForm::ConvertQWPFiles()
{
    NoOfQWPs->setText(QStringLiteral("Converting QWP files, please wait..."));
    setEnabled(false);
    LetEventsRun();
    const QwpRunResult result = ConvertQwpFolder(m_folder, &LetEventsRun);
    if (result.failed()) {
        // Every failure of the run in one box; the failed files are kept and
        // the dialog comes back with the count of what is left.
        Message(QMessageBox::Critical, QLatin1String(kOptionsTitle), result.Report());
        setEnabled(true);
        ShowQwpCount();
        FillWallPapers();
        return;
    }
    close();
}

void TOptionsForm::DeleteQWPFiles()
{
    DeleteQwpFolder(m_folder, &LetEventsRun);
    close();
}

} // namespace quorvel
