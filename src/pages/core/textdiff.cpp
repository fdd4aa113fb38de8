/*
 * Cuts a text into trimmed lines and compares two line lists by a shortest set of removals and
 * additions. The comparison sets aside the common start and end, searches only the middle, then
 * rebuilds the edits backwards from the state saved before each search round. The functions share
 * no state, and either list may be empty.
 */
#include "pages/core/textdiff.h"

#include <QStringView>

#include <algorithm>
#include <vector>

QStringList MeaningfulLines(const QString &text)
{
    QStringList lines;
    for (QStringView line : QStringView(text).split(u'\n')) {
        // Trimmed before the test, so a line of blanks alone is dropped and the "\r" of a "\r\n"
        // break goes too.
        line = line.trimmed();
        if (!line.isEmpty())
            lines.append(line.toString());
    }
    return lines;
}

namespace {

void appendRange(QList<DiffLine> &out, DiffLine::Kind kind, const QStringList &lines, qsizetype from,
                 qsizetype to)
{
    for (qsizetype i = from; i < to; ++i)
        out.append({kind, lines.at(i)});
}

}  // namespace

QList<DiffLine> DiffLines(const QStringList &before, const QStringList &now, int maxEdits)
{
    QList<DiffLine> out;
    // The lines both start and end with cost nothing to set aside.
    qsizetype head = 0;
    while (head < before.size() && head < now.size() && before.at(head) == now.at(head))
        ++head;
    qsizetype tailA = before.size(), tailB = now.size();
    // Stopping at head keeps a line from counting twice: for "x" against "x", "x", head takes one
    // and the second stays in the middle as added.
    while (tailA > head && tailB > head && before.at(tailA - 1) == now.at(tailB - 1)) {
        --tailA;
        --tailB;
    }
    appendRange(out, DiffLine::Kind::Same, before, 0, head);

    const qsizetype n = tailA - head, m = tailB - head;
    const auto a = [&](qsizetype i) -> const QString & { return before.at(head + i); };
    const auto b = [&](qsizetype j) -> const QString & { return now.at(head + j); };

    // Myers: v[k] is the furthest x on diagonal k after d edits; each round's
    // v is kept to walk the path back.
    const qsizetype limit = std::min<qsizetype>(n + m, std::max(0, maxEdits));
    // Diagonals run from -limit to limit and read both neighbours, hence one spare slot at each
    // end: limit 2 gives offset 3 and 7 slots.
    const qsizetype offset = limit + 1;
    std::vector<qsizetype> v(size_t(2 * offset + 1), 0);
    std::vector<std::vector<qsizetype>> trace;
    bool found = n == 0 && m == 0;
    qsizetype d = 0;
    for (; !found && d <= limit; ++d) {
        // Only the diagonals this round reads: -d-1 to d+1.
        trace.emplace_back(v.begin() + (offset - d - 1), v.begin() + (offset + d + 2));
        // Round d writes diagonals of its own parity and reads those of the other, so v can be
        // updated in place.
        for (qsizetype k = -d; k <= d; k += 2) {
            // Coming from k + 1 keeps x and adds a line of now; coming from k - 1 advances x and
            // removes a line of before, also on a tie. Round 0 reads the zero at k = 1.
            qsizetype x = (k == -d || (k != d && v[size_t(offset + k - 1)] < v[size_t(offset + k + 1)]))
                              ? v[size_t(offset + k + 1)]
                              : v[size_t(offset + k - 1)] + 1;
            qsizetype y = x - k;
            while (x < n && y < m && a(x) == b(y)) {
                ++x;
                ++y;
            }
            v[size_t(offset + k)] = x;
            if (x >= n && y >= m) {
                found = true;
                break;
            }
        }
    }

    QList<DiffLine> middle;
    // A replaced line costs two edits, so "B" against "X" ends here when maxEdits is 1.
    if (!found) {
        // Too different to be worth the search: all out, all in.
        appendRange(middle, DiffLine::Kind::Removed, before, head, tailA);
        appendRange(middle, DiffLine::Kind::Added, now, head, tailB);
    } else if (n > 0 || m > 0) {
        // Walk back from (n, m) through the rounds, collecting the moves.
        qsizetype x = n, y = m;
        QList<DiffLine> reversed;
        for (qsizetype round = qsizetype(trace.size()) - 1; round >= 0; --round) {
            const std::vector<qsizetype> &slice = trace[size_t(round)];
            const qsizetype dd = round;
            const auto pv = [&](qsizetype k) { return slice[size_t(k + dd + 1)]; };
            const qsizetype k = x - y;
            // This must repeat the search's choice, ties included, or prevX would belong to
            // another path.
            const bool down = k == -dd || (k != dd && pv(k - 1) < pv(k + 1));
            const qsizetype prevK = down ? k + 1 : k - 1;
            const qsizetype prevX = dd == 0 ? 0 : pv(prevK);
            const qsizetype prevY = prevX - prevK;
            while (x > prevX && y > prevY && x > 0 && y > 0) {
                reversed.append({DiffLine::Kind::Same, a(x - 1)});
                --x;
                --y;
            }
            if (dd == 0)
                break;
            if (down)
                reversed.append({DiffLine::Kind::Added, b(y - 1)});
            else
                reversed.append({DiffLine::Kind::Removed, a(x - 1)});
            x = prevX;
            y = prevY;
        }
        for (qsizetype i = reversed.size() - 1; i >= 0; --i)
            middle.append(reversed.at(i));
        // Within a run of changes, removed lines first.
        for (qsizetype i = 0; i < middle.size();) {
            if (middle.at(i).kind == DiffLine::Kind::Same) {
                ++i;
                continue;
            }
            qsizetype end = i;
            while (end < middle.size() && middle.at(end).kind != DiffLine::Kind::Same)
                ++end;
            // Stable, so the removed and the added lines each keep their own order.
            std::stable_partition(middle.begin() + i, middle.begin() + end,
                                  [](const DiffLine &line) { return line.kind == DiffLine::Kind::Removed; });
            i = end;
        }
    }
    out.append(middle);
    appendRange(out, DiffLine::Kind::Same, before, tailA, before.size());
    return out;
}
