// A press focuses the innermost element under it that tracks a focus handle,
// unless something above it stops the press or takes its default.
#include <gtest/gtest.h>

#include "gui/gui.h"
#include "gui/test_app.h"

namespace kelmo::gui {
namespace {

struct Panes {
    FocusHandle outer = FocusHandle::create();
    FocusHandle inner = FocusHandle::create();

    AnyElement render(Window&, Context<Panes>&) {
        return div()
            .id("outer")
            .track_focus(outer)
            .size_full()
            .child(div()
                       .id("inner")
                       .track_focus(inner)
                       .w(px(100))
                       .h(px(100))
                       .child(div().id("stopper").w(px(20)).h(px(20)).on_mouse_down(
                           MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); }))
                       .child(div().id("keeper").w(px(20)).h(px(20)).on_mouse_down(
                           MouseButton::Left, [](const MouseDownEvent&, Window& w, App&) { w.prevent_default(); })))
            .child(div().id("plain").w(px(20)).h(px(20)));
    }
};

TEST(FocusOnPress, InnermostTrackedElementTakesFocus) {
    struct Case {
        const char* press;
        const char* focused;  // "outer", "inner" or "none"
    };
    const Case cases[] = {
        {"inner", "inner"},
        {"plain", "outer"},    // no handle of its own: the enclosing one
        {"stopper", "none"},   // stopped before any focusable saw it
        {"keeper", "none"},    // default taken: nobody focuses
    };
    for (const auto& c : cases) {
        TestApp t;
        Entity<Panes> panes;
        auto w = t.open_window({300, 300}, [&](Window&, App& app) {
            panes = app.new_entity<Panes>(Panes{});
            return AnyView(panes);
        });
        w.click(c.press);
        const Panes& p = panes.read();
        std::string got = p.inner.is_focused(w.window())   ? "inner"
                          : p.outer.is_focused(w.window()) ? "outer"
                                                           : "none";
        EXPECT_EQ(got, c.focused) << c.press;
    }
}

}  // namespace
}  // namespace kelmo::gui
