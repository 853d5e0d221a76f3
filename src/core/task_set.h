#pragma once
// Owns the handles of several tasks and aborts them all when dropped, e.g.
// the background work of a view. Not thread-safe: use it from one thread.
//
//   core::TaskSet tasks;  // a member of the view
//   tasks.spawn(core::foreground_executor(), poll_status(weak_self));
#include <algorithm>
#include <cstddef>
#include <vector>

#include "core/task.h"

namespace kelmo::core {

class TaskSet {
public:
    TaskSet() = default;
    TaskSet(TaskSet&&) noexcept = default;
    TaskSet& operator=(TaskSet&& o) noexcept {
        if (this != &o) {
            abort_all();
            handles_ = std::move(o.handles_);
        }
        return *this;
    }
    ~TaskSet() { abort_all(); }

    template <class T>
    void spawn(Executor& executor, Task<T> task) {
        add(core::spawn(executor, std::move(task)));
    }
    void add(AbortHandle handle) {
        prune();
        handles_.push_back(std::move(handle));
    }
    void abort_all() {
        auto handles = std::move(handles_);
        handles_.clear();
        handles.clear();  // each aborts as it goes
    }
    // Tasks still running.
    std::size_t size() {
        prune();
        return handles_.size();
    }
    bool empty() { return size() == 0; }

private:
    void prune() {
        std::erase_if(handles_, [](const AbortHandle& h) { return h.is_finished(); });
    }
    std::vector<AbortHandle> handles_;
};

}  // namespace kelmo::core
