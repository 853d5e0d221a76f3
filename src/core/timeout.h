#pragma once
// Runs a task with a time limit on the current task's executor clock.
//
//   std::optional<Reply> r = co_await core::with_timeout(10s, ask(server));
//   if (!r) ... // took too long; ask() was cancelled (its locals are gone)
//
// Yields the value (bool true for Task<void>) when the task finished first,
// nullopt (false) when the limit passed first, once the inner task has
// stopped. Cancelling the awaiting task cancels the inner one too.
#include <chrono>
#include <type_traits>
#include <utility>

#include "core/channel.h"
#include "core/sleep.h"
#include "core/task.h"

namespace kelmo::core {

namespace detail {
template <class T>
Task<T> signal_when_done(Task<T> task, Sender<bool> tx) {
    if constexpr (std::is_void_v<T>) {
        co_await std::move(task);
        tx.send(true);
    } else {
        T value = co_await std::move(task);
        tx.send(true);
        co_return value;
    }
}

inline Task<> signal_after(std::chrono::milliseconds limit, Sender<bool> tx) {
    co_await sleep_for(limit);
    tx.send(false);
}
}  // namespace detail

template <class T>
Task<typename detail::JoinResult<T>::type> with_timeout(std::chrono::milliseconds limit, Task<T> task) {
    Executor& executor = co_await this_executor();
    auto [tx, rx] = channel<bool>();
    auto work = spawn(executor, detail::signal_when_done(std::move(task), tx));
    auto timer = spawn(executor, detail::signal_after(limit, tx));
    { auto drop = std::move(tx); }
    auto first = co_await rx.recv();
    if (first && *first) co_return co_await work;
    // Settled before returning: a task running on another worker at the limit goes on to its next
    // suspension, and until then may still read what the caller lent it.
    work.abort();
    (void)co_await work;
    co_return typename detail::JoinResult<T>::type{};
}

}  // namespace kelmo::core
