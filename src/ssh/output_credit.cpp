#include "ssh/output_credit.h"

namespace kelmo::ssh {

void OutputCredit::taken(std::size_t n) {
    std::size_t before = untaken_.load();
    while (!untaken_.compare_exchange_weak(before, before >= n ? before - n : 0)) {
    }
    if (untaken_.load() >= limit || !held_.exchange(false)) return;
    std::function<void()> resume;
    {
        std::lock_guard lock(mu_);
        resume = resume_;
    }
    if (resume) resume();
}

bool OutputCredit::hold() {
    if (untaken_.load() < limit) return false;
    held_.store(true);
    // Taken meanwhile: the owner may have missed the mark, so read on.
    if (untaken_.load() < limit) {
        held_.store(false);
        return false;
    }
    return true;
}

void OutputCredit::set_resume(std::function<void()> resume) {
    std::lock_guard lock(mu_);
    resume_ = std::move(resume);
}

}  // namespace kelmo::ssh
