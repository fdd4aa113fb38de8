// glimmet-test: core
// Reading numbers from stored text: the leading number, rounding halves to even,
// saturation to the integer type.

#include "settings/core/numconv.h"

#include <QTest>

#include <cmath>
#include <limits>

// Checks how stored text turns into numbers, first as a double by LeadingNumber(), then rounded
// and limited by ToInt32() and ToInt16(). Both tests are driven by tables: a _data() function
// fills named rows, and the function it is named after runs once per row. The integer table gives
// the 32-bit and 16-bit results side by side, so one text shows where the narrower type alone
// saturates. Text without a leading number gives zero, not an error.
class tst_numconv : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void leadingNumber_data();
    void leadingNumber();
    void integers_data();
    void integers();
};

void tst_numconv::leadingNumber_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("expected");

    QTest::newRow("plain integer") << "42" << 42.0;
    QTest::newRow("leading blanks and tabs skipped") << " \t 12px" << 12.0;
    QTest::newRow("unit after number ignored") << "12px" << 12.0;
    QTest::newRow("no number is zero") << "abc" << 0.0;
    QTest::newRow("empty text is zero") << "" << 0.0;
    QTest::newRow("sign alone is zero") << "-" << 0.0;
    QTest::newRow("point alone is zero") << "." << 0.0;
    QTest::newRow("plus sign") << "+7" << 7.0;
    QTest::newRow("minus fraction") << "-2.75" << -2.75;
    QTest::newRow("fraction without integer part") << ".5" << 0.5;
    QTest::newRow("trailing point") << "3." << 3.0;
    QTest::newRow("exponent") << "1.5e1" << 15.0;
    QTest::newRow("capital exponent with sign") << "25E-1" << 2.5;
    // The number ends before the "e" when no digit follows, and what was read so far still counts:
    // 12, not 0.
    QTest::newRow("exponent without digits ignored") << "12e" << 12.0;
    QTest::newRow("exponent sign without digits ignored") << "12e+x" << 12.0;
    QTest::newRow("hex prefix is not a number") << "&H10" << 0.0;
    QTest::newRow("second number ignored") << "1 2" << 1.0;
    QTest::newRow("blank between sign and digits stops") << "- 5" << 0.0;
    QTest::newRow("comma is not a decimal point") << "1,5" << 1.0;
    // Unicode counts these as digits, so a test such as QChar::isDigit() would let them in.
    QTest::newRow("full-width digits are no number") << QString::fromUtf8("\xef\xbc\x91\xef\xbc\x92") << 0.0;
    // Past the range of a double, about 1.8e308, the result is infinity; the integer table has the
    // same text saturate.
    QTest::newRow("huge exponent is infinite") << "1e400" << std::numeric_limits<double>::infinity();
    QTest::newRow("tiny exponent is zero") << "1e-400" << 0.0;
}

void tst_numconv::leadingNumber()
{
    QFETCH(QString, text);
    QFETCH(double, expected);
    // QCOMPARE allows doubles a tiny relative difference, but zero matches zero alone, so the zero
    // rows are exact.
    QCOMPARE(LeadingNumber(text), expected);
}

void tst_numconv::integers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint32>("int32");
    QTest::addColumn<qint16>("int16");

    const qint32 max32 = std::numeric_limits<qint32>::max();
    const qint32 min32 = std::numeric_limits<qint32>::min();
    const qint16 max16 = std::numeric_limits<qint16>::max();
    const qint16 min16 = std::numeric_limits<qint16>::min();

    // 2.5 lies midway between 2 and 3 and goes to 2, the even one; rounding halves away from zero
    // would give 3.
    QTest::newRow("half rounds down to even") << "2.5" << 2 << qint16(2);
    QTest::newRow("half rounds up to even") << "3.5" << 4 << qint16(4);
    QTest::newRow("negative half to even") << "-2.5" << -2 << qint16(-2);
    QTest::newRow("negative half up to even") << "-3.5" << -4 << qint16(-4);
    QTest::newRow("half of zero to zero") << ".5" << 0 << qint16(0);
    // No tie here or in the next row, so the nearer integer wins, odd or even.
    QTest::newRow("just over half rounds up") << "2.5000001" << 3 << qint16(3);
    QTest::newRow("just under half rounds down") << "2.4999999" << 2 << qint16(2);
    QTest::newRow("leading blank and unit") << " 12px" << 12 << qint16(12);
    QTest::newRow("letters give zero") << "abc" << 0 << qint16(0);
    QTest::newRow("negative zero is zero") << "-0" << 0 << qint16(0);
    QTest::newRow("plus sign") << "+7" << 7 << qint16(7);
    QTest::newRow("exponent") << "1.5e1" << 15 << qint16(15);
    QTest::newRow("hex is not read") << "&H10" << 0 << qint16(0);
    // 40000 is above 32767, so the short stops at its maximum; wrapping round would give -25536.
    QTest::newRow("over 16 bits saturates only the short") << "40000" << 40000 << max16;
    QTest::newRow("under 16 bits saturates only the short") << "-40000" << -40000 << min16;
    QTest::newRow("over 32 bits saturates") << "99999999999" << max32 << max16;
    QTest::newRow("under 32 bits saturates") << "-99999999999" << min32 << min16;
    QTest::newRow("32-bit maximum exact") << "2147483647" << max32 << max16;
    QTest::newRow("32-bit minimum exact") << "-2147483648" << min32 << min16;
    // The tie goes to the even neighbour 2147483648, one more than fits, so the limit must hold
    // for the rounded value too.
    QTest::newRow("half above 32-bit maximum saturates") << "2147483647.5" << max32 << max16;
    QTest::newRow("16-bit maximum exact") << "32767" << 32767 << max16;
    // Rounds to 32768, which the 32-bit result keeps and the 16-bit one cannot.
    QTest::newRow("half above 16-bit maximum saturates") << "32767.5" << 32768 << max16;
    QTest::newRow("16-bit minimum exact") << "-32768" << -32768 << min16;
    // Casting an infinite double to an integer is undefined in C++, so the limit has to be applied
    // before the conversion.
    QTest::newRow("infinite saturates high") << "1e400" << max32 << max16;
    QTest::newRow("infinite saturates low") << "-1e400" << min32 << min16;
}

void tst_numconv::integers()
{
    QFETCH(QString, text);
    QFETCH(qint32, int32);
    QFETCH(qint16, int16);
    QCOMPARE(ToInt32(text), int32);
    QCOMPARE(ToInt16(text), int16);
}

QTEST_GUILESS_MAIN(tst_numconv)
#include "tst_numconv.moc"
