#pragma once
// The synchronous document fetch behind the H macro: one blocking libcurl request
// for a whole document, redirects followed, TLS verified, 60-second time-out.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

/// The time-out of a fetch when the caller gives none.
inline constexpr int kFetchDefaultTimeoutSeconds = 60;
/// A document larger than this (after decompression) fails the fetch rather than
/// filling memory: an endless stream or a compression bomb stops here.
inline constexpr qint64 kFetchMaxDocumentBytes = qint64(128) * 1024 * 1024;

struct FetchResult
{
    bool ok = false;  ///< false on a transport error, a time-out or an HTTP error status
    QString text;     ///< the decoded document when ok
    QString error;    ///< a short reason when not ok
};

/// Fetches url and decodes it (see DecodeDocument). Blocks until the document has
/// arrived or the request has failed. A timeoutSeconds of 0 or less means the default.
FetchResult FetchDocument(const QString &url, int timeoutSeconds = kFetchDefaultTimeoutSeconds);

/// FetchDocument with another size limit, for tests that should not need a
/// 128 MB document to reach it.
FetchResult FetchDocumentLimited(const QString &url, int timeoutSeconds, qint64 maxBytes);

/// Decodes a fetched document: the charset of the Content-Type header, else of an
/// HTML meta tag near the start, else UTF-8 when the bytes are valid UTF-8, else
/// the system code page.
QString DecodeDocument(const QByteArray &body, const QByteArray &contentType);
