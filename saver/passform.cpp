// SPDX-License-Identifier: GPL-3.0-or-later
#include "saver/passform.h"

#include "platform/gui/starmask.h"
#include "platform/services.h"

#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QStyle>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace quorvel {

TPassForm::TPassForm(QWidget* owner, int waitSeconds, IBeeper& beeper)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_countdown(waitSeconds), m_beeper(beeper)
{
    setObjectName(QStringLiteral("PassForm"));
    setWindowTitle(QStringLiteral("Password"));
    setWindowIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
    setModal(true);

    QFont small = font();
    small.setPixelSize(11);
    setFont(small);

    Label1 = new QLabel(QStringLiteral("Type your Quorvel password:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));

    Pass = new QLineEdit(this);
    Pass->setObjectName(QStringLiteral("Pass"));
    UseStarMask(Pass);

    Button1 = new QPushButton(QStringLiteral("&OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TPassForm::Button1Click);
    setTabOrder(Pass, Button1);

    Label2 = new QLabel(QStringLiteral("Wrong password, please wait..."), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setStyleSheet(QStringLiteral("color: navy;"));
    LayoutForFont();

    for (QWidget* w : {static_cast<QWidget*>(Label1), static_cast<QWidget*>(Label2),
                       static_cast<QWidget*>(Pass), static_cast<QWidget*>(Button1)})
        w->hide();

    Timer = new QTimer(this);
    Timer->setInterval(1000);
    connect(Timer, &QTimer::timeout, this, &TPassForm::TimerTimer);
}

void TPassForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // Opens in the right state at once, then ticks every second.
    TimerTimer();
    Timer->start();
    GrabKeyboard(20);
}

void TPassForm::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::FontChange && Label2)
        LayoutForFont();
}

void TPassForm::LayoutForFont()
{
    // Designed for a font of 11 pixels (13 a line): 282 x 64, the prompt's
    // label at 6,6, its edit at 160,2 (121 x 21), OK at 103,32 (75 x 25), the
    // waiting message at 4,20 (277 x 25) in bold 13 pixels.
    const QFontMetrics metrics(font());
    const qreal s = std::max<qreal>(1.0, metrics.height() / 13.0);
    const auto px = [s](int designed) { return int(std::lround(designed * s)); };

    QFont bold = font();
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
    const int editLeft = std::max(px(160), Label1->geometry().right() + 1 + px(4));
    const int editHeight = std::max(px(21), Pass->sizeHint().height());
    Pass->setGeometry(editLeft, px(2), px(121), editHeight);
    int width = std::max(Pass->geometry().right() + 1, messageWidth + 2 * px(4));
    // Centred, as designed.
    const int buttonWidth = std::max(px(75), Button1->sizeHint().width());
    const int buttonHeight = std::max(px(25), Button1->sizeHint().height());
    const int buttonTop = Pass->geometry().bottom() + 1 + px(9);
    Button1->setGeometry((width - buttonWidth) / 2, buttonTop, buttonWidth, buttonHeight);
    const int height = Button1->geometry().bottom() + 1 + px(7);
    const int messageHeight = std::max(px(25), boldMetrics.height());
    Label2->setGeometry(px(4), std::max(0, (height - messageHeight) / 2 - px(2)), width - 2 * px(4),
                        messageHeight);
    setFixedSize(width, height);
}

void TPassForm::GrabKeyboard(int triesLeft)
{
    // Window-switching keys stay with the prompt, as they stayed with the
    // slideshow. The grab only succeeds once the window is on screen.
    if (!isVisible() || !windowHandle() || triesLeft <= 0 ||
        QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    if (windowHandle()->setKeyboardGrabEnabled(true))
        return;
    QTimer::singleShot(100, this, [this, triesLeft] { GrabKeyboard(triesLeft - 1); });
}

void TPassForm::hideEvent(QHideEvent* event)
{
    Timer->stop();
    if (windowHandle())
        windowHandle()->setKeyboardGrabEnabled(false);
    QDialog::hideEvent(event);
}

void TPassForm::TimerTimer()
{
    const TPassCountdown::State state = m_countdown.Tick(m_beeper);
    if (!state.prompt) {
        Label2->setText(state.message);
        if (Label2->fontMetrics().horizontalAdvance(state.message) > Label2->width())
            LayoutForFont();
        Label2->show();
        return;
    }
    Label2->hide();
    Label1->show();
    Pass->show();
    Button1->show();
    Pass->setFocus();
}

void TPassForm::Button1Click()
{
    accept();
}

void TPassForm::reject()
{
    // Deliberately empty: see the declaration.
}

} // namespace quorvel
