#pragma once
// What the web engine needs from the process before QApplication is built,
// set without loading the engine itself.

/// Chromium refuses to start as root with its sandbox; turns the sandbox off
/// there only (everyone else keeps it).
void PrepareWebEngineEnvironment();
