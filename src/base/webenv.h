#pragma once
// What the web engine needs from the process before QApplication is built,
// set without loading the engine itself, and what it leaves when it has shut down.

/// Chromium refuses to start as root with its sandbox; turns the sandbox off
/// there only (everyone else keeps it). Also keeps the engine's start-up
/// report for developers: it shows only when QT_LOGGING_RULES is set.
void PrepareWebEngineEnvironment();

/// Once the web engine has shut down (it does with the application object):
/// ends the helper processes it started beside this one, which would go only
/// when this process has wholly gone (the system takes tens of milliseconds to
/// take down its memory), and waits a moment for them to end.
void EndWebEngineHelpers();
