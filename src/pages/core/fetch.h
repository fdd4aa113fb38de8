#pragma once
// What the document fetch behind the H macro gives (see fetchjob.h for the
// fetch itself), and the decoding of a fetched document.

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QtGlobal>

/// The time-out of a fetch when the caller gives none: for the whole fetch,
/// redirects included.
inline constexpr int kFetchDefaultTimeoutSeconds = 60;
/// A document larger than this (after decompression) fails the fetch rather than
/// filling memory: an endless stream or a compression bomb stops here.
inline constexpr qint64 kFetchMaxDocumentBytes = qint64(128) * 1024 * 1024;
/// Redirects followed before a fetch fails.
inline constexpr int kFetchMaxRedirects = 10;

struct FetchResult
{
    bool ok = false;     ///< false on a transport error, a time-out or an HTTP error status
    QString text;        ///< the decoded document when ok
    QString error;       ///< a short reason when not ok
    int curlCode = 0;    ///< libcurl's result (CURLcode) of the last request, 0 when it succeeded
    int httpStatus = 0;  ///< the HTTP status of the last answer, 0 when none came
};
Q_DECLARE_METATYPE(FetchResult)

/// Decodes a fetched document: the charset of the Content-Type header, else of an
/// HTML meta tag near the start, else UTF-8 when the bytes are valid UTF-8, else
/// the system code page.
QString DecodeDocument(const QByteArray &body, const QByteArray &contentType);
