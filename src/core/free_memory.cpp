#include "core/free_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

// Under AddressSanitizer the sanitizer's allocator serves every allocation and
// glibc's arenas are left as it found them: malloc_trim then walks bins never
// set up and can fault (seen on a pool thread), and it has nothing to give back.
#if defined(__SANITIZE_ADDRESS__)
#define KELMO_TRIM_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELMO_TRIM_ALLOCATOR 0
#endif
#endif
#if !defined(KELMO_TRIM_ALLOCATOR) && defined(__GLIBC__)
#define KELMO_TRIM_ALLOCATOR 1
#endif

namespace kelmo::core {

void return_free_memory() {
#if KELMO_TRIM_ALLOCATOR
    ::malloc_trim(0);
#endif
}

void limit_kept_memory() {
#if KELMO_TRIM_ALLOCATOR
    ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 2 << 20);
#endif
}

}  // namespace kelmo::core
