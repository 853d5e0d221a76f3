/*
 * Counts bytes against a shared limit without a lock. A charge remembers what it took, so its
 * destructor, or an assignment over it, returns exactly that amount.
 */
#include "kube/answer_budget.h"

#include <utility>

namespace kelmo::kube {

bool AnswerBudget::take(std::size_t bytes) {
    std::size_t held = held_.load(std::memory_order_relaxed);
    do {
        // Subtracting avoids overflow in held + bytes, and the first test keeps the subtraction
        // from wrapping. With limit 100 and 70 held, 40 is refused because 70 > 60.
        if (bytes > limit_ || held > limit_ - bytes) return false;
    } while (!held_.compare_exchange_weak(held, held + bytes, std::memory_order_relaxed));
    return true;
}

// The source is left with zero bytes, so the same bytes aren't given back twice.
AnswerCharge::AnswerCharge(AnswerCharge&& other) noexcept
    : budget_(std::move(other.budget_)), bytes_(std::exchange(other.bytes_, 0)) {}

AnswerCharge& AnswerCharge::operator=(AnswerCharge&& other) noexcept {
    if (this != &other) {
        // The old bytes must go back while budget_ still points to the budget they came from.
        release();
        budget_ = std::move(other.budget_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

bool AnswerCharge::add(std::size_t bytes) {
    if (budget_ && !budget_->take(bytes)) return false;
    bytes_ += bytes;
    return true;
}

void AnswerCharge::release() {
    if (budget_ && bytes_) budget_->give_back(bytes_);
    bytes_ = 0;
}

}  // namespace kelmo::kube
