#pragma once
// The process-wide asynchronous runtime: one io_context run by exactly four
// worker threads, created on first use and never shut down, and a separate
// pool for blocking work (file I/O, blocking library calls, process runs).
#include <functional>

namespace boost::asio {
class io_context;
class thread_pool;
}  // namespace boost::asio

namespace kelmo::core {

inline constexpr int kRuntimeWorkers = 4;

boost::asio::io_context& runtime();
boost::asio::thread_pool& blocking_pool();

// Runs fn on a runtime worker.
void spawn_background(std::function<void()> fn);
// Runs fn on the blocking pool.
void spawn_blocking(std::function<void()> fn);

}  // namespace kelmo::core
