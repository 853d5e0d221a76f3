#pragma once
// Turns a callback-completed operation into a core::Task, and into an Asio
// awaitable for code that runs as Asio coroutines on the runtime.
#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>

#include "core/oneshot.h"
#include "core/result.h"
#include "core/task.h"

namespace kelmo::net::detail {

// start(callback) begins the operation; the callback receives Result<T>.
template <class T, class Start>
core::Task<Result<T>> as_task(Start start) {
    auto [tx, rx] = core::oneshot<Result<T>>();
    auto sender = std::make_shared<core::OneshotSender<Result<T>>>(std::move(tx));
    start([sender](Result<T> r) { sender->send(std::move(r)); });
    auto v = co_await rx;
    if (!v) co_return Error("the operation ended without a result");
    co_return std::move(*v);
}

template <class T, class Start>
auto as_awaitable(Start start) {
    return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(Result<T>)>(
        [start = std::move(start)](auto handler) mutable {
            auto h = std::make_shared<decltype(handler)>(std::move(handler));
            start([h](Result<T> r) {
                auto ex = boost::asio::get_associated_executor(*h);
                boost::asio::dispatch(ex, [h, r = std::make_shared<Result<T>>(std::move(r))]() mutable {
                    (*h)(std::move(*r));
                });
            });
        },
        boost::asio::use_awaitable);
}

}  // namespace kelmo::net::detail
