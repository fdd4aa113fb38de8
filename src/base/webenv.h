#pragma once
// What the web engine needs from the process before QApplication is built,
// set without loading the engine itself.

/// Chromium refuses to start as root with its sandbox; turns the sandbox off
/// there only (everyone else keeps it). Also keeps the engine's start-up
/// report for developers: it shows only when QT_LOGGING_RULES is set.
void PrepareWebEngineEnvironment();
