// SPDX-License-Identifier: GPL-3.0-or-later
#include "saver/passform.h"

#include "platform/gui/starmask.h"
#include "platform/services.h"

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// The slideshow paints everything black; the prompt keeps the desktop's
// ordinary colours, set role by role so that none is inherited from it.
QPalette PromptPalette()
{
    const QPalette app = QApplication::palette();
    // A child widget takes from its parent the palette roles it has not set itself, so each role
    // is set here even where its value is already the application's.
    QPalette palette;
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (const QPalette::ColorRole role :
             {QPalette::Window, QPalette::WindowText, QPalette::Base, QPalette::Text,
              QPalette::Button, QPalette::ButtonText, QPalette::Highlight,
              QPalette::HighlightedText, QPalette::Light, QPalette::Midlight, QPalette::Mid,
              QPalette::Dark, QPalette::Shadow, QPalette::AlternateBase, QPalette::PlaceholderText})
            palette.setColor(group, role, app.color(group, role));
    }
    return palette;
}

// LayoutForFont adds this to its positions too, since the children are placed by hand and must
// clear the frame.
constexpr int kFrameWidth = 2;

} // namespace

// Builds the children first and lays them out once they all exist, because LayoutForFont measures
// the labels, the edit and the button together. The prompt and the waiting message both start
// hidden; the first tick, made when the form is shown, decides which of them appears.
TPassForm::TPassForm(QWidget* host, int waitSeconds, IBeeper& beeper)
    : QFrame(host), m_countdown(waitSeconds), m_beeper(beeper)
{
    setObjectName(QStringLiteral("PassForm"));
    setWindowTitle(QStringLiteral("Password"));
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(kFrameWidth);
    setPalette(PromptPalette());
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);

    QFont small = font();
    small.setPixelSize(11);
    setFont(small);

    Caption = new QLabel(QStringLiteral("Password"), this);
    Caption->setObjectName(QStringLiteral("Caption"));
    Caption->setAutoFillBackground(true);
    Caption->setIndent(4);
    {
        QPalette palette = Caption->palette();
        palette.setColor(QPalette::Window, QColor(0, 0, 128));
        palette.setColor(QPalette::WindowText, Qt::white);
        Caption->setPalette(palette);
        QFont bold = Caption->font();
        bold.setBold(true);
        Caption->setFont(bold);
    }

    Client = new QWidget(this);
    Client->setObjectName(QStringLiteral("Client"));

    Label1 = new QLabel(QStringLiteral("Type your Quorvel password:"), Client);
    Label1->setObjectName(QStringLiteral("Label1"));

    Pass = new QLineEdit(Client);
    Pass->setObjectName(QStringLiteral("Pass"));
    UseStarMask(Pass);

    Button1 = new QPushButton(QStringLiteral("&OK"), Client);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TPassForm::Button1Click);
    setTabOrder(Pass, Button1);

    Label2 = new QLabel(QStringLiteral("Wrong password, please wait..."), Client);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignCenter);
    {
        QPalette palette = Label2->palette();
        palette.setColor(QPalette::WindowText, QColor(0, 0, 128));
        Label2->setPalette(palette);
    }
    LayoutForFont();

    for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Label2),
                       static_cast<QWidget*>(Pass), static_cast<QWidget*>(Button1)})
        w->hide();

    Timer = new QTimer(this);
    Timer->setInterval(1000);
    connect(Timer, &QTimer::timeout, this, &TPassForm::TimerTimer);

    // The host's resize events reach eventFilter this way, which keeps the form centred.
    if (host)
        host->installEventFilter(this);
    hide();
}

TPassForm::~TPassForm()
{
    // The loop is a local of exec, still waiting further up the stack. Quitting it lets exec
    // return, where its guard pointer is null by then and no member is touched.
    if (m_loop)
        m_loop->quit();
}

void TPassForm::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    // A second showing must not tick again, or hiding and showing the form would shorten the wait
    // by a second.
    if (m_shown)
        return;
    m_shown = true;
    // Opens in the right state at once, then ticks every second.
    TimerTimer();
    Timer->start();
}

void TPassForm::hideEvent(QHideEvent* event)
{
    // Hidden before it is finished, the form keeps its timer, so the wait goes on counting.
    if (m_finished)
        Timer->stop();
    QFrame::hideEvent(event);
}

void TPassForm::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // The constructor's setFont can send this event before the children exist. Label2 is the last
    // of them to be made, so testing it covers all that LayoutForFont touches.
    if (event->type() == QEvent::FontChange && Label2)
        LayoutForFont();
}

bool TPassForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        placeInHost();
    return QFrame::eventFilter(watched, event);
}

void TPassForm::keyPressEvent(QKeyEvent* event)
{
    // Enter presses OK while the prompt is there; nothing else leaves it,
    // and no key gets past it to the slideshow.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && Button1->isVisible() &&
        !m_finished)
        Button1Click();
    event->accept();
}

