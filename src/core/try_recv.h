/*
 * Carries the outcome of a receive that does not wait, as a status plus an optional that only of()
 * fills. The constructor is private, so results start from the three factories, and callers check
 * the status before reading the value.
 */
#pragma once
// What a non-blocking receive found: a value, nothing yet, or a closed channel.
#include <cassert>
#include <optional>
#include <utility>

namespace kelmo::core {

enum class RecvStatus { Value, Empty, Closed };

template <class T>
class [[nodiscard]] TryRecv {
public:
    static TryRecv empty() { return TryRecv(RecvStatus::Empty); }
    static TryRecv closed() { return TryRecv(RecvStatus::Closed); }
    static TryRecv of(T v) {
        TryRecv r(RecvStatus::Value);
        r.value_.emplace(std::move(v));
        return r;
    }

    RecvStatus status() const { return status_; }
    bool has_value() const { return status_ == RecvStatus::Value; }
    bool is_empty() const { return status_ == RecvStatus::Empty; }
    bool is_closed() const { return status_ == RecvStatus::Closed; }
    explicit operator bool() const { return has_value(); }

    // Requires has_value(): the assert disappears under NDEBUG, and dereferencing the empty
    // optional is then undefined.
    T& value() & { assert(has_value()); return *value_; }
    // Moving the value out leaves status_ at Value, so has_value() stays true.
    T&& value() && { assert(has_value()); return std::move(*value_); }
    T& operator*() & { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }

private:
    explicit TryRecv(RecvStatus s) : status_(s) {}
    RecvStatus status_;
    std::optional<T> value_;
};

}  // namespace kelmo::core
