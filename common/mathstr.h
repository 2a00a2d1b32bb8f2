// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QChar>
#include <QString>

// Text and number helpers shared by the three programs. Texts are Unicode;
// the suite's own case folding knows the ASCII letters and the three caron
// pairs (Č/č, Š/š, Ž/ž) and nothing else, so it never alters any other
// character and never changes a text's length.
namespace quorvel {

QChar UpCase1250(QChar ch);
QChar LoCase1250(QChar ch);
QString UpperCase1250(const QString& text);
QString LowerCase1250(const QString& text);

// ASCII-only upper case (the listers' upper-case names).
QString UpperCaseAscii(const QString& text);

// Decimal form, padded on the left with blanks to at least `width` characters.
QString IntToStrWidth(qint32 value, int width);

// True when nothing is left after trimming characters 0..32 from both ends.
bool IsBlank(const QString& text);

// Maps the twelve legacy 7-bit and DOS-852 codes of the caron letters to the
// Unicode letters, in place; other characters stay as they are.
void KeyCharTo1250(QChar& ch);

long double RealPower(long double base, long double exponent);
long double RealSign(long double x);

} // namespace quorvel
