#include "pages/core/fetch.h"

#include "settings/core/codepage.h"

#include <QStringDecoder>

#include <optional>

namespace {

/// Bytes of the document start searched for a meta tag naming the charset.
constexpr qsizetype kMetaScanBytes = 4096;

bool isCharsetNameChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.' || c == ':';
}

/// The charset= parameter of a Content-Type value, "" when it has none.
QByteArray charsetOfContentType(const QByteArray &contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QByteArray part = parts.at(i).trimmed();
        const qsizetype eq = part.indexOf('=');
        if (eq < 0 || part.left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = part.mid(eq + 1).trimmed();
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2).trimmed();
        return value;
    }
    return QByteArray();
}

/// The charset a <meta charset=...> or <meta http-equiv=... content="...charset=...">
/// tag names near the start of an HTML document, "" when there is none.
QByteArray charsetOfMetaTag(const QByteArray &body)
{
    const QByteArray head = body.left(kMetaScanBytes).toLower();
    qsizetype from = 0;
    for (;;) {
        const qsizetype tag = head.indexOf("<meta", from);
        if (tag < 0)
            return QByteArray();
        qsizetype end = head.indexOf('>', tag);
        if (end < 0)
            end = head.size();
        const QByteArray attrs = head.mid(tag + 5, end - tag - 5);
        // Both forms end in "charset" = name, quoted or not.
        qsizetype at = 0;
        while ((at = attrs.indexOf("charset", at)) >= 0) {
            qsizetype p = at + 7;
            at = p;
            while (p < attrs.size() &&
                   (attrs.at(p) == ' ' || attrs.at(p) == '\t' || attrs.at(p) == '\n' || attrs.at(p) == '\r'))
                ++p;
            if (p >= attrs.size() || attrs.at(p) != '=')
                continue;
            ++p;
            while (p < attrs.size() && (attrs.at(p) == ' ' || attrs.at(p) == '"' || attrs.at(p) == '\''))
                ++p;
            const qsizetype start = p;
            while (p < attrs.size() && isCharsetNameChar(attrs.at(p)))
                ++p;
            if (p > start) {
                // The name keeps its original case from the document, not the lowered copy.
                return body.mid(tag + 5 + start, p - start);
            }
        }
        from = end;
    }
}

/// Decodes with the named charset; nothing when Qt does not know the name.
std::optional<QString> decodeNamed(const QByteArray &body, const QByteArray &charset)
{
    if (charset.isEmpty())
        return std::nullopt;
    QStringDecoder decoder(charset.constData());
    if (!decoder.isValid())
        return std::nullopt;
    return QString(decoder.decode(body));
}

}  // namespace

QString DecodeDocument(const QByteArray &body, const QByteArray &contentType)
{
    if (std::optional<QString> text = decodeNamed(body, charsetOfContentType(contentType)))
        return *text;
    // A UTF-8 byte order mark says more than a meta tag further on.
    if (body.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(body.constData() + 3, body.size() - 3);
    if (std::optional<QString> text = decodeNamed(body, charsetOfMetaTag(body)))
        return *text;
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(body);
    if (!utf8.hasError())
        return text;
    return FromAnsi(body);
}
