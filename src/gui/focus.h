#pragma once
// Focus handles: a view creates one, an element tracks it (track_focus) and
// the window focuses it. Handles compare by identity; copies are the same
// handle. The focused element's dispatch node ends the focus path that key
// dispatch and the keymap's contexts follow.
#include <memory>

namespace kelmo::gui {

class Window;

class FocusHandle {
public:
    // An empty handle (focuses nothing); use create() for a real one.
    FocusHandle() = default;
    static FocusHandle create() { return FocusHandle(std::make_shared<const char>(0)); }

    explicit operator bool() const { return static_cast<bool>(id_); }
    const void* id() const { return id_.get(); }

    void focus(Window& window) const;
    // This very handle holds the focus.
    bool is_focused(const Window& window) const;
    // The focused element is this one or lies inside it (last frame).
    bool contains_focused(const Window& window) const;

    friend bool operator==(const FocusHandle& a, const FocusHandle& b) { return a.id_ == b.id_; }

private:
    explicit FocusHandle(std::shared_ptr<const char> id) : id_(std::move(id)) {}
    std::shared_ptr<const char> id_;
};

}  // namespace kelmo::gui
