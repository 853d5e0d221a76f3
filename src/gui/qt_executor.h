#pragma once
// The foreground executor over Qt's event loop: closures posted from any
// thread run on the UI thread, in order; delayed ones through a QTimer.
#include "core/executor.h"

namespace kelmo::gui {

class QtExecutor final : public core::Executor {
public:
    QtExecutor() = default;
    ~QtExecutor() override { retire_life(); }
    void post(std::function<void()> fn) override;
    void post_after(std::chrono::milliseconds delay, std::function<void()> fn) override;
};

}  // namespace kelmo::gui
