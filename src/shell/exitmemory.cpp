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

#include <dlfcn.h>

extern "C" void __libc_free(void *block) noexcept;  // NOLINT(bugprone-reserved-identifier)

namespace {

using FreeFunction = void (*)(void *);

std::atomic<bool> g_keep{false};
// The free() this one stands in front of: the C library's, or that of a memory
// tool loaded before it (heaptrack), so that the tool sees every block freed.
FreeFunction g_next = nullptr;

// Before main(), once the libraries (and any tool) are in place. Until it has
// run, blocks go to the C library's own free().
__attribute__((constructor)) void findNextFree()
{
    g_next = reinterpret_cast<FreeFunction>(::dlsym(RTLD_NEXT, "free"));
}

}  // namespace

extern "C" void free(void *block) noexcept
{
    if (g_keep.load(std::memory_order_relaxed))
        return;
    if (const FreeFunction next = g_next)
        next(block);
    else
        __libc_free(block);
}

void KeepMemoryUntilExit()
{
    g_keep.store(true, std::memory_order_relaxed);
}

#else

void KeepMemoryUntilExit() {}

#endif
