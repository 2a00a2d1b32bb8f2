// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/mathstr.h"

#include <cmath>

namespace quorvel {

namespace {
constexpr char16_t kUpperC = 0x010C, kLowerC = 0x010D; // C with caron
constexpr char16_t kUpperS = 0x0160, kLowerS = 0x0161; // S with caron
constexpr char16_t kUpperZ = 0x017D, kLowerZ = 0x017E; // Z with caron
} // namespace

QChar UpCase1250(QChar ch)
{
    const char16_t c = ch.unicode();
    if (c >= u'a' && c <= u'z')
        return QChar(char16_t(c - u'a' + u'A'));
    switch (c) {
    case kLowerC:
        return QChar(kUpperC);
    case kLowerS:
        return QChar(kUpperS);
    case kLowerZ:
        return QChar(kUpperZ);
    default:
        return ch;
    }
}

QChar LoCase1250(QChar ch)
{
    const char16_t c = ch.unicode();
    if (c >= u'A' && c <= u'Z')
        return QChar(char16_t(c - u'A' + u'a'));
    switch (c) {
    case kUpperC:
        return QChar(kLowerC);
    case kUpperS:
        return QChar(kLowerS);
    case kUpperZ:
        return QChar(kLowerZ);
    default:
        return ch;
    }
}

// Every code unit is mapped on its own: surrogate halves are never touched by
// the table, so characters outside the basic plane pass through unchanged.
QString UpperCase1250(const QString& text)
{
    QString out(text);
    for (QChar& ch : out)
        ch = UpCase1250(ch);
    return out;
}

QString LowerCase1250(const QString& text)
{
    QString out(text);
    for (QChar& ch : out)
        ch = LoCase1250(ch);
    return out;
}

QString UpperCaseAscii(const QString& text)
{
    QString out(text);
    for (QChar& ch : out) {
        const char16_t c = ch.unicode();
        if (c >= u'a' && c <= u'z')
            ch = QChar(char16_t(c - u'a' + u'A'));
    }
    return out;
}

QString IntToStrWidth(qint32 value, int width)
{
    return QStringLiteral("%1").arg(value, qMax(width, 0), 10, QLatin1Char(' '));
}

bool IsBlank(const QString& text)
{
    for (const QChar ch : text) {
        if (ch.unicode() > 32)
            return false;
    }
    return true;
}

void KeyCharTo1250(QChar& ch)
{
    switch (ch.unicode()) {
    case 0x40: // YUSCII 7-bit
    case 0xA6: // DOS 852
        ch = QChar(kUpperZ);
        break;
    case 0x5B:
    case 0xE6:
        ch = QChar(kUpperS);
        break;
    case 0x5E:
    case 0xAC:
        ch = QChar(kUpperC);
        break;
    case 0x60:
    case 0xA7:
        ch = QChar(kLowerZ);
        break;
    case 0x7B:
    case 0xE7:
        ch = QChar(kLowerS);
        break;
    case 0x7E:
    case 0x9F:
        ch = QChar(kLowerC);
        break;
    default:
        break;
    }
}

long double RealSign(long double x)
{
    if (x < 0)
        return -1.0L;
    if (x > 0)
        return 1.0L;
    return 0.0L;
}

long double RealPower(long double base, long double exponent)
{
    if (base == 0)
        return 0.0L;
    long double m;
    // Whole exponents are computed exactly by powl (10^10 must be exact for
    // the number fields); exp(ln) is only the fallback for fractions.
    if (std::trunc(exponent) == exponent && std::fabs(exponent) < 64)
        m = std::pow(std::fabs(base), exponent);
    else
        m = std::exp(exponent * std::log(std::fabs(base)));
    const long double whole = std::trunc(exponent);
    if (std::fabs(whole) < 9.0e18L && (static_cast<long long>(whole) % 2) != 0)
        return RealSign(base) * m;
    return m;
}

} // namespace quorvel
