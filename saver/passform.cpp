#include "saver/passform.h"

#include "platform/services.h"

#include <QGuiApplication>
#include <QProxyStyle>
#include <QStyle>
#include <QWindow>

namespace quorvel {

namespace {

// The edit masks with '*', as the dialog always has.
class StarPasswordStyle : public QProxyStyle
{
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return '*';
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

TPassForm::TPassForm(QWidget* owner, int waitSeconds, IBeeper& beeper)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_countdown(waitSeconds), m_beeper(beeper)
{
    setObjectName(QStringLiteral("PassForm"));
    setWindowTitle(QStringLiteral("Password"));
    setWindowIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
    setFixedSize(282, 64);
    setModal(true);

    QFont small = font();
    small.setPixelSize(11);
    setFont(small);

    Label1 = new QLabel(QStringLiteral("Type your Quorvel password:"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(6, 6, 150, 13);

    Pass = new QLineEdit(this);
    Pass->setObjectName(QStringLiteral("Pass"));
    Pass->setGeometry(160, 2, 121, 21);
    Pass->setEchoMode(QLineEdit::Password);
    auto* style = new StarPasswordStyle;
    style->setParent(Pass);
    Pass->setStyle(style);

    Button1 = new QPushButton(QStringLiteral("&OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(103, 32, 75, 25);
    Button1->setDefault(true);
    connect(Button1, &QPushButton::clicked, this, &TPassForm::Button1Click);
    setTabOrder(Pass, Button1);

    Label2 = new QLabel(QStringLiteral("Wrong password, please wait..."), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(4, 20, 277, 25);
    Label2->setAlignment(Qt::AlignCenter);
    QFont bold = font();
    bold.setPixelSize(13);
    bold.setBold(true);
    Label2->setFont(bold);
    Label2->setStyleSheet(QStringLiteral("color: navy;"));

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
