#pragma once
// How many bytes of answers the requests of one snapshot load may hold
// together. A request charges each piece of its answer as it arrives and
// keeps the charge while what it made of the answer lives; a charge that is
// dropped gives its bytes back. Shared across runtime workers.
#include <atomic>
#include <cstddef>
#include <memory>

namespace kelmo::kube {

class AnswerBudget {
public:
    explicit AnswerBudget(std::size_t limit) : limit_(limit) {}
    std::size_t limit() const { return limit_; }
    std::size_t held() const { return held_.load(std::memory_order_relaxed); }

private:
    friend class AnswerCharge;
    bool take(std::size_t bytes);
    void give_back(std::size_t bytes) { held_.fetch_sub(bytes, std::memory_order_relaxed); }

    const std::size_t limit_;
    std::atomic<std::size_t> held_{0};
};

// What one request holds of a budget (none: it is bounded alone).
class AnswerCharge {
public:
    AnswerCharge() = default;
    explicit AnswerCharge(std::shared_ptr<AnswerBudget> budget) : budget_(std::move(budget)) {}
    AnswerCharge(AnswerCharge&& other) noexcept;
    AnswerCharge& operator=(AnswerCharge&& other) noexcept;
    AnswerCharge(const AnswerCharge&) = delete;
    AnswerCharge& operator=(const AnswerCharge&) = delete;
    ~AnswerCharge() { release(); }

    // Takes `bytes` more; false, taking nothing, when the budget has no room.
    bool add(std::size_t bytes);
    std::size_t bytes() const { return bytes_; }
    const std::shared_ptr<AnswerBudget>& budget() const { return budget_; }

private:
    void release();

    std::shared_ptr<AnswerBudget> budget_;
    std::size_t bytes_ = 0;
};

}  // namespace kelmo::kube
