#include "ssh/sftp/body_shelf.h"

#include <utility>

namespace kelmo::ssh::detail {

std::string BodyShelf::take_any() {
    std::lock_guard lock(mutex_);
    if (items_.empty()) return {};
    std::string s = std::move(items_.back());
    items_.pop_back();
    bytes_ -= s.capacity();
    return s;
}

std::string BodyShelf::take(size_t capacity) {
    std::string s = take_any();
    s.clear();
    s.reserve(capacity);
    return s;
}

std::string BodyShelf::take_sized(size_t size) {
    std::string s = take_any();
    s.resize(size);
    return s;
}

void BodyShelf::give(std::string s) {
    if (s.capacity() < kMinCapacity) return;
    std::lock_guard lock(mutex_);
    if (bytes_ + s.capacity() > kMaxBytes) return;  // s is freed after the lock is released
    bytes_ += s.capacity();
    items_.push_back(std::move(s));
}

}  // namespace kelmo::ssh::detail
