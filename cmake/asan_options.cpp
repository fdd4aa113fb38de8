// Run-time options of the AddressSanitizer build (GLIMMET_SANITIZE), linked into
// every program of it; ASAN_OPTIONS in the environment still override them.
//
// new_delete_type_mismatch=0: Qt WebEngine's Chromium frees objects with a size
//   other than the one they were made with, at every page; the report stops the
//   program at the first one. Sized deletes in this program are checked by the
//   compiler instead (-Wdelete-non-virtual-dtor, part of -Wall).
// detect_leaks=0: the libraries under the web engine (D-Bus, fontconfig, Chromium)
//   leave allocations behind at exit on purpose.

extern "C" const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0:detect_leaks=0";
}
