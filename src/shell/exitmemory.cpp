#include "shell/exitmemory.h"

#include <atomic>
#include <cstdlib>

// Only this program's own executable defines free() (the helper processes of
// the web engine are programs of their own), and only on the C library whose
// allocator can be called under its own name; a sanitizer build keeps the
// sanitizer's.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GLIMMET_OWN_ALLOCATOR 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define GLIMMET_OWN_ALLOCATOR 1
#endif

#if defined(__GLIBC__) && !defined(GLIMMET_OWN_ALLOCATOR)

extern "C" void __libc_free(void *block) noexcept;  // NOLINT(bugprone-reserved-identifier)

namespace {
std::atomic<bool> g_keep{false};
}  // namespace

extern "C" void free(void *block) noexcept
{
    if (!g_keep.load(std::memory_order_relaxed))
        __libc_free(block);
}

void KeepMemoryUntilExit()
{
    g_keep.store(true, std::memory_order_relaxed);
}

#else

void KeepMemoryUntilExit() {}

#endif
