#pragma once
// When a change of a watched entry is worth telling (ALERTWHEN): at every
// change (no key), when a text appears or disappears, or when the first number
// of the watched text goes above or below a value. Also what a notification
// says of a change: the first changed line as "before → after".

#include <QString>

#include <optional>

struct AlertCondition
{
    enum class Kind { Always, Appears, Disappears, Above, Below };
    Kind kind = Kind::Always;
    QString text;       ///< for Appears and Disappears
    double number = 0;  ///< for Above and Below

    /// ALERTWHEN as stored: "" (no key) for Always; "appears:TEXT",
    /// "disappears:TEXT", "above:NUMBER", "below:NUMBER" (the word in any
    /// letter case, blanks around it and the value allowed). A text that reads
    /// as none of these, or an empty TEXT or NUMBER, is Always.
    static AlertCondition Parse(const QString &stored);
    /// The text to store: "" for Always.
    QString Text() const;

    bool operator==(const AlertCondition &other) const = default;
};

/// The first number in text: digits (ASCII or full-width), with an optional
/// sign before them, grouped with "," or "." (also full-width). One kind of
/// mark used more than once, or once before exactly three digits, groups
/// ("11,500", "1.234.567"); used once before other than three digits it is the
/// decimal mark ("12.5"); with both kinds, the last one is the decimal mark
/// ("1,234.5", "1.234,5"). std::nullopt when the text holds no digit.
std::optional<double> FirstNumber(const QString &text);

/// What the condition makes of one change, from the text before to now.
struct AlertDecision
{
    bool tell = false;        ///< the change is to be told
    bool unreadable = false;  ///< the condition needs a number that now lacks
};
AlertDecision DecideAlert(const AlertCondition &condition, const QString &before, const QString &now);

/// What a notification says of a change: the first line of now that differs
/// from before as "before → after" when a line took another's place, the new
/// line alone when lines were added, "消えた行: " and the line when now only lost
/// lines; each side cut to kNotifyLineMax. "" when nothing differs.
QString ChangeSummary(const QString &before, const QString &now);