void TPassForm::LayoutForFont()
{
    // Designed for a font of 11 pixels (13 a line): a client area of
    // 282 x 64, the prompt's label at 6,6, its edit at 160,2 (121 x 21), OK at
    // 103,32 (75 x 25), the waiting message at 4,20 (277 x 25) in bold 13
    // pixels. The title strip and the frame lie around it.
    const QFontMetrics metrics(font());
    // A line height of 26 gives a factor of 2, so px(282) is 564; a line of 10 stays at factor 1,
    // so the form does not shrink below its design.
    const qreal s = std::max<qreal>(1.0, metrics.height() / 13.0);
    const auto px = [s](int designed) { return int(std::lround(designed * s)); };

    QFont bold = font();
    // A font set in points has a pixelSize of -1, so its point size is scaled instead; 11 pixels
    // become 13.
    if (bold.pixelSize() > 0)
        bold.setPixelSize(std::max(1, int(std::lround(bold.pixelSize() * 13.0 / 11.0))));
    else
        bold.setPointSizeF(bold.pointSizeF() * 13.0 / 11.0);
    bold.setBold(true);
    Label2->setFont(bold);
    const QFontMetrics boldMetrics(bold);
    // The widest the waiting message gets in practice, and its text now.
    const int messageWidth = std::max(boldMetrics.horizontalAdvance(PasswordWaitMessage(9999)),
                                      boldMetrics.horizontalAdvance(Label2->text())) +
                             px(4);

    const int labelWidth = metrics.horizontalAdvance(Label1->text()) + px(2);
    Label1->setGeometry(px(6), px(6), labelWidth, std::max(px(13), metrics.height()));
    // right() is the last pixel inside, hence the + 1. At factor 1 a label 170 wide spans 6 to
    // 175, which pushes the edit from 160 to 180.
    const int editLeft = std::max(px(160), Label1->geometry().right() + 1 + px(4));
    const int editHeight = std::max(px(21), Pass->sizeHint().height());
    Pass->setGeometry(editLeft, px(2), px(121), editHeight);
    const int width =
        std::max({px(282), Pass->geometry().right() + 1 + px(1), messageWidth + 2 * px(4)});
    // Centred, as designed.
    const int buttonWidth = std::max(px(75), Button1->sizeHint().width());
    const int buttonHeight = std::max(px(25), Button1->sizeHint().height());
    const int buttonTop = Pass->geometry().bottom() + 1 + px(9);
    Button1->setGeometry((width - buttonWidth) / 2, buttonTop, buttonWidth, buttonHeight);
    // At the designed sizes the button starts at 2 + 21 + 9 = 32 and ends at 57, and 7 more give
    // exactly 64.
    const int height = std::max(px(64), Button1->geometry().bottom() + 1 + px(7));
    const int messageHeight = std::max(px(25), boldMetrics.height());
    Label2->setGeometry(px(4), std::max(0, (height - messageHeight) / 2 - px(2)), width - 2 * px(4),
                        messageHeight);
    Client->setFixedSize(width, height);

    const int captionHeight = std::max(px(18), Caption->fontMetrics().height() + px(5));
    Caption->setGeometry(kFrameWidth, kFrameWidth, width, captionHeight);
    Client->move(kFrameWidth, kFrameWidth + captionHeight);
    setFixedSize(width + 2 * kFrameWidth, captionHeight + height + 2 * kFrameWidth);
    // Comes last because centring uses the size just set.
    placeInHost();
}

void TPassForm::placeInHost()
{
    auto* host = parentWidget();
    if (!host)
        return;
    move((host->width() - width()) / 2, (host->height() - height()) / 2);
    raise();
}

bool TPassForm::exec()
{
    // A form already ended, for example by abandon, gives its stored answer without being shown
    // again.
    if (m_finished)
        return m_accepted;
    // The host may be deleted while the loop below runs, taking this form with it; the pointer
    // then turns null.
    const QPointer<TPassForm> self(this);
    QEventLoop loop;
    m_loop = &loop;
    show();
    placeInHost();
    loop.exec(QEventLoop::DialogExec);
    if (!self)
        return false; // destroyed with its host
    // The loop dies with this call, so a later Finish or the destructor must not find its address.
    m_loop = nullptr;
    return m_accepted;
}

void TPassForm::abandon()
{
    if (!m_finished)
        Finish(false);
}

// Ends the form once, with accepted telling whether OK was pressed; the typed text is not compared
// here. The flags are set before hide because hideEvent reads m_finished. Quitting only marks the
// loop to end, so exec returns after this method has.
void TPassForm::Finish(bool accepted)
{
    m_finished = true;
    m_accepted = accepted;
    Timer->stop();
    hide();
    if (m_loop)
        m_loop->quit();
    emit finished();
}

void TPassForm::TimerTimer()
{
    if (m_finished)
        return;
    const TPassCountdown::State state = m_countdown.Tick(m_beeper);
    if (!state.prompt) {
        Label2->setText(state.message);
        // The new text is set before this test because LayoutForFont measures the label's current
        // text to find the width it needs.
        if (Label2->fontMetrics().horizontalAdvance(state.message) > Label2->width())
            LayoutForFont();
        Label2->show();
        return;
    }
    // The timer keeps running after the wait, so this part repeats each second and gives the focus
    // to the edit again.
    Label2->hide();
    Label1->show();
    Pass->show();
    Button1->show();
    Pass->setFocus();
}

void TPassForm::Button1Click()
{
    // Both a click and the Enter key arrive here. The button is hidden during the wait, so neither
    // can cut it short, and a finished form is not finished twice.
    if (!m_finished && Button1->isVisible())
        Finish(true);
}

} // namespace quorvel
