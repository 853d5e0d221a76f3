#pragma once
// An executor over an Asio strand of the runtime: closures run one at a time,
// in posting order, on whichever worker is free. A connection's actor runs its
// tasks on one, so they never touch its state at the same time.
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include "core/asio_executor.h"

namespace kelmo::core {

class StrandExecutor final : public AsioExecutor<boost::asio::strand<boost::asio::io_context::executor_type>> {
public:
    using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;
    // A new strand on the runtime.
    StrandExecutor();
    explicit StrandExecutor(Strand strand) : AsioExecutor(std::move(strand)) {}

    const Strand& strand() const { return asio_executor(); }
    // True on a thread that is running one of this strand's closures.
    bool running_in_this_thread() const { return strand().running_in_this_thread(); }
};

}  // namespace kelmo::core
