/*
 * Turns stored text into numbers in two stages. LeadingNumber copies just the characters that form
 * a decimal number into a buffer, and parseC converts that, so forms strtod also takes, such as
 * hex or "inf", never reach it. The integer readers share toInt, which rounds first and limits the
 * range afterwards.
 */
#include "settings/core/numconv.h"

#include <QByteArray>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// strtod in the C locale: the program may run under a locale whose decimal
// separator is not '.', while stored numbers always use '.'.
double parseC(const QByteArray &number)
{
    // Made once and kept for the life of the process; if it cannot be made, the program's own
    // locale decides.
    static const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    char *end = nullptr;
    return c ? strtod_l(number.constData(), &end, c) : std::strtod(number.constData(), &end);
}

// ASCII digits only, so narrowing them to char loses nothing.
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Nearest integer, a half going to the even neighbour, whatever the FPU's mode.
double roundHalfEven(double d)
{
    const double lower = std::floor(d);
    const double diff = d - lower;
    if (diff < 0.5)
        return lower;
    if (diff > 0.5)
        return lower + 1;
    // For -2.5 lower is -3, which is odd, so the result is -2. An infinity also ends here, its
    // diff being NaN, and stays infinite.
    return std::fmod(lower, 2.0) == 0 ? lower : lower + 1;
}

template <typename T> T toInt(const QString &text)
{
    const double d = LeadingNumber(text);
    if (std::isnan(d))
        return 0;
    const double r = roundHalfEven(d);
    // Limits come before the cast, as converting an out-of-range double is undefined.
    if (r >= double(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    if (r <= double(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    return T(r);
}

}  // namespace

double LeadingNumber(const QString &text)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    QByteArray number;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        number += char(text[i++].unicode());
    qsizetype digits = 0;
    while (i < n && isDigit(text[i])) {
        number += char(text[i++].unicode());
        ++digits;
    }
    if (i < n && text[i] == QLatin1Char('.')) {
        number += '.';
        ++i;
        while (i < n && isDigit(text[i])) {
            number += char(text[i++].unicode());
            ++digits;
        }
    }
    // Digits on either side of the point suffice: ".5" is 0.5, "-." is 0.
    if (digits == 0)
        return 0;
    // An exponent counts only when digits follow it ("12e" is 12).
    if (i < n && (text[i] == QLatin1Char('e') || text[i] == QLatin1Char('E'))) {
        qsizetype j = i + 1;
        QByteArray exponent = "e";
        if (j < n && (text[j] == QLatin1Char('+') || text[j] == QLatin1Char('-')))
            exponent += char(text[j++].unicode());
        if (j < n && isDigit(text[j])) {
            while (j < n && isDigit(text[j]))
                exponent += char(text[j++].unicode());
            number += exponent;
        }
    }
    return parseC(number);
}

qint32 ToInt32(const QString &text)
{
    return toInt<qint32>(text);
}

qint16 ToInt16(const QString &text)
{
    return toInt<qint16>(text);
}
