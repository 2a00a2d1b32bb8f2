#include "settings/options.h"

#include "changer/picture/picture.h"
#include "codec/archive.h"
#include "common/files.h"
#include "common/mathstr.h"
#include "common/password.h"
#include "common/paths.h"
#include "common/registry.h"
#include "platform/services.h"
#include "settings/gets.h"
#include "settings/optionsrules.h"
#include "settings/qwpfiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeySequence>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabWidget>
#include <QTreeView>
#include <QWhatsThis>
#include <algorithm>

namespace quorvel {
namespace {

constexpr const char* kHelpContext = "helpContext";

void ShowMessageBox(QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    QMessageBox box(icon, caption, text, QMessageBox::Ok, QApplication::activeWindow());
    box.exec();
}

TOptionsForm::MessageSink& Sink()
{
    static TOptionsForm::MessageSink sink = &ShowMessageBox;
    return sink;
}

void Message(QMessageBox::Icon icon, const QString& caption, const QString& text)
{
    Sink()(icon, caption, text);
}

template <typename W>
W* Make(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    auto* w = new W(parent);
    w->setObjectName(QLatin1String(name));
    w->setGeometry(left, top, width, height);
    return w;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, int left, int top)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->adjustSize();
    label->move(left, top);
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& text, int left, int top)
{
    auto* button = Make<QPushButton>(parent, name, left, top, 75, 25);
    button->setText(text);
    // Enter and Escape never close the dialog.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

void SetHelp(QWidget* control, int context)
{
    control->setProperty(kHelpContext, context);
}

// The interval track bars of the first two pages: one step a tick.
QSlider* MakeTrackBar(QWidget* parent, const char* name, int left, int top, int minimum,
                      int maximum, int helpContext)
{
    auto* bar = Make<QSlider>(parent, name, left, top, 383, 31);
    bar->setOrientation(Qt::Horizontal);
    bar->setRange(minimum, maximum);
    bar->setTickPosition(QSlider::TicksBelow);
    bar->setTickInterval(1);
    SetHelp(bar, helpContext);
    return bar;
}

void ChainTabOrder(std::initializer_list<QWidget*> order)
{
    QWidget* previous = nullptr;
    for (QWidget* w : order) {
        if (previous)
            QWidget::setTabOrder(previous, w);
        previous = w;
    }
}

// Settings-key writes made at the moment of a click; failures stay silent.
void WriteSettingNow(const char* name, const QString& value)
{
    try {
        TRegistry reg;
        reg.OpenKey(QLatin1String(kSettingsKey), true);
        reg.WriteString(QLatin1String(name), value);
        reg.CloseKey();
    } catch (...) {
    }
}

QString JoinPath(const QString& folder, const QString& name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

void LetEventsRun()
{
    QCoreApplication::processEvents();
}

} // namespace

void TOptionsForm::SetMessageSink(MessageSink sink)
{
    Sink() = sink ? std::move(sink) : MessageSink(&ShowMessageBox);
}

TOptionsForm::TOptionsForm(PlatformServices& platform, const QStringList& arguments,
                           QWidget* parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                          Qt::WindowContextHelpButtonHint),
      m_platform(platform)
{
    setObjectName(QStringLiteral("OptionsForm"));
    setWindowTitle(QLatin1String(kOptionsTitle));
    // The dialog is laid out in pixels for a small sans-serif font.
    QFont small = font();
    small.setPixelSize(11);
    setFont(small);
    setFixedSize(440, 262);
    CreateControls();
    ConnectHandlers();
    FormCreate(arguments);
}

TOptionsForm::~TOptionsForm() = default;

void TOptionsForm::CreateControls()
{
    Page = Make<QTabWidget>(this, "Page", 0, 0, 440, 232);
    Panel1 = Make<QWidget>(this, "Panel1", 0, 232, 440, 30);
    Button5 = MakeButton(Panel1, "Button5", QStringLiteral("&OK"), 287, 4);
    Button3 = MakeButton(Panel1, "Button3", QStringLiteral("&Cancel"), 365, 4);
    SetHelp(Button5, 3001);
    SetHelp(Button3, 3002);

    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    TabSheet4 = new QWidget;
    TabSheet4->setObjectName(QStringLiteral("TabSheet4"));
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    Page->addTab(TabSheet1, QStringLiteral("Wallpaper"));
    Page->addTab(TabSheet2, QStringLiteral("Screen Saver"));
    Page->addTab(TabSheet4, QStringLiteral("Picture Stretching"));
    Page->addTab(TabSheet3, QStringLiteral("QWP support"));

    // Wallpaper page.
    Label11 =
        MakeLabel(TabSheet1, "Label11", QStringLiteral("Wallpaper image change interval:"), 8, 4);
    IdleTimeTrackBar =
        MakeTrackBar(TabSheet1, "IdleTimeTrackBar", 8, 18, kIntervalMin, kIntervalMax, 2001);
    IdleTime = Make<QLabel>(TabSheet1, "IdleTime", 388, 24, 40, 13);
    IdleTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    IdleTime->setText(QStringLiteral("min"));
    Label1 = MakeLabel(TabSheet1, "Label1", QStringLiteral("Wallpaper folder:"), 8, 54);
    // One tree of folders stands for the drive box and the folder list.
    Folder = Make<QTreeView>(TabSheet1, "Folder", 14, 68, 181, 115);
    m_folderModel = new QFileSystemModel(this);
    m_folderModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
    m_folderModel->setRootPath(QStringLiteral("/"));
    Folder->setModel(m_folderModel);
    for (int column = 1; column < m_folderModel->columnCount(); ++column)
        Folder->hideColumn(column);
    Folder->setHeaderHidden(true);
    SetHelp(Folder, 2002);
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
    ChainTabOrder(
        {IdleTimeTrackBar, Folder, WallpaperList, Button2, Button1, AutoLoad, ExitOnChange});

    // Screen saver page.
    Label3 =
        MakeLabel(TabSheet2, "Label3", QStringLiteral("Screen saver image change interval:"), 8, 4);
    ScreenSaverTrackBar = MakeTrackBar(TabSheet2, "ScreenSaverTrackBar", 6, 18, kSaverIntervalMin,
                                       kSaverIntervalMax, 2101);
    SSIdleTime = Make<QLabel>(TabSheet2, "SSIdleTime", 388, 24, 40, 13);
    SSIdleTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SSIdleTime->setText(QStringLiteral("min"));
    GroupBox1 = Make<QGroupBox>(TabSheet2, "GroupBox1", 6, 52, 419, 109);
    GroupBox1->setTitle(QStringLiteral("Security"));
    UseAccessKey = Make<QCheckBox>(GroupBox1, "UseAccessKey", 6, 16, 275, 17);
    UseAccessKey->setText(QStringLiteral("Protect sceen saver with Access Key and Password"));
    SetHelp(UseAccessKey, 2102);
    Label5 = MakeLabel(GroupBox1, "Label5", QStringLiteral("Access Key:"), 6, 38);
    AKShift = Make<QComboBox>(GroupBox1, "AKShift", 68, 34, 60, 21);
    AKShift->addItems({QStringLiteral("Shift"), QStringLiteral("Ctrl"), QStringLiteral("Alt")});
    AKShift->setCurrentIndex(-1);
    SetHelp(AKShift, 2103);
    AKCode = Make<QComboBox>(GroupBox1, "AKCode", 132, 34, 60, 21);
    for (char letter = 'A'; letter <= 'Z'; ++letter)
        AKCode->addItem(QString(QLatin1Char(letter)));
    AKCode->setCurrentIndex(-1);
    SetHelp(AKCode, 2103);
    Label6 = MakeLabel(GroupBox1, "Label6", QStringLiteral("If wrong Access Key is pressed for "),
                       6, 62);
    AKTimes = new TGetNumber(GroupBox1, QStringLiteral("#####"));
    AKTimes->setObjectName(QStringLiteral("AKTimes"));
    AKTimes->setGeometry(174, 58, 29, 21);
    SetHelp(AKTimes, 2104);
    Label7 = MakeLabel(GroupBox1, "Label7", QStringLiteral("times, ask for password:"), 206, 62);
    AKPassword = Make<QLineEdit>(GroupBox1, "AKPassword", 322, 58, 79, 21);
    AKPassword->setEchoMode(QLineEdit::Password);
    SetHelp(AKPassword, 2105);
    Label8 = MakeLabel(GroupBox1, "Label8", QStringLiteral("Retype password:"), 234, 86);
    AKPassword2 = Make<QLineEdit>(GroupBox1, "AKPassword2", 322, 82, 79, 21);
    AKPassword2->setEchoMode(QLineEdit::Password);
    SetHelp(AKPassword2, 2105);
    OtherSS = Make<QCheckBox>(TabSheet2, "OtherSS", 6, 166, 219, 17);
    OtherSS->setText(QStringLiteral("Auto install Quorvel Screen Saver"));
    SetHelp(OtherSS, 2106);
    ChainTabOrder({ScreenSaverTrackBar, UseAccessKey, AKShift, AKCode, AKTimes, AKPassword,
                   AKPassword2, OtherSS});

    // Picture stretching page: the screen-saver group comes first in tab order.
    GroupBox3 = Make<QGroupBox>(TabSheet4, "GroupBox3", 2, 2, 427, 101);
    GroupBox3->setTitle(QStringLiteral("Wallpaper"));
    GroupBox2 = Make<QGroupBox>(TabSheet4, "GroupBox2", 2, 106, 427, 55);
    GroupBox2->setTitle(QStringLiteral("Screen Saver"));
    SSFit = Make<QRadioButton>(GroupBox2, "SSFit", 8, 16, 409, 17);
    SSFit->setText(QStringLiteral("Fit to screen"));
    SetHelp(SSFit, 2206);
    SSOrg = Make<QRadioButton>(GroupBox2, "SSOrg", 8, 32, 409, 17);
    SSOrg->setText(QStringLiteral("Original size"));
    SetHelp(SSOrg, 2207);
    WMFit = Make<QRadioButton>(GroupBox3, "WMFit", 8, 16, 113, 17);
    WMFit->setText(QStringLiteral("Fit to screen"));
    SetHelp(WMFit, 2201);
    WMOrg = Make<QRadioButton>(GroupBox3, "WMOrg", 8, 32, 113, 17);
    WMOrg->setText(QStringLiteral("Original size"));
    SetHelp(WMOrg, 2202);
    WMRes = Make<QRadioButton>(GroupBox3, "WMRes", 8, 48, 75, 17);
    WMRes->setText(QStringLiteral("Resize to:"));
    SetHelp(WMRes, 2203);
    WMWidth = new TGetNumber(GroupBox3, QStringLiteral("####"));
    WMWidth->setObjectName(QStringLiteral("WMWidth"));
    WMWidth->setGeometry(86, 46, 49, 21);
    SetHelp(WMWidth, 2204);
    Label10 = MakeLabel(GroupBox3, "Label10", QStringLiteral("x"), 138, 48);
    WMHeight = new TGetNumber(GroupBox3, QStringLiteral("####"));
    WMHeight->setObjectName(QStringLiteral("WMHeight"));
    WMHeight->setGeometry(148, 46, 49, 21);
    SetHelp(WMHeight, 2204);
    Label12 = MakeLabel(GroupBox3, "Label12", QStringLiteral("pixel"), 202, 48);
    Label13 = MakeLabel(GroupBox3, "Label13", QStringLiteral("Position:"), 10, 76);
    WMPosition = Make<QComboBox>(GroupBox3, "WMPosition", 86, 72, 145, 21);
    WMPosition->addItems({QStringLiteral("Center"), QStringLiteral("Left Center"),
                          QStringLiteral("Right Center"), QStringLiteral("Top Center"),
                          QStringLiteral("Bottom Center"), QStringLiteral("Top Left"),
                          QStringLiteral("Top Right"), QStringLiteral("Bottom Left"),
                          QStringLiteral("Bottom Right")});
    WMPosition->setMaxVisibleItems(10);
    WMPosition->setCurrentIndex(-1);
    SetHelp(WMPosition, 2205);
    ChainTabOrder({SSFit, SSOrg, WMFit, WMOrg, WMRes, WMWidth, WMHeight, WMPosition});

    // QWP page.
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
    FitToFont();

    for (QWidget* w : findChildren<QWidget*>())
        if (w->property(kHelpContext).isValid())
            w->installEventFilter(this);
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, [this] { ShowHelp(focusWidget()); });
}

// Controls keep their places, but where a caption in this font is wider than
// its room, the control grows and whatever follows in its row moves right.
void TOptionsForm::FitToFont()
{
    const auto grow = [](QWidget* w) {
        const int room = w->parentWidget()->width() - w->x() - 4;
        w->resize(std::min(std::max(w->width(), w->sizeHint().width()), room), w->height());
    };
    const auto after = [](QWidget* before, QWidget* w, int gap) {
        w->move(std::max(w->x(), before->geometry().right() + 1 + gap), w->y());
    };
    for (QWidget* w : std::initializer_list<QWidget*>{AutoLoad, ExitOnChange, UseAccessKey, OtherSS,
                                                      SSFit, SSOrg, WMFit, WMOrg, WMRes})
        grow(w);
    after(Label5, AKShift, 4);
    after(AKShift, AKCode, 4);
    after(Label6, AKTimes, 2);
    after(AKTimes, Label7, 3);
    after(Label7, AKPassword, 4);
    const int right = GroupBox1->width() - 6;
    AKPassword->resize(std::max(40, right - AKPassword->x()), AKPassword->height());
    AKPassword2->setGeometry(AKPassword->x(), AKPassword2->y(), AKPassword->width(),
                             AKPassword2->height());
    Label8->move(std::min(Label8->x(), AKPassword2->x() - 4 - Label8->width()), Label8->y());
    after(WMRes, WMWidth, 2);
    after(WMWidth, Label10, 3);
    after(Label10, WMHeight, 3);
    after(WMHeight, Label12, 5);
    after(Label13, WMPosition, 4);
}

void TOptionsForm::ConnectHandlers()
{
    connect(IdleTimeTrackBar, &QSlider::valueChanged, this, [this] { IdleTimeTrackBarChange(); });
    connect(ScreenSaverTrackBar, &QSlider::valueChanged, this,
            [this] { ScreenSaverTrackBarChange(); });
    connect(Folder->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                if (!current.isValid())
                    return;
                const QString path = m_folderModel->filePath(current);
                if (!path.isEmpty() && path != m_folder)
                    SetFolderDirectory(path);
            });
    connect(WallpaperList, &QListWidget::currentRowChanged, this, [this] { WallpaperListClick(); });
    connect(WallpaperList, &QListWidget::itemClicked, this, [this] { WallpaperListClick(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    // A check box's handler runs on every change of state, a radio button's
    // when it becomes selected, whether by the user or from code.
    connect(UseAccessKey, &QCheckBox::toggled, this, [this] { UseAccessKeyClick(); });
    connect(WMFit, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            WMFitClick();
    });
    connect(WMOrg, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            WMOrgClick();
    });
    connect(WMRes, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            WMResClick();
    });
    connect(WMHeight, &TGetNumber::OnEnter, this, [this] { WMHeightEnter(); });
    connect(Page, &QTabWidget::currentChanged, this, [this](int index) {
        if (Page->widget(index) == TabSheet4)
            TabSheet4Enter();
    });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
}

