#pragma once
// How a key of the settings file reads as a number, and the text a number is
// stored as: the one rule the entry's table (entry.h) and the program-wide
// table (programkeys.h) give each of their keys, so that every reader of a key
// gets the same number from the same text.

#include <QString>
#include <QtGlobal>

#include <limits>

/// How a key's stored text reads as a number.
enum class KeyNumber {
    None,           ///< text only
    Leading,        ///< the text's leading number, rounded halves to even, held within the bounds
    LeadingWithin,  ///< the text's leading number when it is within the bounds, else the default
    Whole,          ///< a whole number within the bounds (blanks around allowed), else the default
};

/// The number rule of one key.
struct KeyRule
{
    KeyNumber number = KeyNumber::None;
    qint32 min = 0, max = 0;   ///< the bounds of its number
    qint32 numberDefault = 0;  ///< for LeadingWithin and Whole: the number of a text out of bounds
};

inline constexpr qint32 kInt32Min = std::numeric_limits<qint32>::min();
inline constexpr qint32 kInt32Max = std::numeric_limits<qint32>::max();
inline constexpr qint32 kInt16Min = std::numeric_limits<qint16>::min();
inline constexpr qint32 kInt16Max = std::numeric_limits<qint16>::max();

/// The number text gives by rule (0 for a text-only key).
qint32 KeyNumberOf(const KeyRule &rule, const QString &text);

/// The text to store for number by rule: "" (no key) for the number the rule
/// gives an absent key, else the number in decimal. Read back by the rule, it
/// gives number again for every number within the bounds.
QString KeyTextOf(const KeyRule &rule, qint32 number);
