// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/setups.h"

#include <QLocale>
#include <QTest>

using namespace quorvel;

namespace {
// Checks the number and date formatting against settings that all the code reaches through
// Formats(). That state is shared and outlives a test, so each test function assigns Formats()
// before it formats or repairs anything. The _data slots supply rows of input and expected text,
// and the slot of the same name runs once per row.
FormatSettings make(QChar date, QChar time, const QString& shortDate, QChar decimal,
                    QChar thousands)
{
    FormatSettings f;
    f.dateSeparator = date;
    f.timeSeparator = time;
    f.shortDateFormat = shortDate;
    f.decimalSeparator = decimal;
    f.thousandSeparator = thousands;
    return f;
}
} // namespace

class TestSetups : public QObject
{
    Q_OBJECT

private slots:
    // Runs before every data row. With a US default locale, the commas expected as decimal
    // separators below can come only from the settings, not from the locale.
    void init() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void fixFormatSettings_data();
    void fixFormatSettings();
    void formatFloat_data();
    void formatFloat();
    void typedDecimalsRoundAsWritten();
    void formatDateTime_data();
    void formatDateTime();
};

void TestSetups::fixFormatSettings_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("shortDateAfter");
    // before: date, time, decimal, thousands separators then the short date.
    QTest::newRow("us settings replaced") << "/.. dd/mm/yyyy"
                                          << "dd.mm.yyyy";
    QTest::newRow("one-letter day and month replaced") << ".:,. d.m.yyyy"
                                                       << "dd.mm.yyyy";
    QTest::newRow("upper-case short date kept") << ".:,. DD.MM.YYYY"
                                                << "DD.MM.YYYY";
    // The thousands separator here is a blank. One wrong separator resets the short date too: the
    // upper-case form kept in the row above becomes dd.mm.yyyy.
    QTest::newRow("wrong thousands replaced") << ".:,  DD.MM.YYYY"
                                              << "dd.mm.yyyy";
}

void TestSetups::fixFormatSettings()
{
    QFETCH(QString, before);
    QFETCH(QString, shortDateAfter);
    // Characters 0 to 3 are the separators, 4 is a filler blank and the date starts at 5: ".:,.
    // d.m.yyyy" gives "d.m.yyyy".
    Formats() = make(before[0], before[1], before.mid(5), before[2], before[3]);
    FixFormatSettings();
    FixFormatSettings(); // a second call changes nothing
    const FormatSettings& f = Formats();
    QCOMPARE(f.dateSeparator, QLatin1Char('.'));
    QCOMPARE(f.timeSeparator, QLatin1Char(':'));
    QCOMPARE(f.shortDateFormat, shortDateAfter);
    QCOMPARE(f.decimalSeparator, QLatin1Char(','));
    QCOMPARE(f.thousandSeparator, QLatin1Char('.'));
}

void TestSetups::formatFloat_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    const QString money = QStringLiteral("####,###,##0.00");
    // With no 0 in the pattern no digit is forced, so zero gives an empty text.
    QTest::newRow("##### zero") << "#####" << 0.0 << "";
    QTest::newRow("##### half up") << "#####" << 12345.5 << "12346";
    // Rounding half to even would give 2 here.
    QTest::newRow("#### 2.5") << "####" << 2.5 << "3";
    QTest::newRow("#### -2.5 away from zero") << "####" << -2.5 << "-3";
    QTest::newRow("#### 2.4") << "####" << 2.4 << "2";
    QTest::newRow("#### more digits than places") << "####" << 1234567.0 << "1234567";
    // Rounds to zero, so the sign must go as well as the digit.
    QTest::newRow("#### tiny negative is no minus") << "####" << -0.4 << "";
    QTest::newRow("money zero") << money << 0.0 << "0,00";
    QTest::newRow("money 12345.5") << money << 12345.5 << "12.345,50";
    QTest::newRow("money millions") << money << -1234567.891 << "-1.234.567,89";
    QTest::newRow("money half cent") << money << 0.125 << "0,13";
    // The carry runs through every digit and adds one, which needs a second thousands separator.
    QTest::newRow("money carry") << money << 999999.996 << "1.000.000,00";
    QTest::newRow("money small") << money << 0.5 << "0,50";
    // Eleven integer digits against ten places: the extra one is still written, and grouped.
    QTest::newRow("money beyond the pattern") << money << 12345678901.0 << "12.345.678.901,00";
    QTest::newRow("optional decimals") << "0.##" << 2.5 << "2,5";
    QTest::newRow("optional decimals dropped") << "0.##" << 2.0 << "2";
    // 2.625 is exact in binary, so this is a true half; half to even would give 2,62.
    QTest::newRow("exact half of a cent") << "0.00" << 2.625 << "2,63";
}

void TestSetups::formatFloat()
{
    QFETCH(QString, pattern);
    QFETCH(double, value);
    QFETCH(QString, text);
    // Drops whatever fixFormatSettings or an earlier row left in the shared settings.
    Formats() = FormatSettings{};
    QCOMPARE(FormatFloat(pattern, value), text);
}

void TestSetups::typedDecimalsRoundAsWritten()
{
    // A number field builds 2.675 digit by digit; binary noise below the
    // 18th digit must not turn its half into a round-down.
    Formats() = FormatSettings{};
    // As a double, 2.675 lies slightly below the half and would round to 2,67 if taken exactly.
    const long double typed = 2.0L + 6.0L / 10 + 7.0L / 100 + 5.0L / 1000;
    QCOMPARE(FormatFloat(QStringLiteral("0.00"), typed), QStringLiteral("2,68"));
    QCOMPARE(FormatFloat(QStringLiteral("0.00"), -typed), QStringLiteral("-2,68"));
}

void TestSetups::formatDateTime_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QString>("text");
    QTest::newRow("long date line") << "d mmmm yyyy  hh:nn"
                                    << "2 January 2026  03:04";
    // mm is the month after dd but the minutes after hh, hence 01 and 04. The slashes come out as
    // the date separator.
    QTest::newRow("short date and time") << "dd/mm/yyyy hh:mm:ss"
                                         << "02.01.2026 03:04:05";
    QTest::newRow("short month, no padding") << "d mmm yy"
                                             << "2 Jan 26";
    QTest::newRow("quoted text kept") << "\"at\" hh:nn"
                                      << "at 03:04";
}

void TestSetups::formatDateTime()
{
    QFETCH(QString, pattern);
    QFETCH(QString, text);
    Formats() = FormatSettings{};
    // Month 1, day 2, hour 3, minute 4, second 5: all differ, so swapped fields show up in the
    // text.
    QCOMPARE(FormatDateTime(pattern, QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))), text);
}

QTEST_GUILESS_MAIN(TestSetups)
#include "tst_setups.moc"
