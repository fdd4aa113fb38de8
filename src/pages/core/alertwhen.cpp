/*
 * Turns a stored alert rule into a condition, applies it to one change of a text, and words that
 * change for a notification. Parse and Text convert between the stored string and AlertCondition,
 * which DecideAlert then takes with the old and new text. FirstNumber reads both the limit in
 * Parse and the watched value in DecideAlert, so changing how it treats marks shifts both sides of
 * the comparison. ChangeSummary ignores the condition and works from a line diff. No state is kept
 * between calls.
 */
#include "pages/core/alertwhen.h"

#include "pages/core/textdiff.h"
#include "pages/core/watch.h"

#include <QLocale>

namespace {

struct Word
{
    QLatin1StringView word;
    AlertCondition::Kind kind;
};

// Always has no word here, because it is what Parse returns when nothing matches. Whole words are
// compared, so "appears" does not match inside "disappears".
constexpr Word kWords[] = {
    {QLatin1StringView("appears"), AlertCondition::Kind::Appears},
    {QLatin1StringView("disappears"), AlertCondition::Kind::Disappears},
    {QLatin1StringView("above"), AlertCondition::Kind::Above},
    {QLatin1StringView("below"), AlertCondition::Kind::Below},
};

// Full-width digits, signs and marks as their ASCII forms.
QChar narrow(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= 0xFF10 && u <= 0xFF19)
        return QChar(u'0' + (u - 0xFF10));
    switch (u) {
    case 0xFF0C:
        return u',';
    case 0xFF0E:
        return u'.';
    case 0xFF0D:
    case 0x2212:
        return u'-';
    case 0xFF0B:
        return u'+';
    default:
        return c;
    }
}

// ASCII digits only, unlike QChar::isDigit, which accepts those of other scripts too; full-width
// ones have been through narrow by then.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

QString shortened(const QString &line)
{
    if (line.size() <= kNotifyLineMax)
        return line;
    // One character is given up for the ellipsis, so the result is exactly kNotifyLineMax long.
    return line.left(kNotifyLineMax - 1) + QChar(0x2026);
}

}  // namespace

AlertCondition AlertCondition::Parse(const QString &stored)
{
    AlertCondition condition;
    const QString text = stored.trimmed();
    const qsizetype colon = text.indexOf(u':');
    if (colon < 0)
        return condition;
    const QString word = text.left(colon).trimmed();
    const QString value = text.mid(colon + 1).trimmed();
    for (const Word &w : kWords) {
        if (word.compare(w.word, Qt::CaseInsensitive) != 0)
            continue;
        // The kind is set only once its value has proved usable; each earlier return hands back
        // the untouched default, Always.
        if (w.kind == Kind::Appears || w.kind == Kind::Disappears) {
            if (value.isEmpty())
                return condition;
            condition.kind = w.kind;
            condition.text = value;
            return condition;
        }
        const std::optional<double> number = FirstNumber(value);
        if (!number)
            return condition;
        condition.kind = w.kind;
        condition.number = *number;
        return condition;
    }
    return condition;
}

QString AlertCondition::Text() const
{
    switch (kind) {
    case Kind::Always:
        return QString();
    case Kind::Appears:
        return QStringLiteral("appears:") + text;
    case Kind::Disappears:
        return QStringLiteral("disappears:") + text;
    case Kind::Above:
        // 15 significant digits keep 1234567 as it is; Qt's default of 6 would write 1.23457e+06.
        return QStringLiteral("above:") + QString::number(number, 'g', 15);
    case Kind::Below:
        return QStringLiteral("below:") + QString::number(number, 'g', 15);
    }
    return QString();
}

