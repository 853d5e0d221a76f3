/*
 * Keeps the toasts and decides what becomes of them, but runs no timers itself. show() hands back
 * an expiry ticket and the ids to dismiss; on_expiry() later judges that ticket. Leaving takes two
 * steps: begin_dismiss() marks a toast, remove() erases it.
 */
#include "app/workspace/toast.h"

#include <algorithm>
#include <utility>

namespace kelmo::app {

ToastList::Shown ToastList::show(std::string title, std::optional<std::string> detail,
                                 std::optional<std::string_view> key, bool error, std::function<void()> retry) {
    // Serves as both id and generation. If toast 3 is shown again at count 5, it keeps id 3 but
    // gets generation 5, so its older ticket turns Stale.
    const std::uint64_t c = ++counter_;
    Shown shown;
    auto same = std::find_if(toasts_.begin(), toasts_.end(), [&](const Toast& t) {
        // A toast already leaving is not revived; the repeat becomes a new one.
        if (t.dismissing) return false;
        return t.title == title || (key && t.key && *t.key == *key);
    });
    if (same != toasts_.end()) {
        same->title = std::move(title);
        same->detail = std::move(detail);
        same->copied = false;
        same->generation = c;
        same->error = error;
        same->retry = std::move(retry);
        shown.expiry = {same->id, c, kLifeSeconds};
        return shown;
    }
    Toast t;
    t.title = std::move(title);
    t.detail = std::move(detail);
    t.key = key;
    t.id = c;
    t.generation = c;
    t.error = error;
    t.retry = std::move(retry);
    toasts_.push_back(std::move(t));
    // Beyond four live toasts the oldest go, whatever they report.
    const auto live = live_ids();
    // With five live toasts only the first id is reported. Nothing is marked as dismissing here.
    for (std::size_t i = 0; i + kMaxLive < live.size(); ++i) shown.dismiss.push_back(live[i]);
    shown.expiry = {c, c, kLifeSeconds};
    return shown;
}

bool ToastList::begin_dismiss(std::uint64_t id) {
    Toast* t = find(id);
    // False on a second call, so a dismissal starts once.
    if (!t || t->dismissing) return false;
    t->dismissing = true;
    return true;
}

void ToastList::remove(std::uint64_t id) {
    std::erase_if(toasts_, [&](const Toast& t) { return t.id == id; });
    // Otherwise a leftover true would hold later toasts at Recheck.
    if (toasts_.empty()) pointer_over_ = false;
}

ToastList::ExpiryVerdict ToastList::on_expiry(std::uint64_t id, std::uint64_t generation) const {
    auto it = std::find_if(toasts_.begin(), toasts_.end(),
                           [&](const Toast& t) { return t.id == id && t.generation == generation; });
    if (it == toasts_.end()) return ExpiryVerdict::Stale;
    return pointer_over_ ? ExpiryVerdict::Recheck : ExpiryVerdict::Dismiss;
}

std::vector<std::uint64_t> ToastList::live_with_key(std::string_view key) const {
    std::vector<std::uint64_t> ids;
    for (const auto& t : toasts_)
        if (!t.dismissing && t.key && *t.key == key) ids.push_back(t.id);
    return ids;
}

std::vector<std::uint64_t> ToastList::live_ids() const {
    std::vector<std::uint64_t> ids;
    for (const auto& t : toasts_)
        if (!t.dismissing) ids.push_back(t.id);
    return ids;
}

// The pointer holds only until toasts_ next changes.
Toast* ToastList::find(std::uint64_t id) {
    auto it = std::find_if(toasts_.begin(), toasts_.end(), [&](const Toast& t) { return t.id == id; });
    return it == toasts_.end() ? nullptr : &*it;
}

// True only when the state really changed.
bool ToastList::set_pointer_over(bool over) { return std::exchange(pointer_over_, over) != over; }

}  // namespace kelmo::app
