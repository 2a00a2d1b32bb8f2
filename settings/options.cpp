// SPDX-License-Identifier: GPL-3.0-or-later
// The settings dialog's frame: the pages and buttons, their handlers' wiring, the
// first showing and the help. Each page's controls and handlers are in its own file.
#include "settings/options.h"
#include "settings/formparts.h"

#include "platform/gui/starmask.h"
#include "platform/services.h"
#include "settings/gets.h"
#include "settings/optionsrules.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHelpEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeView>
#include <QWhatsThis>
#include <algorithm>
#include <cmath>

namespace quorvel {
using namespace formparts;

// Builds the settings window, fits its fixed pixel layout to the current font, and routes control
// signals and help requests to the form's handlers. The constructor creates the controls, connects
// them and then loads the options; work that needs a visible window waits for the first show
// event. CreateControls records the designed rectangles in m_designed, and every later font change
// lays the window out again from those. Help numbers sit on the controls as properties, and both
// F1 and the title bar's question mark end in ShowHelp.
void TOptionsForm::SetMessageSink(MessageSink sink)
{
    // An empty function restores the real message box, so Sink always holds something callable.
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
    // The order matters: ConnectHandlers uses the control pointers and the folder view's selection
    // model, and FormCreate loads the options last, when the handlers are already connected.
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

    // The sheets start without a parent; addTab hands them to the tab widget, which then owns
    // them.
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    TabSheet4 = new QWidget;
    TabSheet4->setObjectName(QStringLiteral("TabSheet4"));
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    // The order of these calls fixes the tab indexes, which FormCreate relies on when it selects a
    // page by number: TabSheet4 is index 2 and TabSheet3 is index 3.
    Page->addTab(TabSheet1, QStringLiteral("Wallpaper"));
    Page->addTab(TabSheet2, QStringLiteral("Screen Saver"));
    Page->addTab(TabSheet4, QStringLiteral("Picture Stretching"));
    Page->addTab(TabSheet3, QStringLiteral("QWP support"));

    CreateWallpaperPage();
    CreateSaverPage();
    CreateStretchPage();
    CreateQwpPage();
    // The password fields mask with '*', as the screen saver's prompt does.
    UseStarMask(AKPassword);
    UseStarMask(AKPassword2);
    // This must come after all pages are built and before the first ScaleToFont, so that it
    // records the designed rectangles of every control and not scaled ones.
    for (QWidget* w : findChildren<QWidget*>()) {
        const QString name = w->objectName();
        // Controls placed in pixels; pages are placed by their tab widget.
        if (!name.isEmpty() && !name.startsWith(QLatin1String("qt_")) &&
            !(w->parentWidget() && w->parentWidget()->layout()))
            m_designed.append({w, w->geometry()});
    }
    ScaleToFont();

    // The filter reaches only controls that exist and have their help number by now; one added or
    // tagged later would not answer the question mark.
    for (QWidget* w : findChildren<QWidget*>())
        if (w->property(kHelpContext).isValid())
            w->installEventFilter(this);
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, [this] { ShowHelp(focusWidget()); });
}

void TOptionsForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The constructor's own setFont can arrive here before any control exists; the empty
    // m_designed then keeps ScaleToFont away from pointers that are not set yet.
    if (event->type() == QEvent::FontChange && !m_designed.isEmpty())
        ScaleToFont();
}

// Scales by the ratio of the current font's height to that of the 11 pixel font, never below 1.
// Heights of 21 and 14 give 1.5, so 440 by 262 becomes 660 by 393.
void TOptionsForm::ScaleToFont()
{
    QFont designed = font();
    designed.setPixelSize(11);
    const qreal s = std::max<qreal>(1.0, qreal(QFontMetrics(font()).height()) /
                                             QFontMetrics(designed).height());
    const auto scaled = [s](int v) { return int(std::lround(v * s)); };
    setFixedSize(scaled(440), scaled(262));
    for (const auto& [w, rect] : m_designed) {
        // Each rectangle is computed from the designed one, not the current one, so repeated font
        // changes add up no rounding errors and undo earlier shifts by FitToFont.
        w->setGeometry(scaled(rect.x()), scaled(rect.y()), scaled(rect.width()),
                       scaled(rect.height()));
        // Labels sized by their text take the size of their text again.
        if (auto* label = qobject_cast<QLabel*>(w); label && label->property(kAutoSize).toBool())
            label->adjustSize();
    }
    FitToFont();
}

