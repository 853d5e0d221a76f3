/*
 * Keeps one point with its instant behind a mutex; the overloads without a time pass the clock's
 * present reading to the others.
 */
#include "ui/pointer_position.h"

#include <mutex>

namespace kelmo::ui {
namespace {

struct Record {
    std::optional<gui::Point> position;
    PointerClock::time_point recorded{};
};

std::mutex g_mutex;
Record g_record;

}  // namespace

void set_last_pointer_position(std::optional<gui::Point> position) {
    set_last_pointer_position(position, PointerClock::now());
}

void set_last_pointer_position(std::optional<gui::Point> position, PointerClock::time_point at) {
    std::lock_guard lock(g_mutex);
    g_record = {position, at};
}

std::optional<gui::Point> last_pointer_position() { return last_pointer_position(PointerClock::now()); }

std::optional<gui::Point> last_pointer_position(PointerClock::time_point now) {
    Record r;
    {
        // Copies point and instant under one lock, so they belong together.
        std::lock_guard lock(g_mutex);
        r = g_record;
    }
    if (!r.position) return std::nullopt;
    // A record newer than `now` counts as fresh; at exactly 1200 ms it has expired.
    if (now < r.recorded || now - r.recorded < std::chrono::milliseconds(1200)) return r.position;
    return std::nullopt;
}

}  // namespace kelmo::ui
