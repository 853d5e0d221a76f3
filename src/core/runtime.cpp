#include "core/runtime.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <thread>

namespace kelmo::core {
namespace {

struct Runtime {
    boost::asio::io_context io{kRuntimeWorkers};
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{io.get_executor()};
    Runtime() {
        for (int i = 0; i < kRuntimeWorkers; ++i) {
            std::thread([this] { io.run(); }).detach();
        }
    }
};

}  // namespace

// Both are leaked on purpose: the runtime lives until the process exits and
// detached workers must never see a destroyed io_context.
boost::asio::io_context& runtime() {
    static Runtime* rt = new Runtime();  // NOLINT: intentionally immortal
    return rt->io;
}

boost::asio::thread_pool& blocking_pool() {
    static auto* pool = new boost::asio::thread_pool(
        std::max(4u, std::thread::hardware_concurrency()));  // NOLINT: intentionally immortal
    return *pool;
}

void spawn_background(std::function<void()> fn) { boost::asio::post(runtime(), std::move(fn)); }
void spawn_blocking(std::function<void()> fn) { boost::asio::post(blocking_pool(), std::move(fn)); }

}  // namespace kelmo::core