// Controls keep their places, but where a caption in this font is wider than
// its room, the control grows and whatever follows in its row moves right.
void TOptionsForm::FitToFont()
{
    const auto grow = [](QWidget* w) {
        // Growth stops 4 pixels before the parent's right edge: at x 300 in a parent 420 wide the
        // room is 116, so a wanted width of 130 becomes 116.
        const int room = w->parentWidget()->width() - w->x() - 4;
        w->resize(std::min(std::max(w->width(), w->sizeHint().width()), room), w->height());
    };
    const auto after = [](QWidget* before, QWidget* w, int gap) {
        // QRect::right() is the last pixel inside, hence the 1. A control at x 10 with width 50
        // ends at 59, so a gap of 4 puts the next one at 64 or further right, never to the left of
        // its place.
        w->move(std::max(w->x(), before->geometry().right() + 1 + gap), w->y());
    };
    for (QWidget* w : std::initializer_list<QWidget*>{AutoLoad, ExitOnChange, UseAccessKey, OtherSS,
                                                      SSFit, SSOrg, SSZoom, SSScale, WMFit, WMOrg,
                                                      WMZoom, WMScale, WMRes})
        grow(w);
    // Each row is worked from left to right, because every step reads the final position of the
    // control before it.
    after(Label5, AKShift, 4);
    after(AKShift, AKCode, 4);
    after(Label6, AKTimes, 2);
    after(AKTimes, Label7, 3);
    after(Label7, AKPassword, 4);
    const int right = GroupBox1->width() - 6;
    // The password field takes what is left of the row, but at least 40 pixels; the second field
    // then copies its left edge and width so that the two stay aligned.
    AKPassword->resize(std::max(40, right - AKPassword->x()), AKPassword->height());
    AKPassword2->setGeometry(AKPassword->x(), AKPassword2->y(), AKPassword->width(),
                             AKPassword2->height());
    // This label stands before the second password field and only ever moves left, to keep 4
    // pixels free.
    Label8->move(std::min(Label8->x(), AKPassword2->x() - 4 - Label8->width()), Label8->y());
    // The interval labels are right-aligned: they grow to the left for their
    // widest text, and the track bar gives way to keep the designed overlap.
    const auto interval = [](QLabel* label, QSlider* bar, const QString& widest) {
        // A label at x 300 and 80 wide that needs 100 moves to x 280 and still ends at pixel 379.
        // A bar starting at x 10 that reaches beyond 283 is then cut to a width of 273.
        const int need = label->fontMetrics().horizontalAdvance(widest) + 2;
        if (need <= label->width())
            return;
        const int right = label->geometry().right();
        label->setGeometry(right + 1 - need, label->y(), need, label->height());
        const int overlap = 3;
        if (bar->geometry().right() > label->x() + overlap)
            bar->resize(label->x() + overlap - bar->x(), bar->height());
    };
    // Measured with the text for the largest interval, so the label need not be laid out again
    // while the bar moves.
    interval(IdleTime, IdleTimeTrackBar, IntervalLabel(kIntervalMax));
    interval(SSIdleTime, ScreenSaverTrackBar, SaverIntervalLabel(kSaverIntervalMax));
    after(Label14, SaverDelay, 4);
    after(SaverDelay, Label15, 4);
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
                // A path equal to m_folder is dropped, so selecting the present folder in the tree
                // does not set it again.
                if (!path.isEmpty() && path != m_folder)
                    SetFolderDirectory(path);
            });
    connect(WallpaperList, &QListWidget::currentRowChanged, this, [this] { WallpaperListClick(); });
    // Clicking the row that is already current raises no currentRowChanged, so itemClicked is
    // needed too. A click on another row raises both, and WallpaperListClick must cope with
    // running twice.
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
    connect(WMZoom, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            WMZoomClick();
    });
    connect(WMScale, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            WMScaleClick();
    });
    connect(WMHeight, &TGetNumber::OnEnter, this, [this] { WMHeightEnter(); });
    connect(Page, &QTabWidget::currentChanged, this, [this](int index) {
        // Compares the widget, not the index, so this still holds if the tabs are put in another
        // order.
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

void TOptionsForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A window that is hidden and shown again gets another show event. The flag is set before
    // FormShow, whose message box runs an event loop, so a show event during it cannot start
    // FormShow again.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TOptionsForm::FormShow()
{
    // A slider emits no valueChanged when it is given the value it already has, so both handlers
    // are run once by hand.
    IdleTimeTrackBarChange();
    ScreenSaverTrackBarChange();
    FillWallPapers();
    FocusFirstControl();
    if (m_unusablePassword) {
        // Cleared before the box opens, so the warning comes once.
        m_unusablePassword = false;
        Page->setCurrentWidget(TabSheet2);
        Message(QMessageBox::Warning, QStringLiteral("Screen Saver"),
                QStringLiteral("The stored screen saver password cannot be checked, so for now "
                               "an empty password ends the screen saver. Please type a new "
                               "password."));
        // Comes after the box has closed and replaces the focus that FocusFirstControl gave.
        AKPassword->setFocus();
    }
}

void TOptionsForm::FocusFirstControl()
{
    // The keyboard starts on the first control of the page shown first.
    QWidget* page = Page->currentWidget();
    // The focus chain is a ring through the whole window, so the walk ends on coming back to the
    // page or on reaching the form. If no control qualifies, the focus stays as it was.
    for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        // isVisibleTo asks whether the control would show along with the page, so one hidden on
        // purpose is skipped even if the page itself is not on screen yet.
        if (page->isAncestorOf(w) && w->isEnabled() && w->isVisibleTo(page) &&
            (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
        if (w == this)
            break;
    }
}

void TOptionsForm::ShowHelp(QWidget* control)
{
    int context = 0;
    // Climbs from the control to its parents until one carries a help number, so a control without
    // its own gets that of its container. With no number found, or no control at all, the context
    // stays 0.
    for (QWidget* w = control; w; w = w->parentWidget()) {
        const QVariant value = w->property(kHelpContext);
        if (value.isValid()) {
            context = value.toInt();
            break;
        }
    }
    // Without a browser nothing would show: name the page to open instead.
    if (m_platform.desktop && !m_platform.desktop->openHelp(context))
        Message(QMessageBox::Critical, QStringLiteral("Error"),
                QStringLiteral("Cannot open the help. Please, open %1 in your web browser.")
                    .arg(m_platform.desktop->helpUrl(context).toString()));
}

bool TOptionsForm::eventFilter(QObject* watched, QEvent* event)
{
    // The title bar's "?" asks each control whether it has help, then sends
    // the click on it.
    if (event->type() == QEvent::QueryWhatsThis) {
        // Accepting the query tells Qt that help exists here although no What's This text is set;
        // returning true keeps the widget's own handling from answering otherwise.
        event->accept();
        return true;
    }
    if (event->type() == QEvent::WhatsThis) {
        // The mode is left first, so the pointer is back to normal before the browser or a message
        // box opens. The filter sits only on controls with a help number, so ShowHelp finds it on
        // the control itself.
        QWhatsThis::leaveWhatsThisMode();
        ShowHelp(qobject_cast<QWidget*>(watched));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quorvel
