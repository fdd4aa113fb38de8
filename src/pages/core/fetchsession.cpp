/*
 * Keeps the process-wide session that fetches look up at each request.
 */
#include "pages/core/fetchsession.h"

#include <QPointer>

namespace {

// Turns null by itself when the session is deleted.
QPointer<FetchSession> g_session;

}  // namespace

void SetFetchSession(FetchSession *session)
{
    g_session = session;
}

FetchSession *CurrentFetchSession()
{
    return g_session.data();
}
