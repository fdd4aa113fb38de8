#pragma once
// What the analysis fetches share with the web windows: the cookies of the
// browser's profile, sent with each request they match and kept when a
// request receives new ones, and the user agent. The pages layer provides it
// (pages/fetchsession.h); without one a fetch sends no cookies and the
// program's own user agent.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QUrl>

class FetchSession : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    /// The Cookie header for a request of url: "name=value; name2=value2", ""
    /// for none.
    virtual QByteArray CookieHeader(const QUrl &url) = 0;
    /// The Set-Cookie header values of an answer from url, as received.
    virtual void CookiesReceived(const QUrl &url, const QList<QByteArray> &setCookies) = 0;
    /// The User-Agent of the requests; "" for the program's own.
    virtual QByteArray UserAgent() = 0;
};

/// The session of the fetches started from now on (nullptr: none). Not owned;
/// a session that goes takes itself out first.
void SetFetchSession(FetchSession *session);
FetchSession *CurrentFetchSession();
