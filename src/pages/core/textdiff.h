#pragma once
// The difference between two texts, line by line: the lines both keep, and
// those removed from the first and added in the second, in the order a reader
// goes through them (within a run of changes, the removed lines come first).

#include <QList>
#include <QString>
#include <QStringList>

struct DiffLine
{
    enum class Kind { Same, Removed, Added };
    Kind kind = Kind::Same;
    QString text;

    bool operator==(const DiffLine &other) const = default;
};

/// The lines of before and now as a shortest edit (Myers' algorithm). Past
/// maxEdits changed lines the rest of the texts is given as removed, then
/// added, so a huge difference costs no more than a small one.
QList<DiffLine> DiffLines(const QStringList &before, const QStringList &now, int maxEdits = 1000);

/// The lines of a watched text that count: split at line breaks, blanks at both
/// ends removed, empty lines left out.
QStringList MeaningfulLines(const QString &text);
