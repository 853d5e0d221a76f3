#pragma once
// Whether an executor still exists, shared with the tasks that run on it. A task
// woken from another thread posts its resumption through this record, so a wake
// that arrives after the executor is gone (a test app torn down, a window
// closed) is dropped instead of posting through a dangling reference.
#include <functional>
#include <shared_mutex>

namespace kelmo::core {

class ExecutorLife {
public:
    using Poster = std::function<void(std::function<void()>)>;
    explicit ExecutorLife(Poster poster) : poster_(std::move(poster)) {}
    ExecutorLife(const ExecutorLife&) = delete;
    ExecutorLife& operator=(const ExecutorLife&) = delete;

    // Posts fn while the executor lives; false (fn dropped) once it retired.
    bool post(std::function<void()> fn) const;
    // Called by the executor as it goes: waits for posts in progress, then
    // drops every later one.
    void retire();

private:
    mutable std::shared_mutex mutex_;
    Poster poster_;
};

}  // namespace kelmo::core
