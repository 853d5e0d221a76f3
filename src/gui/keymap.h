#pragma once
// The application's key bindings. Built whole (clear, then add in order):
// the order matters, since among matches at the same depth of the focus
// path the later binding wins; a deeper match always wins.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/action.h"
#include "gui/key_context.h"
#include "gui/keystroke.h"

namespace kelmo::gui {

struct KeyBinding {
    Keystroke keystroke;
    AnyAction action;
    // None: matches at the root, in any focus state.
    std::optional<KeyContextPredicate> predicate;
    std::string predicate_text;

    // nullopt when the keystroke or the predicate does not parse.
    static std::optional<KeyBinding> make(std::string_view keystroke, AnyAction action,
                                          std::string_view predicate = {});
};

class Keymap {
public:
    // Appends; returns false (and binds nothing) for unparsable text.
    bool bind(std::string_view keystroke, AnyAction action, std::string_view predicate = {});
    void add(KeyBinding binding);
    void add(std::vector<KeyBinding> bindings);
    void clear();

    const std::vector<KeyBinding>& bindings() const { return bindings_; }
    std::size_t size() const { return bindings_.size(); }
    // Bumped by every change; windows compare it to re-resolve labels.
    std::uint64_t version() const { return version_; }

    struct Match {
        const KeyBinding* binding = nullptr;
        std::size_t depth = 0;  // index into the context stack
    };
    // The binding `pressed` runs with this stack of key contexts (root
    // first), if any.
    std::optional<Match> match(const Keystroke& pressed, std::span<const KeyContext> stack) const;

    // Bindings of an action type, in registration order (menus and pages
    // show their keystrokes).
    std::vector<const KeyBinding*> bindings_for(std::string_view action_name) const;
    // The keystroke that would run `action_name` with this stack: the last
    // registered binding whose predicate holds somewhere on it.
    std::optional<Keystroke> keystroke_for(std::string_view action_name, std::span<const KeyContext> stack) const;

private:
    std::vector<KeyBinding> bindings_;
    std::uint64_t version_ = 0;
};

}  // namespace kelmo::gui
