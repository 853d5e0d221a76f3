/*
 * Checks how values and closing travel through the one-value oneshot and the queued, many-sender
 * channel. Most cases step a ManualExecutor by hand, so a task parks, a send or drop happens, and
 * the next run shows the effect; others bring in the blocking pool or the background runtime.
 * Endpoint lifetime is the shared theme: moving an end into a short inner scope destroys it, which
 * is how the tests close a side.
 */
#include "core/channel.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/manual_executor.h"
#include "core/oneshot.h"
#include "core/runtime.h"
#include "core/sleep.h"

namespace kelmo::core {
namespace {

using testing::ManualExecutor;

TEST(Oneshot, TryRecvTellsValueEmptyAndClosedApart) {
    {
        auto [tx, rx] = oneshot<std::string>();
        EXPECT_TRUE(rx.try_recv().is_empty());
        EXPECT_TRUE(tx.send("hi"));
        auto r = rx.try_recv();
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(*r, "hi");
        EXPECT_TRUE(rx.try_recv().is_closed());  // a oneshot yields once
    }
    {
        auto [tx, rx] = oneshot<int>();
        { auto gone = std::move(tx); }
        // A sender dropped without sending reads as closed, not as empty, so a poller knows to
        // stop.
        EXPECT_TRUE(rx.try_recv().is_closed());
    }
    {
        auto [tx, rx] = oneshot<int>();
        EXPECT_FALSE(tx.is_closed());
        { auto gone = std::move(rx); }
        EXPECT_TRUE(tx.is_closed());
        EXPECT_FALSE(tx.send(1));
    }
}

TEST(Oneshot, AwaitGetsTheValueOrNulloptWhenTheSenderIsDropped) {
    ManualExecutor ex;
    std::vector<std::optional<int>> got;
    // The receiver is a parameter, so the coroutine frame owns it; `got` is a plain pointer and
    // must outlive the task.
    auto waiter = [](OneshotReceiver<int> rx, std::vector<std::optional<int>>* got) -> Task<> {
        got->push_back(co_await rx);
    };
    auto [tx1, rx1] = oneshot<int>();
    auto [tx2, rx2] = oneshot<int>();
    auto a = spawn(ex, waiter(std::move(rx1), &got));
    auto b = spawn(ex, waiter(std::move(rx2), &got));
    // Runs both tasks up to their co_await, so the send and the drop below meet receivers that are
    // already waiting.
    ex.run_ready();
    EXPECT_TRUE(got.empty());
    tx1.send(4);
    ex.run_ready();
    { auto gone = std::move(tx2); }
    ex.run_ready();
    EXPECT_EQ(got, (std::vector<std::optional<int>>{4, std::nullopt}));
}

TEST(Oneshot, ValueSentFromTheBlockingPoolArrivesOnTheWaitingExecutor) {
    ManualExecutor ex;
    std::optional<int> got;
    auto body = [](std::optional<int>* got) -> Task<> {
        auto [tx, rx] = oneshot<int>();
        auto shared_tx = std::make_shared<OneshotSender<int>>(std::move(tx));
        // The frame keeps its own shared_tx while it waits, so the end of the pool's lambda can't
        // drop the sender; the wait ends through the sent value.
        spawn_blocking([shared_tx] { shared_tx->send(99); });
        *got = co_await rx;
    };
    auto h = spawn(ex, body(&got));
    // The value comes from another thread, so one run_ready could return too early; this keeps
    // driving the executor until the task is done.
    ASSERT_TRUE(ex.run_until([&] { return h.is_finished(); }));
    EXPECT_EQ(got, 99);
}

TEST(Channel, TryRecvAndCloseStates) {
    auto [tx, rx] = channel<int>();
    EXPECT_TRUE(rx.try_recv().is_empty());
    EXPECT_TRUE(tx.send(1));
    auto tx2 = tx;  // copies count as senders
    EXPECT_TRUE(tx2.send(2));
    { auto gone = std::move(tx); }
    EXPECT_EQ(*rx.try_recv(), 1);
    { auto gone = std::move(tx2); }
    // The last sender is gone, but what was sent is still drained first.
    EXPECT_EQ(*rx.try_recv(), 2);
    EXPECT_TRUE(rx.try_recv().is_closed());
}

TEST(Channel, ReceiverCloseAndDropStopSenders) {
    auto [tx, rx] = channel<int>();
    int closed_calls = 0;
    tx.on_receiver_closed([&] { ++closed_calls; });
    EXPECT_TRUE(tx.send(1));
    // Closing refuses new sends but keeps what is queued, and runs the registered callback before
    // it returns.
    rx.close();
    EXPECT_EQ(closed_calls, 1);
    EXPECT_TRUE(tx.is_closed());
    EXPECT_FALSE(tx.send(2));
    EXPECT_EQ(*rx.try_recv(), 1);  // queued before the close
    EXPECT_TRUE(rx.try_recv().is_closed());
    tx.on_receiver_closed([&] { ++closed_calls; });  // already closed: runs at once
    EXPECT_EQ(closed_calls, 2);

    auto [tx3, rx3] = channel<std::unique_ptr<int>>();
    tx3.send(std::make_unique<int>(1));
    { auto gone = std::move(rx3); }
    EXPECT_FALSE(tx3.send(std::make_unique<int>(2)));
}

TEST(Channel, RecvDrainsThenYieldsNulloptAfterTheLastSender) {
    ManualExecutor ex;
    auto [tx, rx] = channel<int>();
    std::vector<int> got;
    bool ended = false;
    auto reader = [](Receiver<int> rx, std::vector<int>* got, bool* ended) -> Task<> {
        while (auto v = co_await rx.recv()) got->push_back(*v);
        *ended = true;
    };
    auto h = spawn(ex, reader(std::move(rx), &got, &ended));
    ex.run_ready();
    tx.send(1);
    tx.send(2);
    ex.run_ready();
    tx.send(3);
    { auto gone = std::move(tx); }
    ex.run_ready();
    EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(ended);
}

TEST(Channel, AbortedReaderLeavesSendersWorkingUntilTheReceiverDies) {
    ManualExecutor ex;
    auto [tx, rx] = channel<int>();
    auto reader = [](Receiver<int> rx) -> Task<> {
        for (;;) co_await rx.recv();
    };
    auto h = spawn(ex, reader(std::move(rx)));
    ex.run_ready();
    // The frame is destroyed inside abort(), so the sender sees the close with no further executor
    // run.
    h.abort();  // the receiver lived in the frame
    EXPECT_TRUE(tx.is_closed());
    EXPECT_FALSE(tx.send(1));
}

TEST(Channel, ManySendersOnTheRuntimeKeepPerSenderOrder) {
    constexpr int kSenders = 8;
    constexpr int kEach = 2000;
    ManualExecutor ui;
    auto [tx, rx] = channel<std::pair<int, int>>();
    std::vector<JoinHandle<>> producers;
    auto produce = [](Sender<std::pair<int, int>> tx, int id) -> Task<> {
        for (int i = 0; i < kEach; ++i) {
            tx.send({id, i});
            // Yields at i = 0, 64, 128 and so on, giving the producers chances to interleave.
            if (i % 64 == 0) co_await yield_now();
        }
    };
    // Each task gets its own copy of tx. The original must be dropped afterwards, or the channel
    // would stay open and the consumer would never see its end.
    for (int id = 0; id < kSenders; ++id) producers.push_back(spawn(background_executor(), produce(tx, id)));
    { auto gone = std::move(tx); }

    std::map<int, int> next;
    bool in_order = true;
    int total = 0;
    // This lambda captures by reference, so it and the locals must outlive the task. The counters
    // need no lock, as the consumer runs on `ui`, driven by this thread.
    auto consume = [&](Receiver<std::pair<int, int>> rx) -> Task<> {
        while (auto m = co_await rx.recv()) {
            // A new sender's entry starts at 0. After {3, 0} the entry for 3 is 1, so {3, 2}
            // arriving next would clear in_order for good.
            in_order = in_order && next[m->first] == m->second;
            next[m->first] = m->second + 1;
            ++total;
        }
    };
    auto consumer = spawn(ui, consume(std::move(rx)));
    ASSERT_TRUE(ui.run_until([&] { return consumer.is_finished(); }));
    EXPECT_TRUE(in_order);
    // Order alone wouldn't show missing messages at the tail; the total must be 8 * 2000 = 16000.
    EXPECT_EQ(total, kSenders * kEach);
}

TEST(Channel, BlockingReceiveAcrossThreads) {
    auto [tx, rx] = channel<int>();
    for (int i = 0; i < 4; ++i) {
        // Each lambda holds a sender copy, so the loop below can't end before the tasks have sent,
        // even though the original is dropped first.
        spawn_background([tx, i] { tx.send(i); });
    }
    { auto gone = std::move(tx); }
    int sum = 0;
    while (auto v = rx.recv_blocking()) sum += *v;
    // Arrival order between tasks isn't fixed, so the sum is compared.
    EXPECT_EQ(sum, 0 + 1 + 2 + 3);
}

}  // namespace
}  // namespace kelmo::core
