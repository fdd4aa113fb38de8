#pragma once
// The synchronous document fetch behind the H macro: one blocking libcurl request
// for a whole document, redirects followed, TLS verified, 60-second time-out.

#include <QByteArray>
#include <QString>

struct FetchResult
{
    bool ok = false;  ///< false on a transport error, a time-out or an HTTP error status
    QString text;     ///< the decoded document when ok
    QString error;    ///< a short reason when not ok
};

/// Fetches url and decodes it (see DecodeDocument). Blocks until the document has
/// arrived or the request has failed.
FetchResult FetchDocument(const QString &url, int timeoutSeconds = 60);

/// Decodes a fetched document: the charset of the Content-Type header, else of an
/// HTML meta tag near the start, else UTF-8 when the bytes are valid UTF-8, else
/// the system code page.
QString DecodeDocument(const QByteArray &body, const QByteArray &contentType);
