/*
 * Stores key bindings in registration order and finds the one a key press runs by scanning them
 * all. Lookups in both directions share match_depth, so a label and a key press judge predicates
 * alike. Changing the list can invalidate the binding pointers that match and bindings_for return.
 */
#include "gui/keymap.h"

#include <utility>

namespace kelmo::gui {

std::optional<KeyBinding> KeyBinding::make(std::string_view keystroke, AnyAction action, std::string_view predicate) {
    auto k = Keystroke::parse(keystroke);
    if (!k) return std::nullopt;
    KeyBinding b{std::move(*k), std::move(action), std::nullopt, std::string(predicate)};
    if (!predicate.empty()) {
        b.predicate = KeyContextPredicate::parse(predicate);
        // Reject the binding here: left without a predicate, it would match in any focus state.
        if (!b.predicate) return std::nullopt;
    }
    return b;
}

bool Keymap::bind(std::string_view keystroke, AnyAction action, std::string_view predicate) {
    auto b = KeyBinding::make(keystroke, std::move(action), predicate);
    if (!b) return false;
    add(std::move(*b));
    return true;
}

void Keymap::add(KeyBinding binding) {
    bindings_.push_back(std::move(binding));
    ++version_;
}

void Keymap::add(std::vector<KeyBinding> bindings) {
    for (auto& b : bindings) bindings_.push_back(std::move(b));
    // One bump for the whole batch, even an empty one.
    ++version_;
}

void Keymap::clear() {
    bindings_.clear();
    // The version keeps rising instead of restarting, so a rebuilt keymap can't be mistaken for an
    // earlier one.
    ++version_;
}

namespace {

std::optional<std::size_t> match_depth(const KeyBinding& b, std::span<const KeyContext> stack) {
    // Depth 0 is the weakest match, so a predicate that holds at depth 1 or deeper beats this
    // binding whatever the order.
    if (!b.predicate) return 0;
    return b.predicate->deepest_match(stack);
}

}  // namespace

std::optional<Keymap::Match> Keymap::match(const Keystroke& pressed, std::span<const KeyContext> stack) const {
    std::optional<Match> best;
    for (const auto& b : bindings_) {
        if (!b.keystroke.matches(pressed)) continue;
        auto depth = match_depth(b, stack);
        // >=: at equal depth the later registration wins.
        if (depth && (!best || *depth >= best->depth)) best = Match{&b, *depth};
    }
    return best;
}

std::vector<const KeyBinding*> Keymap::bindings_for(std::string_view action_name) const {
    std::vector<const KeyBinding*> out;
    for (const auto& b : bindings_)
        if (b.action.name() == action_name) out.push_back(&b);
    return out;
}

std::optional<Keystroke> Keymap::keystroke_for(std::string_view action_name, std::span<const KeyContext> stack) const {
    for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
        if (it->action.name() != action_name || !match_depth(*it, stack)) continue;
        // Only if that keystroke would really run this action here.
        auto m = match(it->keystroke, stack);
        // When another action wins this keystroke, the search goes on to earlier bindings of the
        // wanted action.
        if (m && m->binding->action.name() == action_name) return it->keystroke;
    }
    return std::nullopt;
}

}  // namespace kelmo::gui
