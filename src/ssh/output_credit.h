#pragma once
// Shell output handed to a session's owner and not taken yet. Above the
// limit the session stops reading its channel: the data waits in libssh and
// the server's window fills, so a flood never piles up in memory. Nothing
// is dropped; reading resumes once the owner has taken enough.
#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>

namespace kelmo::ssh {

class OutputCredit {
public:
    static constexpr std::size_t limit = 8u << 20;

    // The session, for every output event it sends.
    void given(std::size_t n) { untaken_ += n; }
    // The owner, once it has taken (fed) n bytes of output.
    void taken(std::size_t n);
    std::size_t untaken() const { return untaken_.load(); }

    // The session's channel asks before it reads; true marks it held, and
    // the next `taken` that goes below the limit runs the resume function.
    bool hold();
    void set_resume(std::function<void()> resume);

private:
    std::atomic<std::size_t> untaken_{0};
    std::atomic<bool> held_{false};
    std::mutex mu_;
    std::function<void()> resume_;
};

}  // namespace kelmo::ssh
