#include "pages/fetchsession.h"

#include "pages/core/fetchsession.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QSaveFile>
#include <QTimer>
#include <QWebEngineCookieStore>
#include <QWebEngineProfile>

namespace {

/// The file beside the profile's own storage that keeps the persistent
/// cookies for the next start: the web engine of this Qt does not hand its
/// stored cookies to a program (loadAllCookies tells of none), only each
/// change as it comes.
const char kCookieFile[] = "fetch-cookies";
/// Changes in a row are written once, this long after the first.
constexpr int kSaveDelayMs = 1000;

/// A jar that lists what it holds and says what it would take.
class Jar : public QNetworkCookieJar
{
public:
    using QNetworkCookieJar::allCookies;
    using QNetworkCookieJar::QNetworkCookieJar;
    using QNetworkCookieJar::setAllCookies;
    using QNetworkCookieJar::validateCookie;
};

class ProfileSession : public FetchSession
{
public:
    explicit ProfileSession(QWebEngineProfile *profile)
        : FetchSession(profile), m_profile(profile), m_store(profile->cookieStore()),
          m_file(QDir(profile->persistentStoragePath()).filePath(QLatin1String(kCookieFile)))
    {
        Load();
        m_save.setSingleShot(true);
        m_save.setInterval(kSaveDelayMs);
        connect(&m_save, &QTimer::timeout, this, [this] { Save(); });
        // A live copy of the profile's cookies: each change as the browser makes it.
        connect(m_store, &QWebEngineCookieStore::cookieAdded, this, [this](const QNetworkCookie &cookie) {
            m_jar.insertCookie(cookie);
            Changed(cookie);
        });
        connect(m_store, &QWebEngineCookieStore::cookieRemoved, this, [this](const QNetworkCookie &cookie) {
            m_jar.deleteCookie(cookie);
            Changed(cookie);
        });
        // Where the web engine does tell of its stored cookies, they come too.
        m_store->loadAllCookies();
    }

    ~ProfileSession() override
    {
        if (CurrentFetchSession() == this)
            SetFetchSession(nullptr);
        if (m_save.isActive())
            Save();
    }

    QByteArray CookieHeader(const QUrl &url) override
    {
        QByteArray header;
        for (const QNetworkCookie &cookie : m_jar.cookiesForUrl(url)) {
            if (!header.isEmpty())
                header += "; ";
            header += cookie.name() + '=' + cookie.value();
        }
        return header;
    }

    void CookiesReceived(const QUrl &url, const QList<QByteArray> &setCookies) override
    {
        for (const QByteArray &line : setCookies) {
            for (const QNetworkCookie &cookie : QNetworkCookie::parseCookies(line)) {
                // The jar checks the domain against url; what it refuses the
                // profile does not get either. One already expired ends the
                // cookie of its name.
                QNetworkCookie normalized = cookie;
                normalized.normalize(url);
                if (!m_jar.validateCookie(normalized, url))
                    continue;
                m_jar.insertCookie(normalized);
                m_store->setCookie(cookie, url);
                Changed(cookie);
            }
        }
    }

    QByteArray UserAgent() override { return m_profile->httpUserAgent().toUtf8(); }

private:
    /// A cookie has come or gone: the persistent ones are written soon.
    void Changed(const QNetworkCookie &cookie)
    {
        if (!cookie.isSessionCookie() && !m_save.isActive())
            m_save.start();
    }

    /// The persistent cookies kept at the last run, those not expired since.
    void Load()
    {
        QFile file(m_file);
        if (!file.open(QIODevice::ReadOnly))
            return;
        QList<QNetworkCookie> kept;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        while (!file.atEnd()) {
            // A damaged line gives no cookie, or one no address matches.
            for (const QNetworkCookie &cookie : QNetworkCookie::parseCookies(file.readLine().trimmed())) {
                if (!cookie.isSessionCookie() && cookie.expirationDate() > now && !cookie.domain().isEmpty())
                    kept.append(cookie);
            }
        }
        m_jar.setAllCookies(kept);
    }

    /// Writes the persistent cookies, one Set-Cookie line each, for the owner alone.
    void Save()
    {
        m_save.stop();
        QByteArray text;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        for (const QNetworkCookie &cookie : m_jar.allCookies()) {
            if (!cookie.isSessionCookie() && cookie.expirationDate() > now)
                text += cookie.toRawForm(QNetworkCookie::Full) + '\n';
        }
        QSaveFile file(m_file);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        file.write(text);
        file.commit();
    }

    QWebEngineProfile *m_profile;
    QWebEngineCookieStore *m_store;
    const QString m_file;
    Jar m_jar;
    QTimer m_save;
};

}  // namespace

void ShareSessionWithFetches(QWebEngineProfile *profile)
{
    SetFetchSession(new ProfileSession(profile));
}
