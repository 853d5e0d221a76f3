#pragma once
// SIGINT, SIGTERM and SIGHUP at their default handling in this process while
// it lives, so that a child the test starts gets them so too: a test run in
// the background of a shell without job control starts with SIGINT ignored,
// and an ignored signal stays ignored across exec.
#include <csignal>
#include <iterator>

namespace kelmo::test {

class DefaultSignals {
public:
    DefaultSignals() {
        for (std::size_t i = 0; i < std::size(kSignals); ++i) {
            struct sigaction dfl {};
            dfl.sa_handler = SIG_DFL;
            sigemptyset(&dfl.sa_mask);
            ::sigaction(kSignals[i], &dfl, &earlier_[i]);
        }
    }
    ~DefaultSignals() {
        for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &earlier_[i], nullptr);
    }
    DefaultSignals(const DefaultSignals&) = delete;
    DefaultSignals& operator=(const DefaultSignals&) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction earlier_[std::size(kSignals)] {};
};

}  // namespace kelmo::test
