// Mouse dispatch through a headless window: clicks, capture and bubble,
// presses outside, occlusion, hover and active styles, the wheel.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/gui.h"
#include "gui/test_app.h"

namespace kelmo::gui {
namespace {

using Log = std::shared_ptr<std::vector<std::string>>;

// A toolbar with two buttons inside a panel, a menu that closes on outside
// presses, and an occluding overlay covering the right half.
struct Board {
    // Shared rather than held by value: the handlers built in render and the fixture keep copies
    // of this pointer, so they write to and read one vector.
    Log log = std::make_shared<std::vector<std::string>>();
    bool overlay = false;
    bool inner_stops = false;

    AnyElement render(Window&, Context<Board>&) {
        // The generic event parameter lets one helper serve both mouse-down and click handlers.
        // Text and log pointer are captured by copy because the handler runs after this render has
        // returned.
        auto note = [log = log](std::string what) {
            return [log, what](const auto&, Window&, App&) { log->push_back(what); };
        };
        // Read at render time, so a later change of the field reaches the handler on a only
        // through another render, which set() brings about.
        bool stops = inner_stops;
        // In window coordinates the centre of a is (30, 30), that of b is (120, 30), and the
        // menu's is (40, 170), below the panel. The overlay starts at x 90, so it covers b's
        // centre and leaves a's free.
        return div()
            .id("board")
            .size_full()
            .child(div()
                       .id("panel")
                       .absolute()
                       .left(px(0))
                       .top(px(0))
                       .w(px(200))
                       .h(px(100))
                       .capture_mouse_down(MouseButton::Left, note("panel capture"))
                       .on_mouse_down(MouseButton::Left, note("panel bubble"))
                       .child(div()
                                  .id("a")
                                  .absolute()
                                  .left(px(10))
                                  .top(px(10))
                                  .size(px(40))
                                  .on_mouse_down(MouseButton::Left,
                                                 [log = log, stops](const MouseDownEvent&, Window& w, App&) {
                                                     log->push_back("a down");
                                                     if (stops) w.stop_propagation();
                                                 })
                                  .on_click([log = log](const ClickEvent& c, Window&, App&) {
                                      log->push_back("a click " + std::to_string(c.click_count()));
                                  }))
                       .child(div()
                                  .id("b")
                                  .absolute()
                                  .left(px(100))
                                  .top(px(10))
                                  .size(px(40))
                                  .on_click(note("b click"))))
            .child(div()
                       .id("menu")
                       .absolute()
                       .left(px(0))
                       .top(px(150))
                       .w(px(80))
                       .h(px(40))
                       .on_mouse_down_out(note("menu outside")))
            .child(overlay ? AnyElement(div()
                                            .id("overlay")
                                            .absolute()
                                            .left(px(90))
                                            .top(px(0))
                                            .w(px(300))
                                            .h(px(300))
                                            .occlude())
                           : AnyElement());
    }
};

// Member order matters: the open_window callback fills view while w is being initialised, and log
// is then read through view. With view declared below w, the callback would assign to a member not
// yet constructed.
struct BoardFixture : ::testing::Test {
    TestApp t;
    std::optional<Entity<Board>> view;
    TestWindow w = t.open_window({400, 300}, [this](Window&, App& app) {
        view = app.new_entity<Board>(Board{});
        return AnyView(*view);
    });
    Log log = view->read().log;

