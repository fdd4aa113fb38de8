#include "pages/core/urlexpand.h"

#include <memory>
#include <utility>

QList<UrlPiece> UrlTemplatePieces(const QString &text, const QString &split)
{
    QList<UrlPiece> pieces;
    QString run;
    bool pending = false;
    for (const QChar c : text) {
        const QChar u = c.toUpper();
        // Only a one-character separator can equal the one-character string u.
        if (!pending && split == QString(u)) {
            pending = true;
            continue;
        }
        if (!pending) {
            run += c;
            continue;
        }
        pending = false;
        if (u == u'H' || u == u'X' || u == u'Y') {
            if (!run.isEmpty())
                pieces.append({run, QChar()});
            run.clear();
            pieces.append({QString(), u});
        } else {
            run += split;
            run += u;
        }
    }
    // A separator left pending at the end is dropped.
    if (!run.isEmpty())
        pieces.append({run, QChar()});
    return pieces;
}

namespace {

/// One walk under way: the template's pieces, how far it has got, and what it
/// has made so far. Kept by the answer of the macro it waits for.
struct Walk
{
    QList<UrlPiece> pieces;
    qsizetype next = 0;
    QString result;
    bool failed = false;
    bool waiting = false;   // a macro's answer is still to come
    bool stepping = false;  // walkOn is on the stack
    MacroSource source;
    MacroDone done;
};

void walkOn(const std::shared_ptr<Walk> &walk)
{
    Walk &w = *walk;
    w.stepping = true;
    while (!w.failed && w.next < w.pieces.size()) {
        const UrlPiece &piece = w.pieces.at(w.next++);
        if (piece.macro.isNull()) {
            w.result += piece.text;
            continue;
        }
        w.waiting = true;
        w.source(piece.macro, [walk](const std::optional<QString> &text) {
            Walk &resumed = *walk;
            if (!resumed.waiting)
                return;  // a second answer to the same macro changes nothing
            resumed.waiting = false;
            if (text)
                resumed.result += *text;
            else
                resumed.failed = true;
            // Answered later, from the event loop: the walk goes on from here.
            if (!resumed.stepping)
                walkOn(walk);
        });
        // The answer is still to come; it goes on with the rest.
        if (w.waiting) {
            w.stepping = false;
            return;
        }
    }
    w.stepping = false;
    const MacroDone done = std::exchange(w.done, nullptr);
    if (done)
        done(w.failed ? std::nullopt : std::optional<QString>(w.result));
}

}  // namespace

void UrlExpandText(const QString &text, const QString &split, MacroSource source, MacroDone done)
{
    auto walk = std::make_shared<Walk>();
    walk->pieces = UrlTemplatePieces(text, split);
    walk->result.reserve(text.size());
    walk->source = std::move(source);
    walk->done = std::move(done);
    walkOn(walk);
}

QString AnaCut(const QString &page, const QString &ss, const QString &es, AnaMissing *missing)
{
    if (missing)
        *missing = AnaMissing::Nothing;
    qsizetype start = page.isEmpty() ? -1 : page.indexOf(ss);  // an empty ss is found at 0
    if (start < 0) {
        if (missing)
            *missing = AnaMissing::Start;
        return QString();
    }
    start += ss.size();
    const qsizetype end = page.indexOf(es, start);  // an empty es is found at start
    if (end < 0) {
        if (missing)
            *missing = AnaMissing::End;
        return QString();
    }
    return page.mid(start, end - start);
}

namespace {

/// Schemes a user may mean, whatever follows their colon ("tel:0123" is no
/// host "tel" with a port).
bool knownScheme(QStringView scheme)
{
    static const char *const kSchemes[] = {"about", "blob", "chrome",      "data",       "file",
                                           "ftp",   "http", "https",       "javascript", "mailto",
                                           "sms",   "tel",  "view-source", "ws",         "wss"};
    for (const char *known : kSchemes) {
        if (scheme.compare(QLatin1String(known), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

/// Whether address continues at colon with a port: digits up to the end, a
/// "/", a "?" or a "#".
bool portAt(const QString &address, qsizetype colon)
{
    qsizetype i = colon + 1;
    while (i < address.size() && address.at(i) >= u'0' && address.at(i) <= u'9')
        ++i;
    return i > colon + 1 &&
           (i == address.size() || address.at(i) == u'/' || address.at(i) == u'?' || address.at(i) == u'#');
}

}  // namespace

QString AddressWithScheme(const QString &address)
{
    if (address.isEmpty())
        return address;
    // scheme = letter *( letter / digit / "+" / "-" / "." ), then ":"; but a
    // word that a port follows ("localhost:8080/x") is a host.
    const auto isLetter = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (isLetter(address.front())) {
        qsizetype i = 1;
        while (i < address.size() &&
               (isLetter(address.at(i)) || (address.at(i) >= u'0' && address.at(i) <= u'9') ||
                address.at(i) == u'+' || address.at(i) == u'-' || address.at(i) == u'.'))
            ++i;
        if (i < address.size() && address.at(i) == u':' &&
            (knownScheme(QStringView(address).left(i)) || !portAt(address, i)))
            return address;
    }
    if (address.startsWith(QLatin1String("//")))
        return QLatin1String("http:") + address;
    return QLatin1String("http://") + address;
}
