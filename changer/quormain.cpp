// SPDX-License-Identifier: GPL-3.0-or-later
#include "changer/quormain.h"

#include "platform/gui/application.h"
#include "platform/mainscreen.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QtMath>

// Resources of a static library are registered by hand.
static void InitChangerResources()
{
    // The macro declares a function, which must not land inside a namespace, so this helper stands
    // outside quorvel. The constructor calls it before the first ":/changer/" picture is loaded.
    Q_INIT_RESOURCE(changer);
}

namespace quorvel {
namespace {

// Design pixels, turned into real ones by px(). From the top the window holds Panel1 (189), Panel2
// (34), the logo area and the status line.
constexpr int kClientWidth = 439;
constexpr int kClientHeight = 345;
constexpr int kLogoHeight = 104;
constexpr int kStatusHeight = 19;
// Name of the dynamic property that carries a control's help topic. openHelpOf() looks for it on
// the control and then on its parents.
constexpr const char* kHelpProperty = "helpContext";
// A run that ends after its change waits this long for its open boxes.
constexpr int kCloseAfterMessagesMs = 60 * 1000;

constexpr int kStatusMargin = 4;
// How long the window stays with the hint of how it comes back.
constexpr int kHiddenHintMs = 3000;
// The line height the window's measures were drawn for.
constexpr int kDesignLineHeight = 13;
const QString kTitleText = QStringLiteral("Quorvel Wallpaper Manipulator");
constexpr const char* kLicenceLine = "Free software: GNU GPL, version 3 or later";

QFrame* MakePanel(QWidget* parent, const QRect& geometry, QFrame::Shadow shadow, int width)
{
    auto* panel = new QFrame(parent);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(shadow);
    panel->setLineWidth(width);
    panel->setGeometry(geometry);
    return panel;
}

QFont BoldOf(const QFont& base)
{
    QFont bold = base;
    bold.setBold(true);
    return bold;
}

// A text in a box of the design's measures, drawn in `font`.
struct TextBox
{
    QString text;
    QFont font;
    QSize design;
    bool wrap = false;
};

// The room is rounded down so that it is never overstated: 228 x 14 at a scale of 1.25 gives 285 x
// 17. Wrapped text is checked in width too, as a single long word can stick out of its box.
bool FitsAt(const TextBox& box, double scale)
{
    const QFontMetrics metrics(box.font);
    const QSize room(qFloor(box.design.width() * scale), qFloor(box.design.height() * scale));
    if (!box.wrap)
        return metrics.horizontalAdvance(box.text) <= room.width() &&
               metrics.height() <= room.height();
    const QRect needed = metrics.boundingRect(QRect(QPoint(0, 0), room),
                                              Qt::TextWordWrap | Qt::AlignHCenter, box.text);
    return needed.width() <= room.width() && needed.height() <= room.height();
}

} // namespace

// fitScale() measures these texts. A new fixed status text belongs in this list, or the window may
// come out too narrow for it. Texts that carry file names vary and are not measured.
QStringList TQuorvelForm::FixedStatusTexts()
{
    return {QStringLiteral("Initializing..."), QStringLiteral("Selecting new wallpaper..."),
            QStringLiteral("Here's your next wallpaper. Have a nice day!"),
            QStringLiteral("Running Quorvel Extensions..."),
            QStringLiteral("New wallpapers converted..."), QStringLiteral("Disabled..."),
            HiddenHintText(),
            // The widest countdown: an interval of 300 minutes.
            TChanger::IdleText(300 * 60 - 1)};
}

QString TQuorvelForm::HiddenHintText()
{
    return QStringLiteral("\"quortool show\" or starting Quorvel again brings it back.");
}

// Compares the beginning only, because the platform plugin may also be called "wayland-egl" or the
// like.
bool TQuorvelForm::OnWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

// The factor on the window's measures that lets every text of the window fit
// in the font it is drawn with: 1 where the font is as small as the design's,
// more for larger fonts, the same for every measure so the layout keeps its
// proportions.
double TQuorvelForm::fitScale() const
{
    const QFont base = font();
    const QFont bold = BoldOf(base);
    QList<TextBox> boxes;
    boxes.append({QStringLiteral("Version 3.2"), base, {228, 14}});
    boxes.append({QStringLiteral("for Linux desktops"), base, {228, 14}});
    boxes.append({QString::fromLatin1(kLicenceLine), bold, {228, 14}});
    boxes.append({QStringLiteral("The Quorvel developers"), bold, {228, 14}});
    boxes.append({QStringLiteral("Questions? The help answers them"), base, {228, 14}});
    boxes.append({QStringLiteral("You can always find the help of Quorvel on this computer:"),
                  base,
                  {218, 30},
                  true});
    boxes.append({QStringLiteral("press F1 in this window"), base, {218, 16}});
    // The status line has 439 - 2 * 4 = 431 by 17 design pixels for its text.
    for (const QString& text : FixedStatusTexts())
        boxes.append({text, base, {kClientWidth - 2 * kStatusMargin, kStatusHeight - 2}});
    for (const char* caption :
         {"Change now!", "Settings...", "More...", "Hide", "Exit"}) // with room for the frame
        boxes.append({QString::fromLatin1(caption), base, {75 - 12, 25 - 6}});

    // Starts from the line height: a font 16 pixels high gives 16 / 13, about 1.23, and a font
    // smaller than the design's still gives 1.
    double scale = qMax(1.0, double(QFontMetrics(base).height()) / kDesignLineHeight);
    // The scale only grows, so a box that is already satisfied gets more room when a later one
    // needs it. Steps of 0.05 end near 4, which keeps the loop finite for a text that would not
    // fit at any reasonable size.
    for (const TextBox& box : std::as_const(boxes)) {
        while (!FitsAt(box, scale) && scale < 4.0)
            scale += 0.05;
    }
    return scale;
}

TQuorvelForm::TQuorvelForm(PlatformServices& services, const IClock& clock, ITrayShell& shell,
                           ChangerOptions options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::WindowContextHelpButtonHint),
      TaskIcon(shell), m_services(services), m_changer(services, clock, *this, std::move(options))
{
    InitChangerResources();
    setObjectName(QStringLiteral("QuorvelForm"));
    setWindowTitle(QStringLiteral("Quorvel"));
    // The desktop's own font, with the window's measures scaled to it.
    m_scale = fitScale();
    // Both the sizes and the positions go through px(), which reads m_scale, so the scale has to
    // be known before this call.
    buildWindow();
    buildMenu();

    Timer.setObjectName(QStringLiteral("Timer"));
    // The timer is not started here. The changer starts and stops it through SetTimerInterval().
    Timer.setInterval(1000);
    connect(&Timer, &QTimer::timeout, this, &TQuorvelForm::TimerTimer);

    // Monitors added, removed or resized: the wallpaper is drawn again for
    // the new layout once they have settled.
    MonitorTimer.setObjectName(QStringLiteral("MonitorTimer"));
    // Every start() begins the 500 ms anew, so a burst of screen signals leads to a single call
    // once it has died down.
    MonitorTimer.setSingleShot(true);
    MonitorTimer.setInterval(500);
    connect(&MonitorTimer, &QTimer::timeout, this, &TQuorvelForm::MonitorTimerTimer);
    for (QScreen* screen : QGuiApplication::screens())
        watchScreen(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        watchScreen(screen);
        MonitorTimer.start();
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this] { MonitorTimer.start(); });
    // The layout to compare with. MonitorTimerTimer() moves it on once the changer has dealt with
    // a new one.
    m_seenMonitors = m_services.screen->monitors();
    MonitorPoll.setObjectName(QStringLiteral("MonitorPoll"));
    MonitorPoll.setInterval(2000);
    // Catches changes that arrive without a Qt screen signal. A running MonitorTimer is left
    // alone, since starting it again would push its end further away.
    connect(&MonitorPoll, &QTimer::timeout, this, [this] {
        if (!MonitorTimer.isActive() && m_services.screen->monitors() != m_seenMonitors)
            MonitorTimer.start();
    });
    MonitorPoll.start();