void TOptionsForm::FormCreate(const QStringList& arguments)
{
    LoadOptions();
    Page->setCurrentIndex(FirstPageForArguments(arguments));
    ShowQwpCount();
}

void TOptionsForm::ShowQwpCount()
{
    const int count = int(ListQwpFiles(m_folder, &LetEventsRun).size());
    NoOfQWPs->setText(QwpCountText(count));
    Button4->setEnabled(count > 0);
    Button6->setEnabled(count > 0);
}

void TOptionsForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TOptionsForm::FormShow()
{
    IdleTimeTrackBarChange();
    ScreenSaverTrackBarChange();
    FillWallPapers();
    FocusFirstControl();
}

void TOptionsForm::FocusFirstControl()
{
    // The keyboard starts on the first control of the page shown first.
    QWidget* page = Page->currentWidget();
    for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (page->isAncestorOf(w) && w->isEnabled() && w->isVisibleTo(page) &&
            (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
        if (w == this)
            break;
    }
}

// ---- Load and save ----

void TOptionsForm::LoadOptions()
{
    bool saveDue = false;
    TRegistry reg;
    try {
        reg.OpenKey(QLatin1String(kSettingsKey), true);
    } catch (...) {
    }
    const auto text = [&reg](const char* name) { return reg.ReadString(QLatin1String(name)); };
    const auto number = [&reg](const char* name) { return reg.ReadInteger(QLatin1String(name)); };

    try {
        WMFit->setChecked(true);
        const QString stretch = text("StretchWallpaper");
        if (stretch == QLatin1String("Original"))
            WMOrg->setChecked(true);
        if (stretch == QLatin1String("Resize"))
            WMRes->setChecked(true);
        WMWidth->SetValue(number("StretchWallpaperWidth"));
        WMHeight->SetValue(number("StretchWallpaperHeight"));
        const int position = number("StretchWallpaperPosition");
        WMPosition->setCurrentIndex(position >= 0 && position < WMPosition->count() ? position
                                                                                    : -1);
    } catch (...) {
    }
    try {
        ExitOnChange->setChecked(false);
        if (text("ExitOnChange") == QLatin1String("Yes"))
            ExitOnChange->setChecked(true);
    } catch (...) {
    }
    try {
        SSFit->setChecked(true);
        if (text("StretchScreenSaver") == QLatin1String("Original"))
            SSOrg->setChecked(true);
    } catch (...) {
    }
    try {
        OtherSS->setChecked(text("DisableScreenSaver") != QLatin1String("Yes"));
    } catch (...) {
        OtherSS->setChecked(true);
    }
    {
        // Positions set from code do not run the change handlers; the first
        // showing updates the labels.
        const QSignalBlocker quiet(IdleTimeTrackBar);
        try {
            IdleTimeTrackBar->setValue(std::clamp(number("Interval"), kIntervalMin, kIntervalMax));
        } catch (...) {
            IdleTimeTrackBar->setValue(kIntervalDefault);
        }
    }
    {
        const QSignalBlocker quiet(ScreenSaverTrackBar);
        try {
            ScreenSaverTrackBar->setValue(
                std::clamp(number("ScreenSaverInterval"), kSaverIntervalMin, kSaverIntervalMax));
        } catch (...) {
            ScreenSaverTrackBar->setValue(kSaverIntervalDefault);
        }
    }
    QString folder;
    try {
        const QString stored = text("WallpaperFolder");
        folder = stored == QLatin1String("/") ? stored : RemoveTrailingBackslash(stored);
        if (!IsBlank(folder) && !QFileInfo(folder).isDir())
            folder.clear();
    } catch (...) {
        folder.clear();
    }
    if (IsBlank(folder)) {
        folder = WallpaperFolderFromSetting(QString());
        saveDue = true;
    }
    SetFolderDirectory(folder);
    try {
        const qint32 key = number("AccessKey");
        if (key == 0) {
            UseAccessKey->setChecked(false);
        } else {
            UseAccessKey->setChecked(true);
            AKCode->setCurrentIndex(key >= 65 && key <= 90 ? key - 65 : -1);
            const qint32 shift = number("AccessShift");
            AKShift->setCurrentIndex(shift >= 1 && shift <= 3 ? shift - 1 : -1);
            m_storedPassword = text("AccessPassword");
            AKPassword->clear();
            AKPassword2->clear();
            m_passwordStored = !m_storedPassword.isEmpty();
            AKTimes->SetValue(number("AccessTimes"));
        }
    } catch (...) {
        UseAccessKey->setChecked(false);
    }
    reg.CloseKey();
    try {
        TRegistry run;
        if (run.OpenKey(QLatin1String(kRunKey), true))
            AutoLoad->setChecked(run.ReadString(QLatin1String(kRunValueName)) !=
                                 QLatin1String("*"));
        run.CloseKey();
    } catch (...) {
        AutoLoad->setChecked(false);
    }
    if (!UseAccessKey->isChecked()) {
        for (QWidget* w : {static_cast<QWidget*>(AKCode), static_cast<QWidget*>(AKShift),
                           static_cast<QWidget*>(AKPassword), static_cast<QWidget*>(AKPassword2),
                           static_cast<QWidget*>(AKTimes)})
            w->setEnabled(false);
    }
    if (saveDue)
        SaveOptions();
}

void TOptionsForm::SaveOptions()
{
    try {
        TRegistry reg;
        reg.OpenKey(QLatin1String(kSettingsKey), true);
        const auto put = [&reg](const char* name, const QString& value) {
            reg.WriteString(QLatin1String(name), value);
        };
        const auto putNumber = [&reg](const char* name, qint32 value) {
            reg.WriteInteger(QLatin1String(name), value);
        };
        put("ExitOnChange",
            ExitOnChange->isChecked() ? QStringLiteral("Yes") : QStringLiteral("No"));
        if (WMFit->isChecked())
            put("StretchWallpaper", QStringLiteral("FitToScreen"));
        else if (WMOrg->isChecked())
            put("StretchWallpaper", QStringLiteral("Original"));
        else if (WMRes->isChecked())
            put("StretchWallpaper", QStringLiteral("Resize"));
        putNumber("StretchWallpaperWidth", WholePart(WMWidth->Value()));
        putNumber("StretchWallpaperHeight", WholePart(WMHeight->Value()));
        putNumber("StretchWallpaperPosition", WMPosition->currentIndex());
        put("StretchScreenSaver",
            SSOrg->isChecked() ? QStringLiteral("Original") : QStringLiteral("FitToScreen"));
        if (OtherSS->isChecked()) {
            put("DisableScreenSaver", QStringLiteral("No"));
            TIniFile(SystemIniPath())
                .WriteString(QStringLiteral("boot"), QStringLiteral("SCRNSAVE.EXE"),
                             SiblingProgram(QStringLiteral("quorvsrv")));
            // Switching the system's screen saver on: its stored switch.
            try {
                TRegistry desktop;
                desktop.OpenKey(QLatin1String(kDesktopKey), true);
                desktop.WriteString(QStringLiteral("ScreenSaveActive"), QStringLiteral("1"));
                desktop.CloseKey();
            } catch (...) {
            }
        } else {
            put("DisableScreenSaver", QStringLiteral("Yes"));
        }
        putNumber("Interval", IdleTimeTrackBar->value());
        putNumber("ScreenSaverInterval", ScreenSaverTrackBar->value());
        put("WallpaperFolder", m_folder);
        if (UseAccessKey->isChecked()) {
            const bool keepStored =
                m_passwordStored && AKPassword->text().isEmpty() && AKPassword2->text().isEmpty();
            if (AccessKeySettingsInError(AKTimes->Value(), AKPassword->text(), AKPassword2->text(),
                                         keepStored)) {
                Message(QMessageBox::NoIcon, QLatin1String(kAccessKeyErrorCaption),
                        AccessKeyErrorText());
                UseAccessKey->setChecked(false);
            }
        }
        if (UseAccessKey->isChecked()) {
            putNumber("AccessKey", AKCode->currentIndex() + 65);
            putNumber("AccessShift", AKShift->currentIndex() + 1);
            putNumber("AccessTimes", WholePart(AKTimes->Value()));
            const bool keepStored =
                m_passwordStored && AKPassword->text().isEmpty() && AKPassword2->text().isEmpty();
            if (keepStored)
                put("AccessPassword", IsHashedPassword(m_storedPassword)
                                          ? m_storedPassword
                                          : HashAccessPassword(m_storedPassword));
            else
                put("AccessPassword", HashAccessPassword(AKPassword->text()));
        } else {
            putNumber("AccessKey", 0);
            putNumber("AccessShift", 0);
            putNumber("AccessTimes", 0);
            put("AccessPassword", QString());
        }
        reg.CloseKey();
    } catch (...) {
    }
    try {
        TRegistry run;
        if (run.OpenKey(QLatin1String(kRunKey), true)) {
            const QString value = AutoLoad->isChecked() ? SiblingProgram(QStringLiteral("quorvel"))
                                                        : QStringLiteral("*");
            run.WriteString(QLatin1String(kRunValueName), value);
            run.CloseKey();
            if (m_platform.autostart)
                m_platform.autostart->apply(value);
        }
    } catch (...) {
    }
}

void TOptionsForm::Button5Click()
{
    SaveOptions();
    close();
}

void TOptionsForm::Button3Click()
{
    close();
}

// ---- Folder, picture list and preview ----

void TOptionsForm::SetFolderDirectory(const QString& path)
{
    m_folder = path;
    const QModelIndex index = m_folderModel->index(path);
    if (index.isValid() && Folder->currentIndex() != index) {
        Folder->setCurrentIndex(index);
        Folder->scrollTo(index);
    }
    FolderChange();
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
    ListFilesUpper(JoinPath(folder, QStringLiteral("*.JPG")), jpegs, &LetEventsRun);
    if (listing != m_listing)
        return;
    ListFilesUpper(JoinPath(folder, QStringLiteral("*.BMP")), bitmaps, &LetEventsRun);
    if (listing != m_listing)
        return;
    const QStringList names = WallpaperNames(jpegs, bitmaps);
    {
        const QSignalBlocker quiet(WallpaperList);
        WallpaperList->clear();
        WallpaperList->addItems(names);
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
    const QString name = item ? item->text() : QString();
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
        if (!QFileInfo(path).isFile())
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
        WriteSettingNow(valueName, item->text());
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

// ---- Intervals, stretching, access key ----

void TOptionsForm::IdleTimeTrackBarChange()
{
    IdleTime->setText(IntervalLabel(IdleTimeTrackBar->value()));
}

void TOptionsForm::ScreenSaverTrackBarChange()
{
    SSIdleTime->setText(SaverIntervalLabel(ScreenSaverTrackBar->value()));
}

void TOptionsForm::WMFitClick()
{
    WMWidth->setEnabled(false);
    WMWidth->SetValue(0);
    WMHeight->setEnabled(false);
    WMHeight->SetValue(0);
    WMPosition->setEnabled(false);
    WMPosition->setCurrentIndex(-1);
}

void TOptionsForm::WMOrgClick()
{
    WMWidth->setEnabled(false);
    WMWidth->SetValue(0);
    WMHeight->setEnabled(false);
    WMHeight->SetValue(0);
    WMPosition->setEnabled(true);
    WMPosition->setCurrentIndex(0);
}

void TOptionsForm::WMResClick()
{
    const int screenHeight =
        m_platform.screen ? m_platform.screen->primaryScreenSize().height() : 0;
    WMHeight->setEnabled(true);
    WMHeight->SetValue(ResizeHeightForScreen(screenHeight));
    WMWidth->setEnabled(true);
    WMWidth->SetValue(ResizeWidthForHeight(WMHeight->Value()));
    WMPosition->setEnabled(true);
    WMPosition->setCurrentIndex(8);
}

void TOptionsForm::WMHeightEnter()
{
    WMHeight->SetValue(ResizeHeightForWidth(WMWidth->Value()));
}

void TOptionsForm::UseAccessKeyClick()
{
    const bool on = UseAccessKey->isChecked();
    AKShift->setEnabled(on);
    AKShift->setCurrentIndex(on ? 0 : -1);
    AKCode->setEnabled(on);
    AKCode->setCurrentIndex(on ? 0 : -1);
    AKTimes->setEnabled(on);
    AKTimes->SetValue(on ? 3 : 0);
    AKPassword->setEnabled(on);
    AKPassword->clear();
    AKPassword2->setEnabled(on);
    AKPassword2->clear();
    m_passwordStored = false;
}

void TOptionsForm::TabSheet4Enter()
{
    WriteSettingNow("ForceReload", QStringLiteral("Yes"));
}

// ---- QWP files ----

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
        // The files after the failing one are kept; the dialog comes back
        // with the count of what is left.
        Message(QMessageBox::Critical, QLatin1String(kOptionsTitle), result.message);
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

// ---- Help ----

void TOptionsForm::ShowHelp(QWidget* control)
{
    int context = 0;
    for (QWidget* w = control; w; w = w->parentWidget()) {
        const QVariant value = w->property(kHelpContext);
        if (value.isValid()) {
            context = value.toInt();
            break;
        }
    }
    if (m_platform.desktop)
        m_platform.desktop->openHelp(context);
}

bool TOptionsForm::eventFilter(QObject* watched, QEvent* event)
{
    // The title bar's "?" asks each control whether it has help, then sends
    // the click on it.
    if (event->type() == QEvent::QueryWhatsThis) {
        event->accept();
        return true;
    }
    if (event->type() == QEvent::WhatsThis) {
        QWhatsThis::leaveWhatsThisMode();
        ShowHelp(qobject_cast<QWidget*>(watched));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quorvel
