#pragma once
// Error values whose message is the text shown to the user, and a Result<T>
// that holds either a value or such an error.
#include <cassert>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace kelmo {

class Error {
public:
    Error() = default;
    explicit Error(std::string message) : message_(std::move(message)) {}

    // The user-facing text of this error alone.
    const std::string& message() const { return message_; }
    // Causes, outermost first.
    const std::vector<std::string>& causes() const { return causes_; }

    // Adds an underlying cause, rendered after the message.
    Error&& with_cause(std::string cause) && {
        causes_.push_back(std::move(cause));
        return std::move(*this);
    }
    Error& with_cause(std::string cause) & {
        causes_.push_back(std::move(cause));
        return *this;
    }
    // Wraps this error under a new outer message: "outer: old: causes".
    Error context(std::string outer) const {
        Error e(std::move(outer));
        e.causes_.reserve(causes_.size() + 1);
        e.causes_.push_back(message_);
        e.causes_.insert(e.causes_.end(), causes_.begin(), causes_.end());
        return e;
    }
    // "msg: cause: cause".
    std::string chain() const {
        std::string out = message_;
        for (const auto& c : causes_) {
            out += ": ";
            out += c;
        }
        return out;
    }

    friend bool operator==(const Error&, const Error&) = default;

private:
    std::string message_;
    std::vector<std::string> causes_;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : v_(std::in_place_index<1>, std::move(error)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(v_); }
    const T& value() const& { assert(ok()); return std::get<0>(v_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const& { assert(!ok()); return std::get<1>(v_); }
    Error&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

    T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), ok_(false) {}

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    const Error& error() const& { assert(!ok_); return error_; }
    Error&& error() && { assert(!ok_); return std::move(error_); }

private:
    Error error_;
    bool ok_ = true;
};

using Status = Result<void>;

inline Error make_error(std::string message) { return Error(std::move(message)); }

}  // namespace kelmo

// Propagates an error from an expression yielding a Result.
#define KELMO_TRY(var, expr)                                   \
    auto var##_result_ = (expr);                               \
    if (!var##_result_.ok()) return std::move(var##_result_).error(); \
    auto var = std::move(var##_result_).value()

// The same inside a coroutine returning a Result (Task<Result<T>>, Task<Status>):
//   KELMO_CO_TRY(body, co_await fetch(url));
#define KELMO_CO_TRY(var, expr)                                   \
    auto var##_result_ = (expr);                                  \
    if (!var##_result_.ok()) co_return std::move(var##_result_).error(); \
    auto var = std::move(var##_result_).value()
