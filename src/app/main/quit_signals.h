#pragma once
// SIGTERM, SIGINT and SIGHUP end the program as a quit does, so its quit
// hooks run (forwards stopped, a node shell's pod deleted) instead of the
// process dying where it stands. A second signal ends it at once.
#include <functional>
#include <thread>

namespace kelmo::app {

class QuitOnSignals {
public:
    // on_signal runs once, on a thread of its own, for the first signal.
    explicit QuitOnSignals(std::function<void()> on_signal);
    ~QuitOnSignals();
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

private:
    int pipe_[2] = {-1, -1};
    std::thread watcher_;
};

}  // namespace kelmo::app
