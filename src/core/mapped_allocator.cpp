/*
 * Takes each block straight from the kernel as private, zero-filled pages; unmap_pages needs the
 * size given to map_pages.
 */
#include "core/mapped_allocator.h"

#include <sys/mman.h>

namespace kelmo::core {

void* map_pages(std::size_t bytes) {
    void* at = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED) throw std::bad_alloc();
    return at;
}

void unmap_pages(void* at, std::size_t bytes) noexcept { ::munmap(at, bytes); }

}  // namespace kelmo::core
