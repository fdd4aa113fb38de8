#pragma once
// One program per settings file: a second start on the same file would show
// every window twice, and whichever process ended last would decide the saved
// placements. The first process holds a lock named after the file and listens on
// a local socket of the same name, both in a folder of this user's alone
// (InstanceFolder); a later start finds the lock held, connects, and the first
// brings its main window to the front. Without such a folder the lock lies
// beside the settings file, and a later start only finds it held and ends.
// The lock is a plain file of this user's, held with flock() while the process
// lives; anything else in its place (a link, a named pipe, another user's
// file, planted in a folder others may write to) is not used, with a message,
// and the program starts without the check.

#include <QString>

/// Claims the settings file at settingsPath for this process, after QApplication
/// is built. True when no other live Glimmet of this user runs on it: from then
/// on a later start on the same file brings MainForm() to the front. False when
/// one does: it has been asked to come to the front, and this process should end.
bool ClaimSettingsFile(const QString &settingsPath);

/// Where the lock and the socket go: $XDG_RUNTIME_DIR, else the folder
/// glimmet/instance of the user's cache folder ($XDG_CACHE_HOME, ~/.cache),
/// glimmet and instance made with mode 0700 when missing (closed when they are
/// this user's and others could only read them). The runtime folder, glimmet and instance
/// are each used only when it is a folder, not a link, owned by this user and
/// closed to everyone else, and the cache folder only when no one else may
/// move glimmet away (this user's or the system's, sticky when others may
/// write to it); "" when neither place will do.
QString InstanceFolder();

/// The name of the lock and socket for settingsPath: a hash of its canonical
/// path (symlinks resolved), so that every way of naming the file meets.
QString InstanceName(const QString &settingsPath);
