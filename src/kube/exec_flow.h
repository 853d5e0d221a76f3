#pragma once
// Back-pressure for exec output: the stream's reader takes room for each
// piece before handing it on, and whoever finally writes the bytes out gives
// the room back. While the taken bytes exceed the limit the reader stops
// reading the socket, so a slow consumer holds the command (through TCP)
// instead of growing queues. Usable across threads.
#include <cstddef>
#include <memory>

#include "core/task.h"
#include "core/watch.h"

namespace kelmo::kube {

class ExecFlow {
public:
    explicit ExecFlow(std::size_t limit) : limit_(limit) {}

    // Waits while more than the limit is held, then holds n more (a piece
    // larger than the limit still passes once the rest is back).
    core::Task<void> take(std::size_t n);
    // take() with a limit of its own for this wait.
    core::Task<void> take(std::size_t n, std::size_t limit);
    // take() without the wait, for the one reader: holds n more only while
    // no more than the limit is held.
    bool try_take(std::size_t n);
    void release(std::size_t n);
    std::size_t held() const { return *held_.borrow(); }
    // A handle that gives n bytes back to the flow when its last copy is
    // dropped: events carry it to whoever finally consumes their bytes.
    static std::shared_ptr<const void> credit(std::shared_ptr<ExecFlow> flow, std::size_t n);

private:
    std::size_t limit_;
    core::Watch<std::size_t> held_{0};
};

}  // namespace kelmo::kube
