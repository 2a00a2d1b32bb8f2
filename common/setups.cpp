// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/setups.h"

#include "common/mathstr.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace quorvel {

namespace {

// The locale's short date pattern in the suite's letters (d, m, y).
QString localeShortDate(const QLocale& locale)
{
    // Qt writes months as M, the patterns here as m, so "dd/MM/yyyy" becomes "dd/mm/yyyy".
    // Everything else is copied unchanged.
    QString out;
    for (const QChar ch : locale.dateFormat(QLocale::ShortFormat)) {
        if (ch == QLatin1Char('M'))
            out += QLatin1Char('m');
        else
            out += ch;
    }
    return out;
}

// Returns the first character that is neither a letter nor inside single quotes, such as '.' for
// "d.M.yyyy". Quoted text is literal wording and is skipped; the fallback serves a format without
// such a character.
QChar firstSeparator(const QString& format, QChar fallback)
{
    bool quoted = false;
    for (const QChar ch : format) {
        if (ch == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted && !ch.isLetter())
            return ch;
    }
    return fallback;
}

FormatSettings fromLocale()
{
    const QLocale locale;
    FormatSettings f;
    f.dateSeparator = firstSeparator(locale.dateFormat(QLocale::ShortFormat), QLatin1Char('/'));
    f.timeSeparator = firstSeparator(locale.timeFormat(QLocale::ShortFormat), QLatin1Char(':'));
    f.shortDateFormat = localeShortDate(locale);
    const QString decimal = locale.decimalPoint();
    const QString group = locale.groupSeparator();
    // QLocale gives both separators as strings. One that is not exactly one character long does
    // not fit a QChar, so a fixed default takes its place.
    f.decimalSeparator = decimal.size() == 1 ? decimal[0] : QLatin1Char('.');
    f.thousandSeparator = group.size() == 1 ? group[0] : QLatin1Char(',');
    return f;
}

// ---- number patterns -------------------------------------------------------

struct NumberPattern
{
    QString prefix, suffix; // literal text around the placeholders
    int minWhole = 0;       // digits always shown before the decimal point
    bool grouping = false;
    int maxDecimals = 0;
    int minDecimals = 0;
};

// Splits a pattern into its literal ends and digit counts. "#,##0.00 kg" gives the suffix " kg",
// grouping, at least one whole digit and exactly two decimals. Other characters between the first
// and the last placeholder are dropped.
NumberPattern parsePattern(const QString& pattern)
{
    NumberPattern p;
    const auto isPlaceholder = [](QChar c) {
        return c == QLatin1Char('#') || c == QLatin1Char('0') || c == QLatin1Char(',') ||
               c == QLatin1Char('.');
    };
    // Both ends are trimmed inwards to the outermost placeholders. A pattern with none becomes all
    // prefix, and the loop below has nothing to read.
    qsizetype first = 0, last = pattern.size();
    while (first < pattern.size() && !isPlaceholder(pattern[first]))
        ++first;
    while (last > first && !isPlaceholder(pattern[last - 1]))
        --last;
    p.prefix = pattern.left(first);
    p.suffix = pattern.mid(last);
    bool afterPoint = false, zeroSeen = false;
    int decimals = 0;
    for (qsizetype i = first; i < last; ++i) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('.')) {
            afterPoint = true;
        } else if (c == QLatin1Char(',')) {
            if (!afterPoint)
                p.grouping = true;
        } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
            if (afterPoint) {
                ++decimals;
                // The last '0' after the point sets the minimum, so "0.0#" gives one or two
                // decimals and "0.#0" always two.
                if (c == QLatin1Char('0'))
                    p.minDecimals = decimals;
            } else {
                zeroSeen = zeroSeen || c == QLatin1Char('0');
                // Once a '0' is seen, each later '#' counts as well: "#0##" asks for at least
                // three whole digits.
                if (zeroSeen)
                    ++p.minWhole;
            }
        }
    }
    p.maxDecimals = decimals;
    return p;
}