    // A pointer to member lets one helper flip either flag. notify asks for a new render and
    // run_until_parked lets it finish; without them the next event could meet handlers and
    // elements built from the old value.
    void set(bool Board::*field, bool value) {
        view->update([&](Board& b, Context<Board>& cx) {
            b.*field = value;
            cx.notify();
        });
        t.run_until_parked();
    }
};

// Five presses give five "menu outside" entries, as a and b both lie outside the menu. A left
// press on a runs the outside handler, the panel's capture, a itself and the panel's bubble; the
// click follows on release.
TEST_F(BoardFixture, ClicksNeedDownAndUpOnTheSameElement) {
    w.click("a");
    w.click("a", 2);
    w.mouse_down(w.bounds("a")->center());
    w.mouse_up(w.bounds("b")->center());  // dragged off: neither clicks
    // The panel's handlers are registered for the left button, so a right press on b logs just
    // "menu outside", and its release makes no "b click".
    w.mouse_down(w.bounds("b")->center(), MouseButton::Right);
    w.mouse_up(w.bounds("b")->center(), MouseButton::Right);
    w.click("b");
    EXPECT_EQ(*log, (std::vector<std::string>{"menu outside", "panel capture", "a down", "panel bubble", "a click 1",
                                              "menu outside", "panel capture", "a down", "panel bubble", "a click 2",
                                              "menu outside", "panel capture", "a down", "panel bubble",
                                              "menu outside", "menu outside", "panel capture", "panel bubble",
                                              "b click"}));
    ASSERT_TRUE(w.window().last_press());
    EXPECT_EQ(w.window().last_press()->position, w.bounds("b")->center());
}

TEST_F(BoardFixture, CaptureRunsFirstAndStopPropagationEndsTheBubble) {
    set(&Board::inner_stops, true);
    // The panel's capture handler has already run when a stops the event, so what disappears is
    // "panel bubble". Stopping the press does not cancel the click that the release completes.
    w.click("a");
    EXPECT_EQ(*log, (std::vector<std::string>{"menu outside", "panel capture", "a down", "a click 1"}));
    // Emptied in place: the handlers hold this same vector, so pointing log at a new one would
    // miss their later entries.
    log->clear();
    w.click("menu");  // inside the menu: no outside press
    w.click_at({300, 250});
    EXPECT_EQ(*log, (std::vector<std::string>{"menu outside"}));
}

TEST_F(BoardFixture, OccludingOverlayTakesPressesBeneathIt) {
    set(&Board::overlay, true);
    // Neither b nor the panel behind it hears this press, yet the menu still logs it: occlusion
    // does not silence outside handlers.
    w.click("b");  // under the overlay
    w.click("a");  // left of it
    EXPECT_EQ(*log, (std::vector<std::string>{"menu outside", "menu outside", "panel capture", "a down",
                                              "panel bubble", "a click 1"}));
}

// Releases: a panel hears the right button's release over it before the child that stops it, and every release
// elsewhere, the window's outside included.
TEST(MouseRelease, CaptureOverAnElementAndOutsideIt) {
    TestApp t;
    Log log = std::make_shared<std::vector<std::string>>();
    auto w = t.open_window({400, 300}, [log](Window&, App& app) {
        struct Panel {
            // A local struct cannot use the enclosing lambda's captures, so the log pointer is
            // handed over through a field.
            Log log;
            AnyElement render(Window&, Context<Panel>&) {
                return div().size_full().child(
                    div()
                        .id("panel")
                        .w(px(200))
                        .h(px(100))
                        .capture_mouse_up(MouseButton::Right, [l = log](const MouseUpEvent&, Window&, App&) {
                            l->push_back("panel capture");
                        })
                        .on_mouse_up_out([l = log](const MouseUpEvent& e, Window&, App&) {
                            l->push_back(e.button == MouseButton::Left ? "left outside" : "other outside");
                        })
                        .child(div().id("child").size(px(40)).on_mouse_up(
                            MouseButton::Right, [l = log](const MouseUpEvent&, Window& w, App&) {
                                l->push_back("child");
                                w.stop_propagation();
                            })));
            }
        };
        return AnyView(app.new_entity<Panel>(Panel{log}));
    });
    const Point child = w.bounds("child")->center();
    w.mouse_up(child, MouseButton::Right);
    // Logs nothing: the handlers on the panel and the child want the right button, and the point
    // is inside the panel, so the outside handler stays quiet too.
    w.mouse_up(child, MouseButton::Left);
    w.mouse_up({300, 250}, MouseButton::Middle);
    w.mouse_up({-20, 500}, MouseButton::Left);
    EXPECT_EQ(*log, (std::vector<std::string>{"panel capture", "child", "other outside", "left outside"}));
}

// Three distinct colours show which style is in force. While the button is pressed the pointer is
// also over it, so red there means that active overrides hover.
struct HoverButton {
    Log log = std::make_shared<std::vector<std::string>>();
    AnyElement render(Window&, Context<HoverButton>&) {
        return div().size_full().child(div()
                                           .id("button")
                                           .size(px(50))
                                           .bg(rgb(0x000000))
                                           .hover([](Style& s) { s.background = Fill(rgb(0x0000ff)); })
                                           .active([](Style& s) { s.background = Fill(rgb(0xff0000)); })
                                           .on_hover([log = log](bool in, Window&, App&) {
                                               log->push_back(in ? "enter" : "leave");
                                           }));
    }
};

TEST(InputMouse, HoverAndActiveStylesFollowThePointer) {
    TestApp t;
    Log log;
    auto w = t.open_window({200, 200}, [&](Window&, App& app) {
        auto v = app.new_entity<HoverButton>(HoverButton{});
        log = v.read().log;
        return AnyView(v);
    });
    // Looks the button up again on each call, so a check sees the style after the latest event.
    // std::get throws if the background holds something other than an Hsla.
    auto background = [&] { return std::get<Hsla>(*w.find("button")->background); };
    EXPECT_EQ(background(), rgb(0x000000));
    w.move_mouse({25, 25});
    EXPECT_EQ(background(), rgb(0x0000ff));
    w.mouse_down({25, 25});
    EXPECT_EQ(background(), rgb(0xff0000));
    w.mouse_up({25, 25});
    EXPECT_EQ(background(), rgb(0x0000ff));
    w.move_mouse({25, 30});  // still inside: no new enter
    w.move_mouse({150, 150});
    EXPECT_EQ(background(), rgb(0x000000));
    // Pressed, then released elsewhere: no longer active.
    w.mouse_down({25, 25});
    // The press came with no move before it, yet it counts as entering, and this release counts as
    // leaving. That gives the second "enter", "leave" pair in the log.
    w.mouse_up({150, 150});
    EXPECT_EQ(background(), rgb(0x000000));
    EXPECT_EQ(*log, (std::vector<std::string>{"enter", "leave", "enter", "leave"}));
}

struct FocusableButton {
    Log log = std::make_shared<std::vector<std::string>>();
    // Kept in the view so that successive renders track the same handle and the test can focus the
    // button through it.
    FocusHandle focus = FocusHandle::create();
    AnyElement render(Window&, Context<FocusableButton>&) {
        return div()
            .on_key_down([log = log](const KeyDownEvent& e, Window&, App&) { log->push_back("key " + e.keystroke.text()); })
            .child(div().id("ok").size(px(40)).track_focus(focus).on_click([log = log](const ClickEvent& c, Window&, App&) {
                log->push_back("click " + std::to_string(c.click_count()));
            }));
    }
};

TEST(InputMouse, FocusedClickableElementClicksOnEnterAndSpace) {
    TestApp t;
    std::optional<Entity<FocusableButton>> view;
    auto w = t.open_window({100, 100}, [&](Window&, App& app) {
        view = app.new_entity<FocusableButton>(FocusableButton{});
        return AnyView(*view);
    });
    Log log = view->read().log;
    // The parent still logs "key enter" here although press returns false: hearing a key does not
    // consume it.
    EXPECT_FALSE(w.press("enter"));  // not focused: the key goes on
    view->read().focus.focus(w.window());
    // On the focused button enter and space each become a click with count 1 and do not reach the
    // parent's key handler, so the log has no key entry for them.
    EXPECT_TRUE(w.press("enter"));
    EXPECT_TRUE(w.press("space"));
    EXPECT_FALSE(w.press("ctrl-enter"));
    EXPECT_EQ(*log, (std::vector<std::string>{"key enter", "click 1", "click 1", "key ctrl-enter"}));
}

// Two rows of one group; the icon of each row shows while the row is hovered.
struct GroupRows {
    AnyElement render(Window&, Context<GroupRows>&) {
        // The group name ties an icon to its row. The rows need different names, since hovering
        // the first must leave the second's icon at opacity 0.
        auto row = [](const char* id, const char* group) {
            return div().id(id).h(px(20)).group(group).child(
                div().id(std::string(id) + "-icon").size(px(10)).opacity(0).group_hover(group, [](Style& s) {
                    s.opacity = 1;
                }));
        };
        return div().flex_col().size_full().child(row("r1", "row1")).child(row("r2", "row2"));
    }
};

TEST(InputMouse, GroupHoverStylesChildrenOfTheHoveredGroup) {
    TestApp t;
    auto w = t.open_window({100, 100}, [](Window&, App& app) { return AnyView(app.new_entity<GroupRows>(GroupRows{})); });
    auto shown = [&](const char* id) { return w.find(id)->opacity == 1; };
    EXPECT_FALSE(shown("r1-icon"));
    w.move_mouse({50, 5});  // over row 1, not over its icon
    EXPECT_TRUE(shown("r1-icon"));
    EXPECT_FALSE(shown("r2-icon"));
    // Rows are 20 px tall, so y 25 falls in the second one (20 to 40), and y 80 below is under
    // both.
    w.move_mouse({50, 25});
    EXPECT_FALSE(shown("r1-icon"));
    EXPECT_TRUE(shown("r2-icon"));
    w.move_mouse({50, 80});
    EXPECT_FALSE(shown("r2-icon"));
}

struct Scroller {
    Log log = std::make_shared<std::vector<std::string>>();
    AnyElement render(Window&, Context<Scroller>&) {
        // The inner box shows 50 px of 80, a range of 30; the outer shows 100 px of 50 + 200, a
        // range of 150. flex_none keeps the columns from shrinking the children to fit, which
        // would leave nothing to scroll.
        return div()
            .id("outer")
            .w(px(100))
            .h(px(100))
            .overflow_y_scroll()
            .flex_col()
            .child(div()
                       .id("inner")
                       .flex_none()
                       .h(px(50))
                       .overflow_y_scroll()
                       .flex_col()
                       .child(div().flex_none().h(px(80))))
            .child(div().flex_none().h(px(200)))
            .on_scroll_wheel([log = log](const ScrollWheelEvent& e, Window&, App&) {
                log->push_back("wheel " + std::to_string(static_cast<int>(e.delta.y)));
            });
    }
};

TEST(InputMouse, WheelScrollsTheInnermostContainerThatCanMove) {
    TestApp t;
    auto w = t.open_window({200, 200}, [&](Window&, App& app) { return AnyView(app.new_entity<Scroller>(Scroller{})); });
    Window& win = w.window();
    // Scroll state is looked up by element id, so both containers need one. Offsets grow as the
    // content moves up: a wheel delta of -20 gives an offset of 20.
    auto offset = [&](const char* id) { return win.element_state<ScrollState>(w.find(id)->id.value()).offset.y; };

    w.scroll_wheel({20, 20}, {0, -20});  // inner moves 20 of its 30
    EXPECT_EQ(offset("inner"), 20);
    EXPECT_EQ(offset("outer"), 0);
    w.scroll_wheel({20, 20}, {0, -20});  // inner clamps at 30
    EXPECT_EQ(offset("inner"), 30);
    w.scroll_wheel({20, 20}, {0, -500});  // inner at its end: the outer takes it, clamped
    EXPECT_EQ(offset("outer"), 150);
    // With the outer content moved up by 150, the inner box spans y -150 to -100, so the pointer
    // is over the plain 200 px block and the outer container takes the delta: 150 - 40 = 110.
    w.scroll_wheel({20, 90}, {0, 40});
    EXPECT_EQ(offset("outer"), 110);
    // Bounds include the ancestor's scrolling: inner starts at 0 in the content and the offset of
    // 110 moves it up.
    EXPECT_EQ(w.bounds("inner")->origin.y, -110);
}

}  // namespace
}  // namespace kelmo::gui
