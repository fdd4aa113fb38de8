#pragma once
// The program-wide section MainWindow as the whole program sees it: every key
// of the program's own settings is in the table below, with the default a read
// falls back to and the one rule its number is read by. ProgramRead and
// ProgramWrite are the one way start-up, the preferences and the entry list
// read and write them. The main window's placement shares the section; its ten
// keys are the placement store's (placement.h), the same for every window.

#include "settings/core/ini.h"
#include "settings/core/keyrule.h"
#include "settings/core/keys.h"

#include <QLatin1StringView>
#include <QList>
#include <QString>

#include <array>
#include <utility>

/// Every program-wide key, in the order of the table below.
enum class ProgramKey {
    Split,
    Delay,
    ColumnWidth1,
    ColumnWidth2,
    ColumnWidth3,
    ColumnWidth4,
    ColumnWidth5,
    ColumnWidth6,
    Tray
};

struct ProgramKeyInfo
{
    ProgramKey key;
    QLatin1StringView name;
    QLatin1StringView def;  ///< the text a read gives when the key is absent
    KeyRule rule;           ///< how its text reads as a number
};

/// The list's columns take a stored width from this many twips up to the largest.
inline constexpr qint32 kColumnTwipsMin = 15;
inline constexpr qint32 kColumnTwipsMax = 30000;

/// The keys of MainWindow: SPLIT, the macro separator of the address templates
/// (its text, "!" when absent); DELAY, the start-up delay in minutes (the
/// leading number of its text, 16 bits); COLWIDTH1 to COLWIDTH6, the widths
/// of the list's six columns in twips as the user dragged them (absent, not a
/// number or out of bounds: the column's own width, the rule's default); TRAY,
/// 0 to show no tray icon (absent, or anything but 0: the icon shows).
inline constexpr std::array<ProgramKeyInfo, 9> kProgramKeys{{
    {ProgramKey::Split, Keys::Split, Keys::SplitDefault, {}},
    {ProgramKey::Delay, Keys::Delay, Keys::Zero, {KeyNumber::Leading, kInt16Min, kInt16Max, 0}},
    {ProgramKey::ColumnWidth1,
     Keys::ColumnWidth1,
     QLatin1StringView(""),
     {KeyNumber::LeadingWithin, kColumnTwipsMin, kColumnTwipsMax, 600}},
    {ProgramKey::ColumnWidth2,
     Keys::ColumnWidth2,
     QLatin1StringView(""),
     {KeyNumber::LeadingWithin, kColumnTwipsMin, kColumnTwipsMax, 1440}},
    {ProgramKey::ColumnWidth3,
     Keys::ColumnWidth3,
     QLatin1StringView(""),
     {KeyNumber::LeadingWithin, kColumnTwipsMin, kColumnTwipsMax, 700}},
    {ProgramKey::ColumnWidth4,
     Keys::ColumnWidth4,
     QLatin1StringView(""),
     {KeyNumber::LeadingWithin, kColumnTwipsMin, kColumnTwipsMax, 700}},
    {ProgramKey::ColumnWidth5,
     Keys::ColumnWidth5,
     QLatin1StringView(""),
     {KeyNumber::LeadingWithin, kColumnTwipsMin, kColumnTwipsMax, 2650}},
    {ProgramKey::ColumnWidth6,
     Keys::ColumnWidth6,
     QLatin1StringView(""),
     {KeyNumber::LeadingWithin, kColumnTwipsMin, kColumnTwipsMax, 900}},
    {ProgramKey::Tray, Keys::Tray, QLatin1StringView(""), {KeyNumber::Whole, 0, 0, 1}},
}};

static_assert(
    [] {
        for (size_t i = 0; i < kProgramKeys.size(); ++i) {
            if (size_t(kProgramKeys[i].key) != i)
                return false;
        }
        return true;
    }(),
    "kProgramKeys is in the order of ProgramKey");

/// The row of key in kProgramKeys.
constexpr const ProgramKeyInfo &ProgramKeyOf(ProgramKey key)
{
    return kProgramKeys[size_t(key)];
}

/// The number of list columns whose widths are kept.
inline constexpr int kColumnWidthKeys = 6;
/// The width key of list column (0 to 5).
constexpr ProgramKey ColumnWidthKey(int column)
{
    return ProgramKey(int(ProgramKey::ColumnWidth1) + column);
}

/// The program-wide settings: the stored text of every key (the default where absent).
struct ProgramSettings
{
    std::array<QString, kProgramKeys.size()> texts;

    const QString &Text(ProgramKey key) const { return texts[size_t(key)]; }
    /// The number of key's text, as the table says it reads.
    qint32 Number(ProgramKey key) const { return KeyNumberOf(ProgramKeyOf(key).rule, Text(key)); }
};

/// Every program-wide key of file, with one look at it; absent ones as their defaults.
ProgramSettings ProgramRead(const QString &file);

/// Writes the keys of one save under MainWindow, in the order given, in one
/// write (an empty text removes its key).
WriteResult ProgramWrite(const QList<std::pair<ProgramKey, QString>> &values, const QString &file);
