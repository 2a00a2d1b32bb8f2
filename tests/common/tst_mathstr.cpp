// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/mathstr.h"

#include <QTest>

using namespace quorvel;

// Checks the text and number helpers, mostly through tables: each _data slot supplies inputs with
// expected results, and the slot of the same name runs one row at a time. Case folding is tested
// on whole strings and then over every character of the basic plane, so an extra or lost pair
// shows up. The rest covers padded integers, blank text, typed characters turned into caron
// letters, and powers and signs of real numbers. No state is shared between the tests.
class TestMathStr : public QObject
{
    Q_OBJECT

private slots:
    void caseFolding_data();
    void caseFolding();
    void singleCharactersFoldOnlyTheSuitesPairs();
    void upperCaseAsciiLeavesCarons();
    void intToStrWidth_data();
    void intToStrWidth();
    void isBlank_data();
    void isBlank();
    void keyCharTo1250_data();
    void keyCharTo1250();
    void realPower_data();
    void realPower();
    void realSign();
};

void TestMathStr::caseFolding_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("upper");
    QTest::addColumn<QString>("lower");
    QTest::newRow("ascii") << "Abc.JPG"
                           << "ABC.JPG"
                           << "abc.jpg";
    QTest::newRow("carons fold") << u"čšžČŠŽ"_qs << u"ČŠŽČŠŽ"_qs << u"čšžčšž"_qs;
    // Only č, š and ž fold beyond ASCII; ć is left alone even though it has a capital form.
    QTest::newRow("c acute stays") << u"čć"_qs << u"Čć"_qs << u"čć"_qs;
    QTest::newRow("other accents stay") << u"Ê.jpg"_qs << u"Ê.JPG"_qs << u"Ê.jpg"_qs;
    QTest::newRow("two-byte letter stays") << u"ȁ.jpg"_qs << u"ȁ.JPG"_qs << u"ȁ.jpg"_qs;
    QTest::newRow("german and polish")
        << u"Ärger ą Ł ß"_qs << u"ÄRGER ą Ł ß"_qs << u"Ärger ą Ł ß"_qs;
    QTest::newRow("digits punctuation") << "0-9 _!@[]{}"
                                        << "0-9 _!@[]{}"
                                        << "0-9 _!@[]{}";
    // The emoji takes two UTF-16 units, and neither may be changed while the x beside it folds.
    QTest::newRow("outside basic plane") << u"😀x"_qs << u"😀X"_qs << u"😀x"_qs;
    QTest::newRow("empty") << ""
                           << ""
                           << "";
}

void TestMathStr::caseFolding()
{
    QFETCH(QString, text);
    QFETCH(QString, upper);
    QFETCH(QString, lower);
    QCOMPARE(UpperCase1250(text), upper);
    QCOMPARE(LowerCase1250(text), lower);
    // Folding maps one character to one, so lengths and positions hold; ß, for instance, must not
    // grow to SS.
    QCOMPARE(UpperCase1250(text).size(), text.size());
    // UTF-8 bytes of characters outside the table are untouched.
    QCOMPARE(LowerCase1250(upper).toUtf8().size(), lower.toUtf8().size());
}

void TestMathStr::singleCharactersFoldOnlyTheSuitesPairs()
{
    // Every character of the basic plane: exactly 29 pairs change.
    int changedUp = 0, changedDown = 0;
    // The counter is wider than 16 bits, since a char16_t would wrap to zero after 0xFFFF and the
    // loop would never end.
    for (char32_t c = 0; c <= 0xFFFF; ++c) {
        const QChar ch{char16_t(c)};
        if (UpCase1250(ch) != ch) {
            ++changedUp;
            // Each change must be undone by the opposite function, so no two letters may share one
            // capital.
            QCOMPARE(LoCase1250(UpCase1250(ch)), ch);
        }
        if (LoCase1250(ch) != ch) {
            ++changedDown;
            QCOMPARE(UpCase1250(LoCase1250(ch)), ch);
        }
    }
    // The 26 ASCII letters plus č, š and ž.
    QCOMPARE(changedUp, 29);
    QCOMPARE(changedDown, 29);
    QCOMPARE(UpCase1250(QChar(0x010D)), QChar(0x010C));
    QCOMPARE(UpCase1250(QChar(0x0161)), QChar(0x0160));
    QCOMPARE(UpCase1250(QChar(0x017E)), QChar(0x017D));
}

void TestMathStr::upperCaseAsciiLeavesCarons()
{
    // č and š stay small here, whereas UpperCase1250 would raise them.
    QCOMPARE(UpperCaseAscii(u"čaj šum.jpg"_qs), u"čAJ šUM.JPG"_qs);
}

void TestMathStr::intToStrWidth_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("text");
    QTest::newRow("negative") << -42 << 0 << "-42";
    QTest::newRow("padded") << 7 << 3 << "  7";
    // The width is a minimum: five digits in a width of 3 are printed in full.
    QTest::newRow("not cut") << 12345 << 3 << "12345";
    // This value has no positive counterpart in an int, so negating it before printing would
    // overflow.
    QTest::newRow("minimum") << int(INT32_MIN) << 0 << "-2147483648";
    // The sign counts towards the width: two characters in a width of 4 get two blanks in front.
    QTest::newRow("negative padded") << -5 << 4 << "  -5";
}