    TaskIcon.SetToolTip(QStringLiteral("Quorvel Wallpaper Manipulator"));
    TaskIcon.SetTaskIconID(0);
    TaskIcon.SetIcon(QIcon(QStringLiteral(":/changer/trayicon.xpm")));
    // The icon is prepared here but not yet active; FormCreate() switches it on.
    TaskIcon.OnClick = [this](TTaskIcon&) { TaskIconClick(); };
    TaskIcon.OnRightClick = [this](TTaskIcon&, Qt::MouseButton, Qt::KeyboardModifiers, int x,
                                   int y) { TaskIconRightClick(x, y); };

    // Centred on the screen at the size it keeps once the logo is gone.
    centreOnScreen(QSize(width(), height() - px(kLogoHeight)));
}

int TQuorvelForm::px(int designPixels) const
{
    // Rounds to the nearest pixel: 75 at a scale of 1.25 is 93.75 and becomes 94.
    return qRound(designPixels * m_scale);
}

QRect TQuorvelForm::px(const QRect& design) const
{
    return QRect(px(design.x()), px(design.y()), px(design.width()), px(design.height()));
}

void TQuorvelForm::centreOnScreen(QSize size)
{
    // Without a screen the window stays where it is.
    const QScreen* screen = MainScreen(m_services.screen.get());
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // The frame's decorations, where the window already has them.
    const QSize frame = frameGeometry().size() - geometry().size();
    // The frame measures nothing until the window system has decorated the window, which is why
    // FormCreate() centres a second time. On an area 1920 wide, an outer width of 439 gives a left
    // edge of 740 from the area's own edge.
    const QSize outer = size + frame;
    move(area.x() + (area.width() - outer.width()) / 2,
         area.y() + (area.height() - outer.height()) / 2);
}

