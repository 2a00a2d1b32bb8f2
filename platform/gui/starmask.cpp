// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/gui/starmask.h"

#include <QLineEdit>
#include <QProxyStyle>

namespace quorvel {

namespace {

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

void UseStarMask(QLineEdit* edit)
{
    edit->setEchoMode(QLineEdit::Password);
    // The style belongs to the field and goes with it.
    auto* style = new StarPasswordStyle;
    style->setParent(edit);
    edit->setStyle(style);
}

} // namespace quorvel
