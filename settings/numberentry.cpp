// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/numberentry.h"

#include "common/mathstr.h"
#include "common/setups.h"

#include <cmath>

namespace quorvel {

// Builds a number from single keys and formats it on demand. While m_decimals is 0, digits extend
// the whole part; otherwise it is the decimal place the next digit fills. Enter arms a fresh
// start, which the next key uses up, whether or not it is a digit.
TNumberEntry::TNumberEntry(const QString& picture)
{
    SetPicture(picture);
}

void TNumberEntry::SetPicture(const QString& picture)
{
    m_picture = IsBlank(picture) ? QString::fromLatin1(kDefaultNumberPicture) : picture;
}

void TNumberEntry::SetValue(long double x)
{
    m_magnitude = std::fabs(x);
    m_negative = x < 0;
}

void TNumberEntry::Enter()
{
    m_freshEntry = true;
    m_decimals = 0;
}

void TNumberEntry::Delete()
{
    SetValue(0);
    m_negative = false;
    m_decimals = 0;
}

void TNumberEntry::KeyPress(QChar key)
{
    const bool digit = key >= QLatin1Char('0') && key <= QLatin1Char('9');
    // With 25 in the field on entry, typing 7 gives 7, not 257; a decimal sign typed first keeps
    // the 25.
    if (m_freshEntry && digit) {
        m_negative = false;
        SetValue(0);
        m_decimals = 0;
    }
    if (key == QChar(8) || key == QLatin1Char('+')) {
        SetValue(0);
        m_negative = false;
        m_decimals = 0;
    } else if (key == QLatin1Char('-')) {
        // SetValue clears the sign for zero, so the minus has to be set after it; a following 5
        // then gives -5.
        SetValue(0);
        m_negative = true;
        m_decimals = 0;
    } else if (key == QLatin1Char(',') || key == QLatin1Char('.')) {
        SetValue(std::trunc(Value()));
        m_decimals = 1;
    } else if (digit) {
        const int d = key.unicode() - '0';
        const bool negative = m_negative;
        if (m_decimals == 0) {
            SetValue(negative ? Value() * 10 - d : Value() * 10 + d);
        } else {
            // Typing 1 2 , 3 4 goes from 12 to 12 + 3/10 and then 12.3 + 4/100, which is 12.34.
            const long double place = d / RealPower(10, m_decimals);
            SetValue(negative ? Value() - place : Value() + place);
            if (m_decimals < kMaxDecimals)
                ++m_decimals;
        }
    }
    m_freshEntry = false;
}

QString TNumberEntry::Text() const
{
    return FormatFloat(m_picture, Value());
}

} // namespace quorvel
