#include "pages/core/urlexpand.h"

std::optional<QString> UrlExpandText(const QString &text, const QString &split, const MacroSource &source)
{
    QString result;
    result.reserve(text.size());
    bool pending = false;
    for (const QChar c : text) {
        const QChar u = c.toUpper();
        // Only a one-character separator can equal the one-character string u.
        if (!pending && split == QString(u)) {
            pending = true;
            continue;
        }
        if (!pending) {
            result += c;
            continue;
        }
        pending = false;
        if (u == u'H' || u == u'X' || u == u'Y') {
            const std::optional<QString> value = source(u);
            if (!value)
                return std::nullopt;
            result += *value;
        } else {
            result += split;
            result += u;
        }
    }
    // A separator left pending at the end is dropped.
    return result;
}

QString AnaCut(const QString &page, const QString &ss, const QString &es)
{
    if (page.isEmpty())
        return QString();
    qsizetype start = page.indexOf(ss);  // an empty ss is found at 0
    if (start < 0)
        return QString();
    start += ss.size();
    const qsizetype end = page.indexOf(es, start);  // an empty es is found at start
    if (end < 0)
        return QString();
    return page.mid(start, end - start);
}
