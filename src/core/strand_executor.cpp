#include "core/strand_executor.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>

#include "core/runtime.h"

namespace kelmo::core {

StrandExecutor::StrandExecutor() : strand_(boost::asio::make_strand(runtime().get_executor())) {}

void StrandExecutor::post(std::function<void()> fn) { boost::asio::post(strand_, std::move(fn)); }

void StrandExecutor::post_after(std::chrono::milliseconds delay, std::function<void()> fn) {
    auto timer = std::make_shared<boost::asio::steady_timer>(strand_, delay);
    timer->async_wait([timer, fn = std::move(fn)](const boost::system::error_code&) { fn(); });
}

}  // namespace kelmo::core
