#pragma once
// An allocator whose every block is a mapping of its own, given back to the
// system as soon as it is freed. For short-lived blocks freed while a big
// one is filled from them: from the heap they would stay in the allocator's
// free lists, resident beside the block that replaced them.
#include <cstddef>
#include <new>

namespace kelmo::core {

// `bytes` (at least one) in pages of their own; throws std::bad_alloc.
void* map_pages(std::size_t bytes);
void unmap_pages(void* at, std::size_t bytes) noexcept;

template <class T>
struct MappedAllocator {
    using value_type = T;

    MappedAllocator() = default;
    template <class U>
    MappedAllocator(const MappedAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor): rebinding

    T* allocate(std::size_t n) {
        if (n > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(map_pages(bytes(n)));
    }
    void deallocate(T* at, std::size_t n) noexcept { unmap_pages(at, bytes(n)); }

    // A mapping has a length: none of zero bytes.
    static std::size_t bytes(std::size_t n) { return (n ? n : 1) * sizeof(T); }

    template <class U>
    friend bool operator==(const MappedAllocator&, const MappedAllocator<U>&) {
        return true;
    }
};

}  // namespace kelmo::core
