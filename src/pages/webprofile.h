#pragma once
// The one browser profile every web window shares: named and kept on disk in a
// folder beside the settings file, so cookies, logins and the cache outlive the
// program. The web engine starts with the first use of the profile, that is
// with the first web window.

#include <QString>
#include <QStringList>

class QWebEngineProfile;

/// What the web engine needs before QApplication is built, for a program that
/// links the engine from the start (the tests): the OpenGL contexts it shares,
/// and Chromium's sandbox turned off when running as root. The program itself
/// loads the engine later and makes its share context then.
void PrepareWebEngine();

/// The shared profile, created on first use with its storage in WebProfilePath().
/// Downloads are cancelled (nobody is there to say where they go); each page
/// checks the local files it loads itself (webpage.h), and the profile serves
/// the local addresses it lets through (pages/core/localfiles.h).
QWebEngineProfile *WebProfile();

/// Deletes the shared profile (a later WebProfile() creates it anew). Every
/// view and page on it must be gone already, and QApplication must still exist.
void WebProfileRelease();

/// The profile's folder: "glimmet-web" in the directory of the settings file.
QString WebProfilePath();

/// The Accept-Language header for the user-interface languages of the locale in
/// order of preference: duplicates and script-tagged forms of a tag already
/// listed go, a region's bare language follows the region when absent, and
/// every tag after the first carries a falling q-value ("ja-JP,ja;q=0.9").
/// No usable language (the C locale) gives "en-US,en;q=0.9".
QString AcceptLanguageHeader(const QStringList &uiLanguages);