std::optional<double> FirstNumber(const QString &text)
{
    QString s;
    s.reserve(text.size());
    // Each character maps to exactly one, and from here on only the ASCII forms need testing.
    for (const QChar c : text)
        s.append(narrow(c));

    qsizetype start = 0;
    while (start < s.size() && !isDigit(s.at(start)))
        ++start;
    if (start == s.size())
        return std::nullopt;
    // A minus is a sign where it stands alone before the digits, not as the
    // hyphen of "No-5".
    const bool negative =
        start > 0 && s.at(start - 1) == u'-' && (start == 1 || !s.at(start - 2).isLetterOrNumber());

    // The digits and the marks between them: "11,500", "1.234,5".
    qsizetype end = start;
    // A mark joins the run only when a digit follows it, so "3, 4" ends after the 3 and a full
    // stop closing a sentence stays out.
    while (end < s.size()) {
        if (isDigit(s.at(end))) {
            ++end;
        } else if ((s.at(end) == u',' || s.at(end) == u'.') && end + 1 < s.size() && isDigit(s.at(end + 1))) {
            ++end;
        } else {
            break;
        }
    }
    const QString run = s.mid(start, end - start);
    const qsizetype commas = run.count(u','), dots = run.count(u'.');
    // Stays the null character when all marks group; that equals neither mark, so the copy below
    // drops them.
    QChar decimal;
    if (commas > 0 && dots > 0) {
        decimal = run.lastIndexOf(u',') > run.lastIndexOf(u'.') ? u',' : u'.';
    } else if (commas + dots == 1) {
        const QChar mark = commas ? u',' : u'.';
        // Digits after the single mark: "11,500" has 6 - 2 - 1 = 3, so it groups and gives 11500;
        // "12.5" has 4 - 2 - 1 = 1, so its dot is the decimal mark.
        const qsizetype after = run.size() - run.indexOf(mark) - 1;
        if (after != 3)
            decimal = mark;
    }
    QString plain;
    for (const QChar c : run) {
        if (isDigit(c))
            plain.append(c);
        else if (c == decimal)
            plain.append(u'.');
    }
    bool ok = false;
    const double value = plain.toDouble(&ok);
    // A run such as "1,2.3,4" becomes "1.23.4", with two points, which does not convert.
    if (!ok)
        return std::nullopt;
    return negative ? -value : value;
}

AlertDecision DecideAlert(const AlertCondition &condition, const QString &before, const QString &now)
{
    AlertDecision decision;
    // An unchanged text is neither told nor reported as unreadable, whatever the condition.
    if (before == now)
        return decision;
    switch (condition.kind) {
    case AlertCondition::Kind::Always:
        decision.tell = true;
        break;
    case AlertCondition::Kind::Appears:
        decision.tell = now.contains(condition.text);
        break;
    case AlertCondition::Kind::Disappears:
        decision.tell = !now.contains(condition.text);
        break;
    case AlertCondition::Kind::Above:
    case AlertCondition::Kind::Below: {
        const std::optional<double> number = FirstNumber(now);
        if (!number) {
            decision.unreadable = true;
            break;
        }
        // Both comparisons are strict: with "above:100", a value of exactly 100 is not told.
        decision.tell = condition.kind == AlertCondition::Kind::Above ? *number > condition.number
                                                                      : *number < condition.number;
        break;
    }
    }
    return decision;
}

QString ChangeSummary(const QString &before, const QString &now)
{
    const QList<DiffLine> diff = DiffLines(MeaningfulLines(before), MeaningfulLines(now));
    qsizetype i = 0;
    while (i < diff.size() && diff.at(i).kind == DiffLine::Kind::Same)
        ++i;
    if (i == diff.size())
        return QString();
    QString removed, added;
    // Only the first run of changed lines is read, taking its first removed and first added line.
    // From A, B, C to A, X, C it finds B and X and gives "B → X". Later changes do not show.
    for (; i < diff.size() && diff.at(i).kind != DiffLine::Kind::Same; ++i) {
        if (diff.at(i).kind == DiffLine::Kind::Removed && removed.isNull())
            removed = diff.at(i).text;
        if (diff.at(i).kind == DiffLine::Kind::Added && added.isNull())
            added = diff.at(i).text;
    }
    // isNull means no such line was found, which an empty line's text need not be.
    if (!removed.isNull() && !added.isNull())
        return shortened(removed) + QStringLiteral(" → ") + shortened(added);
    if (!added.isNull())
        return shortened(added);
    // The prefix is joined on before the cut, so it counts towards the length limit.
    return shortened(QStringLiteral("消えた行: ") + removed);
}
