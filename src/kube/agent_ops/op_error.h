#pragma once
// The failure of an agent Kubernetes operation: the user-facing error with its
// causes, and whether it means that the thing asked for does not exist (the
// agent then gets the "not_found" code instead of "failed").
#include <cassert>
#include <string>
#include <utility>
#include <variant>

#include "core/result.h"

namespace kelmo::kube {

struct OpError {
    Error error;
    bool not_found = false;

    // Wraps under a new outer message; the not-found mark survives the wrapping.
    OpError context(std::string outer) const { return OpError{error.context(std::move(outer)), not_found}; }
    std::string text() const { return error.chain(); }
};

inline OpError not_found_error(std::string message) { return OpError{Error(std::move(message)), true}; }
inline OpError plain_error(std::string message) { return OpError{Error(std::move(message)), false}; }
inline OpError plain_error(Error e) { return OpError{std::move(e), false}; }

template <class T>
class [[nodiscard]] OpResult {
public:
    OpResult(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    OpResult(OpError error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& operator*() & { assert(ok()); return std::get<0>(v_); }
    const T& operator*() const& { assert(ok()); return std::get<0>(v_); }
    T* operator->() { return &**this; }
    const T* operator->() const { return &**this; }
    const OpError& error() const& { assert(!ok()); return std::get<1>(v_); }
    OpError&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

private:
    std::variant<T, OpError> v_;
};

}  // namespace kelmo::kube
