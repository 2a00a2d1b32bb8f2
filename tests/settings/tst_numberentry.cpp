// SPDX-License-Identifier: GPL-3.0-or-later
// The number built key by key: value and shown text after a key sequence.
#include "common/setups.h"
#include "settings/numberentry.h"

#include <QTest>

using namespace quorvel;

// Feeds characters straight into a TNumberEntry and checks the value, the sign and the formatted
// text, with no widget involved, which is why a main without a GUI is enough. Most cases are rows
// of one table, run through SetValue, then Enter, then the keys; Enter has to follow SetValue,
// because it makes the first digit replace the old value. The remaining tests cover the state
// between keys. Expected texts use a comma for decimals and a point for thousands, as set up once
// at the start.
class TestNumberEntry : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { FixFormatSettings(); }

    void keys_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<double>("start");
        QTest::addColumn<QString>("keys"); // typed after entering; '<' is Backspace
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("negative");

        QTest::newRow("first digit replaces") << "#####" << 3.0 << "5" << 5.0 << "5" << false;
        QTest::newRow("then appends") << "#####" << 3.0 << "50" << 50.0 << "50" << false;
        QTest::newRow("backspace clears all") << "#####" << 0.0 << "12<" << 0.0 << "" << false;
        QTest::newRow("decimal shown rounded") << "#####" << 0.0 << "2.5" << 2.5 << "3" << false;
        QTest::newRow("comma is decimal too") << "####" << 0.0 << "7,25" << 7.25 << "7" << false;
        QTest::newRow("minus then digit") << "#####" << 0.0 << "-5" << -5.0 << "-5" << true;
        // Digits after a minus are subtracted: -5 * 10 - 3 = -53, where adding would give -47.
        QTest::newRow("minus digits subtract") << "#####" << 0.0 << "-53" << -53.0 << "-53" << true;
        QTest::newRow("zero drops pending minus") << "#####" << 0.0 << "-05" << 5.0 << "5" << false;
        QTest::newRow("plus clears") << "#####" << 0.0 << "42+" << 0.0 << "" << false;
        QTest::newRow("letters ignored") << "#####" << 0.0 << "8ab" << 8.0 << "8" << false;
        QTest::newRow("letter first keeps old value")
            << "####" << 640.0 << "x" << 640.0 << "640" << false;
        // The ignored letter still ends the fresh state, so the 1 appends to the old value: 64 *
        // 10 + 1 = 641.
        QTest::newRow("letter ends fresh entry")
            << "####" << 64.0 << "x1" << 641.0 << "641" << false;
        // A second point cuts the number back to its whole part, from 2.5 to 2.
        QTest::newRow("point truncates") << "#####" << 0.0 << "2.5." << 2.0 << "2" << false;
        QTest::newRow("grouped default pattern")
            << "" << 0.0 << "12345.5" << 12345.5 << "12.345,50" << false;
        // Zero shows as "0,00" with the default pattern, while "#####" shows nothing for it.
        QTest::newRow("default pattern zero") << "" << 0.0 << "<" << 0.0 << "0,00" << false;
        QTest::newRow("negative decimals") << "" << 0.0 << "-1.25" << -1.25 << "-1,25" << true;
        // Digits past the tenth decimal place are added at the tenth. The keys put 1, 5 and 5
        // there: (1 + 5 + 5) * 0.0000000001 = 0.0000000011.
        QTest::newRow("tenth place repeats") << "0.000000000000" << 0.0 << "0.000000000155"
                                             << 0.0000000011 << "0,000000001100" << false;
        QTest::newRow("digits beyond placeholders")
            << "####" << 0.0 << "123456" << 123456.0 << "123456" << false;
    }

    void keys()
    {
        QFETCH(QString, picture);
        QFETCH(double, start);
        QFETCH(QString, keys);
        QFETCH(double, value);
        QFETCH(QString, text);
        QFETCH(bool, negative);

        TNumberEntry entry(picture);
        entry.SetValue(start);
        entry.Enter();
        for (QChar key : keys)
            entry.KeyPress(key == QLatin1Char('<') ? QChar(8) : key);
        // The tolerance lies well below the smallest step a digit can make, so one wrong digit at
        // the tenth place still fails.
        QVERIFY2(qAbs(double(entry.Value()) - value) < 1e-12,
                 qPrintable(QString::number(double(entry.Value()), 'g', 17)));
        QCOMPARE(entry.Text(), text);
        QCOMPARE(entry.Negative(), negative);
        // Any key ends the fresh state, ignored letters and Backspace included.
        QVERIFY(!entry.FreshEntry());
    }

    void deleteSetsZeroAnywhere()
    {
        TNumberEntry entry(QStringLiteral("####"));
        entry.Enter();
        entry.KeyPress(QLatin1Char('-'));
        entry.KeyPress(QLatin1Char('7'));
        entry.KeyPress(QLatin1Char('.'));
        entry.Delete();
        QCOMPARE(double(entry.Value()), 0.0);
        QVERIFY(!entry.Negative());
        QCOMPARE(entry.Decimals(), 0);
        // After Delete the next digit goes to the whole part again.
        entry.KeyPress(QLatin1Char('4'));
        QCOMPARE(double(entry.Value()), 4.0);
    }

    void valueWriteKeepsEntryState()
    {
        TNumberEntry entry(QStringLiteral("####"));
        entry.Enter();
        QVERIFY(entry.FreshEntry());
        // Negative zero has its sign bit set but must not count as a negative number.
        entry.SetValue(-0.0);
        QVERIFY(!entry.Negative());
        entry.SetValue(-12);
        QVERIFY(entry.Negative());
        QVERIFY(entry.FreshEntry());
        // The first digit after entering starts a new, positive number.
        entry.KeyPress(QLatin1Char('9'));
        QCOMPARE(double(entry.Value()), 9.0);
    }

    void blankPictureFallsBack()
    {
        // A picture of blanks is treated as none at all and gets the default pattern.
        TNumberEntry entry(QStringLiteral("   "));
        QCOMPARE(entry.Picture(), QStringLiteral("####,###,##0.00"));
    }
};

QTEST_GUILESS_MAIN(TestNumberEntry)
#include "tst_numberentry.moc"
