// The Qt foreground executor: closures posted from any thread run on the UI
// thread in posting order; delayed ones run too.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "gui/qt_executor.h"
#include "gui/test_app.h"

namespace kelmo::gui {
namespace {

TEST(AppExecutorTest, QtExecutorRunsPostsFromOtherThreadsOnTheUiThreadInOrder) {
    ensure_qt_application();
    QtExecutor executor;
    const auto ui_thread = std::this_thread::get_id();
    std::vector<int> order;
    std::atomic<int> off_thread_runs{0};
    auto record = [&](int i) {
        return [&, i] {
            if (std::this_thread::get_id() != ui_thread) ++off_thread_runs;
            order.push_back(i);
        };
    };
    std::thread poster([&] {
        for (int i = 0; i < 5; ++i) executor.post(record(i));
        executor.post_after(std::chrono::milliseconds(5), record(100));
    });
    poster.join();
    executor.post(record(5));
    // Bounded wait for the event loop to deliver (not a timing assertion).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (order.size() < 7 && std::chrono::steady_clock::now() < deadline)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ASSERT_EQ(order.size(), 7u);
    EXPECT_EQ(std::vector<int>(order.begin(), order.begin() + 6), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(order.back(), 100);
    EXPECT_EQ(off_thread_runs.load(), 0);
}

}  // namespace
}  // namespace kelmo::gui
