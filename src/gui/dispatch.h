#pragma once
// What key dispatch runs: the app's keymap and action registry, app-wide
// action handlers, and the listeners elements leave on dispatch nodes.
//
// A key press goes to the focused node's path (root first): the keymap
// picks a binding from the key contexts on it; its action runs capture
// listeners root to leaf, then bubble listeners leaf to root, then the
// app-wide handlers. The first listener stops it unless it calls
// window.propagate(). When no binding matched, or nobody handled the
// action, key listeners run (capture, then bubble) until one calls
// window.stop_propagation().
#include <functional>
#include <typeindex>

#include "gui/action.h"
#include "gui/input_event.h"
#include "gui/keymap.h"
#include "gui/subscriber_set.h"
#include "gui/subscription.h"

namespace kelmo::gui {

class App;
class Window;

enum class DispatchPhase { Capture, Bubble };

struct ActionListener {
    std::type_index type;
    DispatchPhase phase = DispatchPhase::Bubble;
    std::function<void(const AnyAction&, Window&, App&)> fn;
};

struct KeyListener {
    DispatchPhase phase = DispatchPhase::Bubble;
    // One of the two is set.
    std::function<void(const KeyDownEvent&, Window&, App&)> down;
    std::function<void(const KeyUpEvent&, Window&, App&)> up;
};

// The app's global of key bindings and app-wide handlers.
struct InputBindings {
    Keymap keymap;
    ActionRegistry actions;
    detail::SubscriberSet<std::type_index, std::function<void(const AnyAction&, App&)>> handlers;
    detail::SubscriberSet<int, std::function<void(const KeyDownEvent&, Window&, App&)>> interceptors;
};

// Created on first use.
InputBindings& input_bindings(App& app);
inline Keymap& keymap(App& app) { return input_bindings(app).keymap; }
inline ActionRegistry& action_registry(App& app) { return input_bindings(app).actions; }

// f(const A&, App&) when an A reaches the app unhandled by elements.
template <ActionType A, class F>
Subscription on_app_action(App& app, F f) {
    return input_bindings(app).handlers.insert(std::type_index(typeid(A)),
                                               [f = std::move(f)](const AnyAction& a, App& cx) {
                                                   f(*a.get<A>(), cx);
                                               });
}

// f(event, window, app) sees every key press of every window before any
// binding or listener (shortcut recorders); window.stop_propagation() keeps
// the press from going further. Dropping the subscription removes it.
Subscription intercept_keystrokes(App& app, std::function<void(const KeyDownEvent&, Window&, App&)> f);

}  // namespace kelmo::gui