// |value| as whole and fractional decimal digits, rounded to `decimals`
// places with halves away from zero. The 18 significant digits of an 80-bit
// real are taken first, so a value typed as 2.675 rounds as 2.675.
void decimalDigits(long double value, int decimals, QString& whole, QString& fraction)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17Le", std::fabs(value));
    // buffer: d.ddddddddddddddddde[+-]xx
    QString digits = QString::fromLatin1(buffer, 1) + QString::fromLatin1(buffer + 2, 17);
    const int exponent = std::atoi(std::strchr(buffer, 'e') + 1);
    // Digits before the decimal point: exponent + 1 (may be <= 0).
    int pointAt = exponent + 1;
    // A small value needs zeros after the point: 0.005 has exponent -3, so pointAt is -2, and two
    // zeros in front of "5000..." bring it to 0.
    if (pointAt < 0) {
        digits.prepend(QString(-pointAt, QLatin1Char('0')));
        pointAt = 0;
    }
    const int keep = pointAt + decimals;
    // Pads so that digits[keep], the digit that decides the rounding, exists even for large
    // numbers or many decimals.
    if (digits.size() < keep + 1)
        digits += QString(keep + 1 - digits.size(), QLatin1Char('0'));
    const bool roundUp = digits[keep] >= QLatin1Char('5');
    digits.truncate(keep);
    if (roundUp) {
        // The carry runs leftwards through nines. For 9.99 to one decimal, "99" turns into "00", a
        // '1' goes in front and pointAt grows to 2, which gives "10" and "0". With no digits kept,
        // as for 0.5 to no decimals, the loop is skipped and the '1' stands alone.
        qsizetype i = digits.size() - 1;
        for (; i >= 0; --i) {
            if (digits[i] == QLatin1Char('9')) {
                digits[i] = QLatin1Char('0');
            } else {
                digits[i] = QChar(digits[i].unicode() + 1);
                break;
            }
        }
        if (i < 0) {
            digits.prepend(QLatin1Char('1'));
            ++pointAt;
        }
    }
    whole = digits.left(pointAt);
    fraction = digits.mid(pointAt);
}

} // namespace

FormatSettings& Formats()
{
    // Built from the locale on the first call and shared from then on, so a change made through
    // the reference shows in later FormatFloat() and FormatDateTime() calls.
    static FormatSettings settings = fromLocale();
    return settings;
}

void FixFormatSettings()
{
    static std::mutex mutex;
    const std::lock_guard<std::mutex> guard(mutex);
    FormatSettings& f = Formats();
    // A default-constructed object holds the suite's values. The short date is spelled out again
    // in upper case in the test below, so the two have to change together.
    const FormatSettings suite;
    if (f.dateSeparator == suite.dateSeparator && f.timeSeparator == suite.timeSeparator &&
        UpperCase1250(f.shortDateFormat) == QLatin1String("DD.MM.YYYY") &&
        f.decimalSeparator == suite.decimalSeparator &&
        f.thousandSeparator == suite.thousandSeparator)
        return;
    f = suite;
}

QString FormatFloat(const QString& pattern, long double value)
{
    // decimalDigits() needs a finite number, since the text of a NaN or an infinity has no
    // exponent to find.
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    const NumberPattern p = parsePattern(pattern);
    const FormatSettings& f = Formats();
    QString whole, fraction;
    decimalDigits(value, p.maxDecimals, whole, fraction);

    qsizetype lead = 0;
    while (lead < whole.size() && whole[lead] == QLatin1Char('0'))
        ++lead;
    whole.remove(0, lead);
    // Judged on the rounded digits, so that -0.001 with "0.00" prints as zero without a minus
    // sign. It comes before the padding, which would make `whole` non-empty.
    const bool isZero = whole.isEmpty() && std::all_of(fraction.cbegin(), fraction.cend(),
                                                       [](QChar c) { return c == u'0'; });
    // Padding comes before grouping, so filled-in zeros are grouped too: 5 with "0,000" becomes
    // "0005" and then "0.005" with the suite's separator.
    if (whole.size() < p.minWhole)
        whole.prepend(QString(p.minWhole - whole.size(), QLatin1Char('0')));
    if (p.grouping) {
        // Working from the right keeps the positions still to come valid: 1234567 gets a separator
        // at 4, then at 1.
        for (qsizetype i = whole.size() - 3; i > 0; i -= 3)
            whole.insert(i, f.thousandSeparator);
    }
    // The fraction has maxDecimals digits at this point. Zeros beyond the minimum are cut, so 1.5
    // with "0.0#" keeps one decimal.
    while (fraction.size() > p.minDecimals && fraction.endsWith(QLatin1Char('0')))
        fraction.chop(1);

    QString out = p.prefix;
    if (value < 0 && !isZero)
        out += QLatin1Char('-');
    out += whole;
    if (!fraction.isEmpty())
        out += f.decimalSeparator + fraction;
    return out + p.suffix;
}

