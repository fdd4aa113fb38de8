// Run-time settings of the AddressSanitizer build (GLIMMET_SANITIZE), linked into
// every program of it.
//
// The options (ASAN_OPTIONS in the environment still override them):
// new_delete_type_mismatch=0: Qt WebEngine's Chromium frees objects with a size
//   other than the one they were made with, at every page; the report stops the
//   program at the first one. Sized deletes in this program are checked by the
//   compiler instead (-Wdelete-non-virtual-dtor, part of -Wall).
// detect_leaks=0: the libraries under the web engine (D-Bus, fontconfig, Chromium)
//   leave allocations behind at exit on purpose.

#include <cstdlib>

extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0:detect_leaks=0";
}

namespace {

// Without a session bus (a bare X server, as in the tests), the first window
// shown makes libdbus start one: it forks, and the child frees memory before it
// execs. Under ASan that free can wait for ever on an allocator lock that another
// thread held at the fork, and the program with it (seen in
// QDBusConnection::sessionBus, for minutes). No bus address to look for, no fork.
__attribute__((constructor)) void noSessionBusAutolaunch()
{
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
}

}  // namespace