TQuorvelForm::~TQuorvelForm()
{
    FormDestroy();
}

void TQuorvelForm::buildWindow()
{
    setFixedSize(px(kClientWidth), px(kClientHeight));
    // Panel1 is made after this lambda but before its first call; the lambda reads the member
    // through `this` when it runs.
    const auto makeLabel = [this](const QString& text, int y, int height = 14) {
        auto* label = new QLabel(text, Panel1);
        label->setGeometry(px(QRect(205, y, 228, height)));
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        return label;
    };

    Panel1 = MakePanel(this, px(QRect(0, 0, kClientWidth, 189)), QFrame::Raised, 2);
    Panel5 = MakePanel(Panel1, px(QRect(2, 4, 199, 181)), QFrame::Sunken, 1);
    Panel5->setProperty(kHelpProperty, kHelpPreview);
    Image1 = new QLabel(Panel5);
    Image1->setGeometry(px(QRect(0, 0, 199, 181)));
    Image1->setScaledContents(true);
    Image1->setPixmap(QPixmap(QStringLiteral(":/changer/monitor.xpm")));
    // Made after Image1 under the same parent, so it lies on top and the preview fills the screen
    // of the drawn monitor.
    Image = new QLabel(Panel5);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setGeometry(px(QRect(26, 26, 147, 105)));
    Image->setScaledContents(true);

    QFont title = font();
    title.setBold(true);
    title.setPixelSize(px(15));
    // The title must fit its 228 pixels whatever the desktop's font is.
    while (title.pixelSize() > 9 && QFontMetrics(title).horizontalAdvance(kTitleText) > px(228) - 2)
        title.setPixelSize(title.pixelSize() - 1);
    Label1 = makeLabel(kTitleText, 7, 20);
    Label1->setFont(title);
    // The title is drawn twice: the blue copy lies over the dark one, one real pixel up and to the
    // left at any scale, so Label1 shows as its shadow.
    Label8 = makeLabel(kTitleText, 6, 20);
    Label8->move(Label1->x() - 1, Label1->y() - 1);
    Label8->setFont(title);
    Label8->setStyleSheet(QStringLiteral("color: blue"));
    Label8->raise();

    // Like every label, the licence line fits through the window's scale.
    const QFont bold = BoldOf(font());
    Label2 = makeLabel(QString(), 30);
    Label3 = makeLabel(QStringLiteral("for Linux desktops"), 44);
    Label4 = makeLabel(QString(), 60);
    Label4->setFont(bold);
    Label5 = makeLabel(QString(), 74);
    Label5->setFont(bold);
    Label6 = makeLabel(QString(), 88);
    Label7 = makeLabel(QString(), 100);

    Bevel1 = new QFrame(Panel1);
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(px(QRect(206, 120, 226, 62)));
    Label9 = new QLabel(QStringLiteral("You can always find the help of Quorvel on this computer:"),
                        Bevel1);
    Label9->setGeometry(px(QRect(4, 4, 218, 30)));
    Label9->setWordWrap(true);
    Label9->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label9->setStyleSheet(QStringLiteral("color: navy"));
    Label10 = new QLabel(Bevel1);
    Label10->setGeometry(px(QRect(4, 38, 218, 16)));
    Label10->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

    // The about texts are set at start, as the window is filled.
    Label2->setText(QStringLiteral("Version 3.2"));
    Label4->setText(QString::fromLatin1(kLicenceLine));
    Label5->setText(QStringLiteral("The Quorvel developers"));
    Label7->setText(QStringLiteral("Questions? The help answers them"));
    Label10->setText(QStringLiteral("press F1 in this window"));

    Panel2 = MakePanel(this, px(QRect(0, 189, kClientWidth, 34)), QFrame::Raised, 2);
    // One row per button, from left to right as they appear. `button` points at the member to
    // fill, and the left edges are 76 apart for buttons 75 wide.
    const struct
    {
        QPushButton** button;
        const char* name;
        const char* caption;
        int left;
        int help;
    } buttons[] = {
        {&Button2, "Button2", "&Change now!", 4, kHelpChangeNow},
        {&Button4, "Button4", "&Settings...", 80, kHelpSettings},
        {&Button5, "Button5", "&More...", 156, kHelpMore},
        {&Button3, "Button3", "&Hide", 232, kHelpHide},
        {&Button1, "Button1", "&Exit", 308, kHelpExit},
    };
    for (const auto& b : buttons) {
        auto* button = new QPushButton(QString::fromLatin1(b.caption), Panel2);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setGeometry(px(QRect(b.left, 4, 75, 25)));
        // The buttons stay grey until the changer enables them through SetControlEnabled().
        button->setEnabled(false);
        button->setProperty(kHelpProperty, b.help);
        // The filter sees F1 and the "?" click before the button does and opens the button's help
        // topic.
        button->installEventFilter(this);
        *b.button = button;
    }
    Panel5->installEventFilter(this);
    // The Tab key follows the numbers 1 to 5, not the places on the screen, where Button2 comes
    // first and Button1 last.
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, Button3);
    setTabOrder(Button3, Button4);
    setTabOrder(Button4, Button5);
    connect(Button1, &QPushButton::clicked, this, &TQuorvelForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TQuorvelForm::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TQuorvelForm::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TQuorvelForm::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TQuorvelForm::Button5Click);

    Panel4 = new QFrame(this);
    Panel4->setGeometry(px(QRect(0, 223, kClientWidth, kLogoHeight)));
    OEMLogo = new QLabel(Panel4);
    OEMLogo->setGeometry(0, 0, Panel4->width(), Panel4->height());
    OEMLogo->setAlignment(Qt::AlignCenter);
    OEMLogo->setPixmap(QPixmap(QStringLiteral(":/changer/trayicon.xpm")));

    Display = new QStatusBar(this);
    Display->setObjectName(QStringLiteral("Display"));
    Display->setSizeGripEnabled(false);
    // Placed at the bottom of the full height for now. FormCreate() moves it up when the logo area
    // goes.
    Display->setGeometry(0, height() - px(kStatusHeight), width(), px(kStatusHeight));
    DisplayPanel = new QLabel(QStringLiteral("Initializing..."));
    DisplayPanel->setObjectName(QStringLiteral("DisplayPanel0"));
    // The one panel takes the bar's width: the longest status texts need it.
    DisplayPanel->setMinimumWidth(width() - px(2 * kStatusMargin));
    Display->addWidget(DisplayPanel, 1);
}