void TestMathStr::intToStrWidth()
{
    QFETCH(int, value);
    QFETCH(int, width);
    QFETCH(QString, text);
    QCOMPARE(IntToStrWidth(value, width), text);
}

void TestMathStr::isBlank_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("blank");
    QTest::newRow("empty") << "" << true;
    QTest::newRow("tab") << "\t" << true;
    QTest::newRow("line breaks and blanks") << " \r\n \x1f" << true;
    // Built from a QChar to get a string of one NUL character; a literal would end there and be
    // empty.
    QTest::newRow("nul") << QString(QChar(0)) << true;
    QTest::newRow("zero") << "0" << false;
    QTest::newRow("inner text") << "  x  " << false;
    // Control characters count as blank, but U+00A0 does not, so a general Unicode space test
    // would give a different answer.
    QTest::newRow("no-break space is text") << u"\u00a0"_qs << false;
}

void TestMathStr::isBlank()
{
    QFETCH(QString, text);
    QFETCH(bool, blank);
    QCOMPARE(IsBlank(text), blank);
}

void TestMathStr::keyCharTo1250_data()
{
    QTest::addColumn<int>("typed");
    QTest::addColumn<int>("result");
    // Six ASCII signs and six code page 852 codes lead to the same letters: both @ and 0xA6 give
    // Ž.
    QTest::newRow("@") << 0x40 << 0x017D;
    QTest::newRow("[") << 0x5B << 0x0160;
    QTest::newRow("^") << 0x5E << 0x010C;
    QTest::newRow("`") << 0x60 << 0x017E;
    QTest::newRow("{") << 0x7B << 0x0161;
    QTest::newRow("~") << 0x7E << 0x010D;
    QTest::newRow("852 A6") << 0xA6 << 0x017D;
    QTest::newRow("852 E6") << 0xE6 << 0x0160;
    QTest::newRow("852 AC") << 0xAC << 0x010C;
    QTest::newRow("852 A7") << 0xA7 << 0x017E;
    QTest::newRow("852 E7") << 0xE7 << 0x0161;
    QTest::newRow("852 9F") << 0x9F << 0x010D;
    QTest::newRow("] stays") << 0x5D << 0x5D;
    QTest::newRow("\\ stays") << 0x5C << 0x5C;
    QTest::newRow("| stays") << 0x7C << 0x7C;
    QTest::newRow("} stays") << 0x7D << 0x7D;
    QTest::newRow("letter stays") << int('a') << int('a');
    QTest::newRow("caron stays") << 0x010D << 0x010D;
}

void TestMathStr::keyCharTo1250()
{
    QFETCH(int, typed);
    QFETCH(int, result);
    QChar ch{char16_t(typed)};
    // Changes the character in place through a reference.
    KeyCharTo1250(ch);
    QCOMPARE(int(ch.unicode()), result);
}

void TestMathStr::realPower_data()
{
    QTest::addColumn<double>("base");
    QTest::addColumn<double>("exponent");
    QTest::addColumn<double>("result");
    // Zero to the power of zero is 0 here, where std::pow gives 1.
    QTest::newRow("0^0") << 0.0 << 0.0 << 0.0;
    QTest::newRow("10^3") << 10.0 << 3.0 << 1000.0;
    QTest::newRow("-2^3") << -2.0 << 3.0 << -8.0;
    QTest::newRow("-2^2") << -2.0 << 2.0 << 4.0;
    // A negative base works with a fractional exponent, for which std::pow gives NaN. The
    // magnitude is 4^1.5 = 8; the rows fit a sign taken from the exponent's whole part: 1 is odd
    // and gives -8, while 0 in the next row gives +2.
    QTest::newRow("-4^1.5") << -4.0 << 1.5 << -8.0;
    QTest::newRow("-4^0.5") << -4.0 << 0.5 << 2.0;
    QTest::newRow("2^-1") << 2.0 << -1.0 << 0.5;
}

void TestMathStr::realPower()
{
    QFETCH(double, base);
    QFETCH(double, exponent);
    QFETCH(double, result);
    // QCOMPARE allows a small relative error for doubles, so this does not prove exact results.
    QCOMPARE(double(RealPower(base, exponent)), result);
}

void TestMathStr::realSign()
{
    QCOMPARE(double(RealSign(-0.5L)), -1.0);
    QCOMPARE(double(RealSign(0.0L)), 0.0);
    QCOMPARE(double(RealSign(-0.0L)), 0.0);
    // Even a tiny value counts as positive; there is no tolerance around zero.
    QCOMPARE(double(RealSign(3e-300L)), 1.0);
    // The number fields need whole powers of ten exactly.
    long double p = 1;
    for (int n = 1; n <= 10; ++n) {
        p *= 10;
        // Compared with == in long double, without tolerance, up to 10^10.
        QVERIFY(RealPower(10, n) == p);
    }
}

QTEST_GUILESS_MAIN(TestMathStr)
#include "tst_mathstr.moc"