QString FormatDateTime(const QString& pattern, const QDateTime& when)
{
    const FormatSettings& f = Formats();
    // Day and month names come from the default QLocale, which FixFormatSettings() does not alter.
    const QLocale locale;
    const QDate date = when.date();
    const QTime time = when.time();
    QString out;
    bool afterHour = false; // "m" right after an hour means minutes
    qsizetype i = 0;
    const auto runOf = [&](QChar letter) {
        qsizetype n = 0;
        // Letters are counted without regard to case, so "DD" and "dd" are the same field.
        while (i + n < pattern.size() && pattern[i + n].toLower() == letter)
            ++n;
        return n;
    };
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    while (i < pattern.size()) {
        const QChar c = pattern[i];
        const QChar lower = c.toLower();
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const qsizetype end = pattern.indexOf(c, i + 1);
            // An unclosed quote takes the rest of the pattern as text; the index then passes the
            // end and the loop stops.
            const qsizetype stop = end < 0 ? pattern.size() : end;
            out += pattern.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        if (c == QLatin1Char('/')) {
            out += f.dateSeparator;
            ++i;
            continue;
        }
        if (c == QLatin1Char(':')) {
            out += f.timeSeparator;
            ++i;
            continue;
        }
        const qsizetype n = runOf(lower);
        if (lower == QLatin1Char('d')) {
            if (n == 1)
                out += QString::number(date.day());
            else if (n == 2)
                out += two(date.day());
            else if (n == 3)
                out += locale.dayName(date.dayOfWeek(), QLocale::ShortFormat);
            else
                out += locale.dayName(date.dayOfWeek(), QLocale::LongFormat);
        } else if (lower == QLatin1Char('m')) {
            if (afterHour && n <= 2)
                out += n == 1 ? QString::number(time.minute()) : two(time.minute());
            else if (n == 1)
                out += QString::number(date.month());
            else if (n == 2)
                out += two(date.month());
            else if (n == 3)
                out += locale.monthName(date.month(), QLocale::ShortFormat);
            else
                out += locale.monthName(date.month(), QLocale::LongFormat);
        } else if (lower == QLatin1Char('y')) {
            // One or two letters give the year within its century, 2024 as "24"; three or more
            // give at least four digits.
            out += n <= 2 ? two(date.year() % 100)
                          : QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'));
        } else if (lower == QLatin1Char('h')) {
            out += n == 1 ? QString::number(time.hour()) : two(time.hour());
        } else if (lower == QLatin1Char('n')) {
            out += n == 1 ? QString::number(time.minute()) : two(time.minute());
        } else if (lower == QLatin1Char('s')) {
            out += n == 1 ? QString::number(time.second()) : two(time.second());
        } else {
            out += c;
            ++i;
            continue;
        }
        // Literals and separators leave through `continue` before this line, so the hour is still
        // remembered after the ':' in "hh:mm". The next field clears it, and a later "mm" is the
        // month again.
        afterHour = lower == QLatin1Char('h');
        i += n;
    }
    return out;
}

} // namespace quorvel
