#pragma once
// Removes a download's part file when SIGINT, SIGTERM or SIGHUP ends the
// console program, which otherwise dies without running a destructor. The
// handler only unlinks the path prepared beforehand (all that is safe in a
// handler) and the program then dies of the same signal, so that its caller
// sees what it always saw (130, 143, 129 in a shell). A signal the program
// was started with ignored (nohup) stays ignored.
#include <csignal>
#include <iterator>
#include <string>

namespace kelmo::cli {

class PartFileGuard {
public:
    // Before the file is created; one guard at a time.
    explicit PartFileGuard(std::string path);
    // Gives the signals their earlier handling back.
    ~PartFileGuard();
    PartFileGuard(const PartFileGuard&) = delete;
    PartFileGuard& operator=(const PartFileGuard&) = delete;

    // The file became the target: a signal leaves it alone from now on.
    void release();

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    std::string path_;
    struct sigaction earlier_[std::size(kSignals)] {};
    bool installed_[std::size(kSignals)] {};
};

}  // namespace kelmo::cli
