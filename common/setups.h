// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>
#include <QString>

// The suite's own date, time and number formats, fixed once per process
// before any window exists, whatever the user's locale says.
namespace quorvel {

struct FormatSettings
{
    QChar dateSeparator = QLatin1Char('.');
    QChar timeSeparator = QLatin1Char(':');
    QString shortDateFormat = QStringLiteral("dd.mm.yyyy");
    QChar decimalSeparator = QLatin1Char(',');
    QChar thousandSeparator = QLatin1Char('.');
};

// Sets the five values (only when they differ from the suite's set, with the
// short date compared ignoring case). Safe to call more than once.
void FixFormatSettings();

// The process's format settings; before FixFormatSettings they hold the
// locale's values.
FormatSettings& Formats();

// Formats with a picture pattern of '#', '0', ',' and '.' as the number
// fields use it: ',' in the pattern marks thousands grouping, '.' the
// decimal point, '0' a digit always shown, '#' a digit shown when
// significant. Output uses Formats()'s separators; halves round away from zero.
QString FormatFloat(const QString& pattern, long double value);

// Date and time with a pattern of d, dd, mmm, mmmm, yyyy, hh, nn, ss and the
// separators '/' and ':' (replaced by Formats()'s). Month names come from the
// user's locale.
QString FormatDateTime(const QString& pattern, const QDateTime& when);

} // namespace quorvel
