#include "core/executor.h"

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "core/runtime.h"

namespace kelmo::core {

Executor::Executor()
    : life_(std::make_shared<ExecutorLife>([this](std::function<void()> fn) { post(std::move(fn)); })) {}

Executor::Executor(ExecutorLife::Poster poster) : life_(std::make_shared<ExecutorLife>(std::move(poster))) {}

namespace {

class RuntimeExecutor final : public Executor {
public:
    void post(std::function<void()> fn) override { boost::asio::post(runtime(), std::move(fn)); }
    void post_after(std::chrono::milliseconds delay, std::function<void()> fn) override {
        auto timer = std::make_shared<boost::asio::steady_timer>(runtime(), delay);
        timer->async_wait([timer, fn = std::move(fn)](const boost::system::error_code&) { fn(); });
    }
};

std::atomic<Executor*> g_foreground{nullptr};

std::mutex& foreground_life_mutex() {
    static auto* m = new std::mutex();  // NOLINT: immortal, used by workers at exit
    return *m;
}
std::shared_ptr<ExecutorLife>& foreground_life_slot() {
    static auto* slot = new std::shared_ptr<ExecutorLife>();  // NOLINT: immortal, as above
    return *slot;
}

}  // namespace

Executor& background_executor() {
    // Immortal like the runtime: tasks still running on its workers at exit wake through it.
    static auto* executor = new RuntimeExecutor();  // NOLINT: intentionally immortal
    return *executor;
}

void set_foreground_executor(Executor* executor) {
    std::lock_guard lock(foreground_life_mutex());
    foreground_life_slot() = executor ? executor->life() : nullptr;
    g_foreground.store(executor);
}

std::shared_ptr<ExecutorLife> foreground_life() {
    std::lock_guard lock(foreground_life_mutex());
    return foreground_life_slot();
}

bool has_foreground_executor() { return g_foreground.load() != nullptr; }

Executor& foreground_executor() {
    Executor* e = g_foreground.load();
    if (!e) {
        std::fputs("kelmo: no foreground executor installed (the UI framework sets it at start-up)\n", stderr);
        std::abort();
    }
    return *e;
}

}  // namespace kelmo::core