void TQuorvelForm::buildMenu()
{
    TaskMenu = new QMenu(this);
    TaskMenu->setObjectName(QStringLiteral("TaskMenu"));
    // The handler is a member function without parameters, so the menu can share handlers with the
    // tray icon and the buttons, as "Open" and "Exit" do.
    auto add = [this](const char* name, const char* caption, void (TQuorvelForm::*handler)()) {
        QAction* action = TaskMenu->addAction(QString::fromLatin1(caption));
        action->setObjectName(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    auto separator = [this](const char* name) {
        QAction* action = TaskMenu->addSeparator();
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    OpenQuorvel1 = add("OpenQuorvel1", "&Open Quorvel", &TQuorvelForm::TaskIconClick);
    TaskMenu->setDefaultAction(OpenQuorvel1);
    ChangeNow1 = add("ChangeNow1", "&Change Now!", &TQuorvelForm::ChangeNow1Click);
    Options1 = add("Options1", "&Settings", &TQuorvelForm::Options1Click);
    FrequentlyAskedQuestions1 = add("FrequentlyAskedQuestions1", "&Frequently Asked Questions",
                                    &TQuorvelForm::FrequentlyAskedQuestions1Click);
    Startscreensaver1 =
        add("Startscreensaver1", "S&tart screen saver", &TQuorvelForm::Startscreensaver1Click);
    Openwallpapersfolder1 = add("Openwallpapersfolder1", "Ope&n wallpapers folder",
                                &TQuorvelForm::Openwallpapersfolder1Click);
    N3 = separator("N3");
    Visitwallpapergallery1 = add("Visitwallpapergallery1", "&Wallpaper of the Week",
                                 &TQuorvelForm::Visitwallpapergallery1Click);
    WallpaperArchive1 =
        add("WallpaperArchive1", "Wallpaper &Archive", &TQuorvelForm::WallpaperArchive1Click);
    N1 = separator("N1");
    DisableQuorvel = add("DisableQuorvel", "&Disable Quorvel", &TQuorvelForm::DisableQuorvelClick);
    // A click flips the mark by itself before triggered is sent. DisableQuorvelClick() then sets
    // it to what the changer reports.
    DisableQuorvel->setCheckable(true);
    DisableQuorvel->setChecked(false);
    DisableQuorvelandExit1 = add("DisableQuorvelandExit1", "Disable Quorvel and &Exit",
                                 &TQuorvelForm::DisableQuorvelandExit1Click);
    Uninstall1 = add("Uninstall1", "&Uninstall", &TQuorvelForm::Uninstall1Click);
    N2 = separator("N2");
    Exit1 = add("Exit1", "E&xit", &TQuorvelForm::Button1Click);
}

void TQuorvelForm::FormCreate()
{
    // HideToTray() chooses its way by whether the icon is active, so the icon is switched on
    // before the changer starts to work.
    TaskIcon.SetActive(true);
    // The logo area is collapsed for good.
    Panel4->hide();
    // At a scale of 1 the height falls from 345 to 241. A hidden panel still knows its height, so
    // the order of these two lines does no harm.
    setFixedSize(width(), height() - Panel4->height());
    Display->move(0, height() - Display->height());
    // Again at the final size, now with the frame the window system gave it.
    centreOnScreen(size());
    Guarded([this] { m_changer.FormCreate(); });
}

void TQuorvelForm::FormDestroy()
{
    // Closing the window and destroying it both lead here, and the second call finds nothing left
    // to do. The timers stop first, so no tick reaches the changer afterwards.
    if (m_destroyed)
        return;
    m_destroyed = true;
    Timer.stop();
    MonitorTimer.stop();
    MonitorPoll.stop();
    TaskIcon.SetActive(false);
}

void TQuorvelForm::TrayAppeared()
{
    // The tray may come up later than the program. An icon that is already active is left as it
    // is.
    if (!TaskIcon.Active())
        TaskIcon.SetActive(true);
}

// --- the view -------------------------------------------------------------

void TQuorvelForm::ShowStatus(const QString& text)
{
    // While the hint is on show only the latest text is kept; earlier ones are overwritten. The
    // signal below is sent all the same.
    if (m_hintShowing)
        m_heldStatus = text; // shown once the hint has been read
    else
        DisplayPanel->setText(text);
    emit stateShown();
}

void TQuorvelForm::endHint()
{
    if (!m_hintShowing)
        return;
    m_hintShowing = false;
    // If no status came in meanwhile, the hint's text stays in the line until the next
    // ShowStatus().
    if (!m_heldStatus.isNull())
        DisplayPanel->setText(m_heldStatus);
    m_heldStatus.clear();
}

void TQuorvelForm::ProcessMessages()
{
    // Runs whatever is waiting, clicks and timers included, so a changer method can be entered
    // again from its own ProcessMessages() call. TChanger::ChangeWallpaper() turns such a second
    // entry away through Busy().
    QCoreApplication::processEvents();
}

void TQuorvelForm::SetControlEnabled(ChangerControl control, bool enabled)
{
    // There is no default case, so compilers can warn when a new ChangerControl value is not
    // handled here.
    switch (control) {
    case ChangerControl::Button1:
        Button1->setEnabled(enabled);
        break;
    case ChangerControl::Button2:
        Button2->setEnabled(enabled);
        break;
    case ChangerControl::Button3:
        Button3->setEnabled(enabled);
        break;
    case ChangerControl::Button4:
        Button4->setEnabled(enabled);
        break;
    case ChangerControl::Button5:
        Button5->setEnabled(enabled);
        break;
    case ChangerControl::ChangeNow1:
        ChangeNow1->setEnabled(enabled);
        break;
    case ChangerControl::Options1:
        Options1->setEnabled(enabled);
        break;
    case ChangerControl::Startscreensaver1:
        Startscreensaver1->setEnabled(enabled);
        break;
    }
}

void TQuorvelForm::SetWindowEnabled(bool enabled)
{
    // Buttons switched off singly through SetControlEnabled() stay off when the window is enabled
    // again.
    setEnabled(enabled);
    emit stateShown();
}

void TQuorvelForm::ShowPreview(const QImage& picture)
{
    // A null picture means there is no preview: the label is emptied and the drawn monitor shows
    // through.
    if (picture.isNull())
        Image->clear();
    else
        Image->setPixmap(QPixmap::fromImage(picture));
    emit stateShown();
}

QSize TQuorvelForm::PreviewSize() const
{
    // Counted in device pixels: a label of 147 x 105 on a screen with a ratio of 2 asks for 294 x
    // 210, so the preview stays sharp.
    return Image->size() * devicePixelRatio();
}

bool TQuorvelForm::ShowMessage(MessageKind kind, const QString& caption, const QString& text)
{
    // This is the one kind whose result means something: true for Yes, false for No or a closed
    // box. The other kinds return true at once, before the user has seen the text.
    if (kind == MessageKind::Question) {
        // A question waits for its answer.
        QMessageBox box(this);
        box.setWindowTitle(caption);
        box.setText(text);
        box.setIcon(QMessageBox::Question);
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    }
    // Errors and notes never stop the changer: its timer, its bus calls and
    // its end after a change go on while the box waits for the user. A box
    // still open is not raised a second time at each interval.
    const QString key = caption + QChar(0) + text;
    // The null character between caption and text keeps "ab" + "c" apart from "a" + "bc". The
    // QPointer turns null when its box is deleted, so a stale entry leads to a new box.
    if (const QPointer<QMessageBox> open = m_openBoxes.value(key); open) {
        open->raise();
        return true;
    }
    auto* box = new QMessageBox(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setWindowTitle(caption);
    box->setText(text);
    box->setIcon(kind == MessageKind::Error ? QMessageBox::Critical : QMessageBox::Information);
    box->setStandardButtons(QMessageBox::Ok);
    m_openBoxes.insert(key, box);
    // The box still exists while finished is sent, so its own entry is removed before the others
    // are counted. When the last one goes and CloseAfterMessages() is waiting, the window closes
    // at once.
    connect(box, &QDialog::finished, this, [this, key] {
        m_openBoxes.remove(key);
        bool anyOpen = false;
        for (const QPointer<QMessageBox>& other : std::as_const(m_openBoxes))
            anyOpen = anyOpen || !other.isNull();
        if (m_closeAfterMessages && !anyOpen)
            close();
    });
    box->show();
    emit stateShown();
    return true;
}

void TQuorvelForm::HideToTray()
{
    // There are three ways out of sight: truly hidden with a tray icon, hidden with a hint on the
    // user's own request without one, and otherwise minimized.
    if (TaskIcon.Active()) {
        hide();
    } else if (m_hideAsked) {
        // The user's own "&Hide" without a tray: hidden for real (sway and
        // other tiling compositors ignore minimizing).
        // The first time, the way back is said in the status line, and the
        // window stays for a moment so that it can be read.
        const int serial = ++m_hideSerial;
        if (!m_hiddenHintShown) {
            m_hiddenHintShown = true;
            m_hintShowing = true;
            DisplayPanel->setText(HiddenHintText());
            // `serial` remembers which request started this wait. RestoreWindow() or another Hide
            // raises m_hideSerial, so an outdated timer ends the hint but leaves the window as it
            // is.
            QTimer::singleShot(kHiddenHintMs, this, [this, serial] {
                endHint();
                if (serial == m_hideSerial)
                    hide();
            });
            return;
        }
        hide();
    } else {
        // No tray to come back from: stay in the task bar, minimized.
        showMinimized();
    }
}

void TQuorvelForm::RestoreWindow()
{
    // Brought back while the hint still showed: it stays.
    ++m_hideSerial;
    // Brings the window back from hidden as well as from minimized; the next two calls put it in
    // front and ask for the keyboard.
    showNormal();
    raise();
    activateWindow();
}

void TQuorvelForm::CloseWindow()
{
    close();
}

void TQuorvelForm::CloseAfterMessages()
{
    bool anyOpen = false;
    for (const QPointer<QMessageBox>& box : std::as_const(m_openBoxes))
        anyOpen = anyOpen || !box.isNull();
    if (!anyOpen) {
        close();
        return;
    }
    // The user reads the boxes first; a box nobody reads ends the run later.
    m_closeAfterMessages = true;
    // Whichever comes first ends the run: the last box being closed, through the handler in
    // ShowMessage(), or these 60 seconds.
    QTimer::singleShot(kCloseAfterMessagesMs, this, [this] { close(); });
}

void TQuorvelForm::SetTimerInterval(int ms)
{
    // Zero means stop here, while a QTimer started with 0 would fire without pause. Starting a
    // running timer begins its interval anew.
    if (ms <= 0)
        Timer.stop();
    else
        Timer.start(ms);
    emit stateShown();
}

void TQuorvelForm::SetDisableChecked(bool checked)
{
    // setChecked() does not send triggered, so setting the mark from the changer does not call
    // DisableQuorvelClick().
    DisableQuorvel->setChecked(checked);
    emit stateShown();
}

// --- handlers -------------------------------------------------------------

void TQuorvelForm::Button1Click()
{
    close();
}

void TQuorvelForm::Button2Click()
{
    Guarded([this] { m_changer.ChangeWallpaper(); });
}

void TQuorvelForm::Button3Click()
{
    // Set for the length of this call alone, so that HideToTray() can tell the user's own Hide
    // from the hiding that follows a wallpaper change.
    m_hideAsked = true;
    Guarded([this] { m_changer.Button3Click(); });
    m_hideAsked = false;
}

void TQuorvelForm::Button4Click()
{
    Guarded([this] { m_changer.Button4Click(); });
}

void TQuorvelForm::Button5Click()
{
    // popup() returns at once, unlike exec(), so the timer and the changer go on while the menu is
    // open.
    TaskMenu->popup(QCursor::pos());
}

void TQuorvelForm::TaskIconClick()
{
    Guarded([this] { m_changer.TaskIconClick(); });
}

void TQuorvelForm::TaskIconRightClick(int x, int y)
{
    if (!m_changer.TaskIconRightClickAllowed())
        return;
    // On Wayland the menu would open without a window of ours under it, as
    // a window of its own: the window itself holds every command.
    if (OnWayland()) {
        TaskIconClick();
        return;
    }
    TaskMenu->popup(QPoint(x, y));
    TaskMenu->activateWindow();
}

void TQuorvelForm::ChangeNow1Click()
{
    Guarded([this] { m_changer.ChangeNow1Click(); });
}

void TQuorvelForm::Options1Click()
{
    Guarded([this] { m_changer.Options1Click(); });
}

void TQuorvelForm::FrequentlyAskedQuestions1Click()
{
    Guarded([this] { m_changer.FrequentlyAskedQuestions1Click(); });
}

void TQuorvelForm::Startscreensaver1Click()
{
    Guarded([this] { m_changer.Startscreensaver1Click(); });
}

void TQuorvelForm::Openwallpapersfolder1Click()
{
    Guarded([this] { m_changer.Openwallpapersfolder1Click(); });
}

void TQuorvelForm::Visitwallpapergallery1Click()
{
    Guarded([this] { m_changer.Visitwallpapergallery1Click(); });
}

void TQuorvelForm::WallpaperArchive1Click()
{
    Guarded([this] { m_changer.WallpaperArchive1Click(); });
}

void TQuorvelForm::DisableQuorvelClick()
{
    Guarded([this] { m_changer.DisableQuorvelClick(); });
    // The mark follows the switch, also when the store could not be written.
    DisableQuorvel->setChecked(m_changer.Disabled());
}

void TQuorvelForm::DisableQuorvelandExit1Click()
{
    Guarded([this] { m_changer.DisableQuorvelandExit1Click(); });
}

void TQuorvelForm::Uninstall1Click()
{
    Guarded([this] { m_changer.Uninstall1Click(); });
}

void TQuorvelForm::watchScreen(QScreen* screen)
{
    // Qt drops the connection when the screen object is destroyed, so a removed monitor needs no
    // clearing up.
    connect(screen, &QScreen::geometryChanged, this, [this] { MonitorTimer.start(); });
}

void TQuorvelForm::MonitorTimerTimer()
{
    // Starts as true, so a call that yields no answer counts the layout as seen instead of being
    // repeated every 500 ms.
    bool done = true;
    // Read before the call: a monitor that changes while the changer works then differs from
    // m_seenMonitors, and the poll picks it up.
    const QList<MonitorInfo> monitors = m_services.screen->monitors();
    Guarded([this, &done] { done = m_changer.MonitorsChanged(); });
    if (done)
        m_seenMonitors = monitors;
    else
        MonitorTimer.start(); // a change or the settings dialog runs: later
}

void TQuorvelForm::TimerTimer()
{
    Guarded([this] { m_changer.TimerTimer(); });
}

// --- window events ----------------------------------------------------------

void TQuorvelForm::closeEvent(QCloseEvent* event)
{
    // Closing is always accepted and ends the program, as main() ties closed() to quit(). The
    // timers and the tray icon are off before the signal goes out.
    FormDestroy();
    event->accept();
    emit closed();
}

void TQuorvelForm::openHelpOf(QObject* control)
{
    int topic = kHelpFaq;
    // The search starts at the control itself and climbs, so a click inside Panel5 finds the
    // preview's topic. If no parent has a topic, the FAQ opens.
    for (QObject* o = control; o; o = o->parent()) {
        const QVariant context = o->property(kHelpProperty);
        if (context.isValid()) {
            topic = context.toInt();
            break;
        }
    }
    Guarded([this, topic] { m_changer.OpenHelp(topic); });
}

void TQuorvelForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F1) {
        // With no focused widget the form itself is asked.
        openHelpOf(QApplication::focusWidget() ? static_cast<QObject*>(QApplication::focusWidget())
                                               : this);
        return;
    }
    QWidget::keyPressEvent(event);
}

bool TQuorvelForm::eventFilter(QObject* watched, QEvent* event)
{
    // The title bar's "?" button, then a click on a control: its help topic.
    if (event->type() == QEvent::WhatsThis) {
        openHelpOf(watched);
        return true;
    }
    // Returning true swallows the key. Otherwise a button would pass F1 on to its parents, and
    // keyPressEvent() would open the help a second time.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
        openHelpOf(watched);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quorvel
