/*
 * Holds one process-wide flag in an atomic; relaxed order suffices because it guards no other
 * data.
 */
#include "ui/reduce_motion.h"

#include <atomic>

namespace kelmo::ui {
namespace {
std::atomic<bool> g_reduce_motion{false};
}

bool reduce_motion() { return g_reduce_motion.load(std::memory_order_relaxed); }
void set_reduce_motion(bool on) { g_reduce_motion.store(on, std::memory_order_relaxed); }

}  // namespace kelmo::ui
