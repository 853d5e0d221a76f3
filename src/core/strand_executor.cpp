#include "core/strand_executor.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>

#include "core/runtime.h"

namespace kelmo::core {

StrandExecutor::StrandExecutor() : StrandExecutor(boost::asio::make_strand(runtime().get_executor())) {}

// Wakes keep posting onto the strand after this object is gone: work that ends on a
// connection's strand (sockets closing) may still be woken by then, and the strand
// lives as long as the runtime.
StrandExecutor::StrandExecutor(Strand strand)
    : Executor([strand](std::function<void()> fn) { boost::asio::post(strand, std::move(fn)); }),
      strand_(std::move(strand)) {}

void StrandExecutor::post(std::function<void()> fn) { boost::asio::post(strand_, std::move(fn)); }

void StrandExecutor::post_after(std::chrono::milliseconds delay, std::function<void()> fn) {
    auto timer = std::make_shared<boost::asio::steady_timer>(strand_, delay);
    timer->async_wait([timer, fn = std::move(fn)](const boost::system::error_code&) { fn(); });
}

}  // namespace kelmo::core
