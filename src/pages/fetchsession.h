#pragma once
// The analysis fetches in the web windows' session: the cookies of the shared
// browser profile go with every fetch they match (domain, path, secure,
// expiry), the cookies a fetch receives go into the profile (and so outlive
// the program as the browser's own do), and the fetches send the browser's
// user agent.

class QWebEngineProfile;

/// Makes profile's session the fetches' session, for as long as profile lives.
void ShareSessionWithFetches(QWebEngineProfile *profile);
