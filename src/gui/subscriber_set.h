#pragma once
// Callbacks registered under a key, each removable through its Subscription.
// Emitting iterates a snapshot, so callbacks may subscribe or unsubscribe
// while they run; a callback removed during an emit is not called.
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "gui/subscription.h"

namespace kelmo::gui::detail {

template <class Key, class Fn>
class SubscriberSet {
public:
    struct Entry {
        Fn fn;
        bool active = true;
    };
    using EntryPtr = std::shared_ptr<Entry>;

    Subscription insert(Key key, Fn fn) {
        auto entry = std::make_shared<Entry>(Entry{std::move(fn)});
        state_->map[key].push_back(entry);
        std::weak_ptr<State> weak_state = state_;
        std::weak_ptr<Entry> weak_entry = entry;
        return Subscription([weak_state, weak_entry, key] {
            auto e = weak_entry.lock();
            if (e) e->active = false;
            auto s = weak_state.lock();
            if (!s || !e) return;
            auto it = s->map.find(key);
            if (it == s->map.end()) return;
            auto& v = it->second;
            for (auto i = v.begin(); i != v.end(); ++i) {
                if (*i == e) {
                    v.erase(i);
                    break;
                }
            }
            if (v.empty()) s->map.erase(it);
        });
    }

    // The callbacks under `key`, in registration order.
    std::vector<EntryPtr> snapshot(const Key& key) const {
        auto it = state_->map.find(key);
        if (it == state_->map.end()) return {};
        return it->second;
    }

    bool contains(const Key& key) const { return state_->map.count(key) != 0; }

    void remove(const Key& key) {
        auto it = state_->map.find(key);
        if (it == state_->map.end()) return;
        for (auto& e : it->second) e->active = false;
        state_->map.erase(it);
    }

    void clear() {
        for (auto& [k, v] : state_->map)
            for (auto& e : v) e->active = false;
        state_->map.clear();
    }

    // Calls every live callback under `key` with `args`.
    template <class... Args>
    void call(const Key& key, Args&&... args) const {
        for (auto& e : snapshot(key))
            if (e->active) e->fn(args...);
    }

private:
    struct State {
        std::map<Key, std::vector<EntryPtr>> map;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace kelmo::gui::detail
