#pragma once
// Reading numbers from stored text.

#include <QString>
#include <QtGlobal>

/// Numeric value of the leading number of text: leading blanks skipped, an
/// optional sign, digits with an optional fraction and exponent; 0 when the text
/// does not begin with a number ("12px" gives 12, "abc" gives 0).
double LeadingNumber(const QString &text);

/// LeadingNumber rounded to the nearest integer, halves to even (2.5 gives 2,
/// 3.5 gives 4), saturated to the type's range (so "1e400" and "99999999999"
/// give the largest value rather than an overflow).
qint32 ToInt32(const QString &text);
qint16 ToInt16(const QString &text);
