#pragma once
// An executor over an Asio executor (a strand, as a rule): closures run where
// it runs them, now or after a delay. Wakes keep posting onto it after this
// object is gone: work that ends there (sockets closing) may still be woken
// by then, and a strand of the runtime lives as long as the runtime.
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>
#include <utility>

#include "core/executor.h"

namespace kelmo::core {

template <class AsioExecutorType>
class AsioExecutor : public Executor {
public:
    explicit AsioExecutor(AsioExecutorType ex)
        : Executor([ex](std::function<void()> fn) { boost::asio::post(ex, std::move(fn)); }), ex_(std::move(ex)) {}

    void post(std::function<void()> fn) override { boost::asio::post(ex_, std::move(fn)); }
    void post_after(std::chrono::milliseconds delay, std::function<void()> fn) override {
        auto timer = std::make_shared<boost::asio::steady_timer>(ex_, delay);
        timer->async_wait([timer, fn = std::move(fn)](const boost::system::error_code&) { fn(); });
    }

protected:
    const AsioExecutorType& asio_executor() const { return ex_; }

private:
    AsioExecutorType ex_;
};

}  // namespace kelmo::core
