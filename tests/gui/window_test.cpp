// Windows of a headless app: several roots, closing and its handlers,
// "window not found", quitting, appearance, rem size and frame requests.
#include <gtest/gtest.h>

#include <QtGui/QImageReader>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "gui/gui.h"
#include "gui/test_app.h"

namespace kelmo::gui {
namespace {

// Smallest root view for tests that need some content: its text can be read back through the
// element id "label".
struct Label {
    std::string text;
    int renders = 0;
    AnyElement render(Window&, Context<Label>&) {
        ++renders;
        return div().id("label").child(text);
    }
};

// Makes a new entity on each call, so windows opened with it share no state.
AnyView label(App& app, std::string text) { return AnyView(app.new_entity<Label>(Label{std::move(text)})); }

TEST(WindowTest, SeveralWindowsEachWithItsRootAndClosing) {
    TestApp t;
    App& app = t.app();
    std::vector<WindowId> closed;
    auto sub = app.on_window_closed([&](App& a, WindowId id) {
        // The emptiness test relies on the closed window having left windows() before the handler
        // runs; otherwise closing the last one would still find an entry.
        closed.push_back(id);
        if (a.windows().empty()) a.quit();
    });
    auto main = t.open_window({300, 200}, [](Window&, App& a) { return label(a, "main"); });
    auto popout = t.open_window({200, 100}, [](Window&, App& a) { return label(a, "popout"); });
    // windows() lists the ids in the order they were opened.
    EXPECT_EQ(app.windows(), (std::vector<WindowId>{main.id(), popout.id()}));
    EXPECT_EQ(main.text("label"), "main");
    EXPECT_EQ(popout.text("label"), "popout");
    EXPECT_EQ(popout.window().viewport_size(), (Size{200, 100}));

    ASSERT_TRUE(app.close_window(main.id()));
    EXPECT_EQ(closed, std::vector<WindowId>{main.id()});
    EXPECT_FALSE(app.quitting());  // a popout keeps the app running

    // An id stays usable as a value after its window is gone: activating, closing again and
    // updating all return an error status instead of reaching a dead window.
    for (const Status& s : {app.activate_window(main.id()), app.close_window(main.id()),
                            app.update_window(main.id(), [](Window&, App&) {})}) {
        ASSERT_FALSE(s);
        EXPECT_EQ(s.error().message(), "window not found");
    }
    // The remaining window still answers, so the failures above belong to the closed id and not to
    // the app as a whole.
    EXPECT_TRUE(app.activate_window(popout.id()));

    ASSERT_TRUE(app.close_window(popout.id()));
    EXPECT_TRUE(app.windows().empty());
    EXPECT_TRUE(app.quitting());
    // Once the app is quitting, opening a window fails and hands back no id.
    auto late = app.open_window(WindowOptions{}, [](Window&, App& a) { return label(a, "late"); });
    EXPECT_FALSE(late);
}

TEST(WindowTest, ClosingFromInsideItsOwnFrameWaitsForTheFrameToEnd) {
    TestApp t;
    App& app = t.app();
    // Stays false while the window opens, so the first frame is an ordinary one. The view holds a
    // pointer to it, which lets the test flip it between frames.
    bool close_now = false;
    struct Closer {
        bool* close_now;
        AnyElement render(Window& w, Context<Closer>&) {
            // Asks for removal while this view is still rendering. Destroying the window on the
            // spot would pull it from under the running frame, which still has to take the element
            // returned below.
            if (*close_now) w.remove();
            return div().id("still-here");
        }
    };
    auto w = t.open_window({100, 100}, [&](Window&, App& a) {
        return AnyView(a.new_entity<Closer>(Closer{&close_now}));
    });
    close_now = true;
    w.draw();
    // Asked through the test handle, because the window is already gone when draw() returns.
    EXPECT_FALSE(w.open());
    EXPECT_TRUE(app.windows().empty());
}

TEST(WindowTest, QuitRunsHooksInOrderOnce) {
    TestApp t;
    App& app = t.app();
    std::vector<std::string> log;
    auto a = app.on_quit([&](App&) { log.push_back("a"); });
    auto b = app.on_quit([&](App&) { log.push_back("b"); });
    app.quit();
    // The repeated call must be harmless: running the hooks again would leave four entries in the
    // log instead of two.
    app.quit();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(app.quitting());
}

TEST(WindowTest, AppearanceChangeRedrawsAndNotifiesObservers) {
    TestApp t;
    auto w = t.open_window({100, 100}, [](Window&, App& a) { return label(a, "x"); });
    Window& win = w.window();
    std::vector<Appearance> seen;
    auto sub = win.observe_appearance([&](Window& changed, App&) { seen.push_back(changed.appearance()); });
    // Read before the change, so the frame drawn on opening is not counted.
    std::uint64_t frames = win.frame_count();
    win.set_appearance(Appearance::Dark);
    win.set_appearance(Appearance::Dark);  // unchanged: no second call
    // The redraw is scheduled rather than done inside set_appearance(), so the queue has to run
    // before the frames are counted.
    t.run_until_parked();
    EXPECT_EQ(seen, std::vector<Appearance>{Appearance::Dark});
    // Exactly one more frame: the second call found the same value and asked for no redraw.
    EXPECT_EQ(win.frame_count(), frames + 1);
}

TEST(WindowTest, RemSizeIsPerWindow) {
    TestApp t;
    struct Zoomed {
        float rem_px;
        AnyElement render(Window& w, Context<Zoomed>&) {
            // Set before the element is built, so that rem(2) resolves against it in this same
            // frame: 2 x 16 = 32 px in one window and 2 x 24 = 48 px in the other.
            w.set_rem_size(rem_px);
            return div().id("box").w(rem(2)).h(px(1));
        }
    };
    auto a = t.open_window({100, 100}, [](Window&, App& app) { return AnyView(app.new_entity<Zoomed>(Zoomed{16})); });
    auto b = t.open_window({100, 100}, [](Window&, App& app) { return AnyView(app.new_entity<Zoomed>(Zoomed{24})); });
    EXPECT_EQ(a.bounds("box")->size.width, 32);
    EXPECT_EQ(b.bounds("box")->size.width, 48);
    // Read after both windows have drawn, so a size shared between them would show up as 24 here.
    EXPECT_EQ(a.window().rem_size(), 16);
    EXPECT_EQ(b.window().rem_size(), 24);
}

// With no native window behind it, the Window itself has to remember the title and the maximized
// state.
TEST(WindowTest, CaptionActionsWithoutAPlatformWindow) {
    TestApp t;
    WindowOptions options;
    options.title = "Kelmo";
    options.titlebar = TitlebarOptions{true, Point{16, 15}};
    options.min_size = Size{960, 640};
    options.app_id = "app.trytarsk.kelmo";
    auto w = t.open_window({1440, 900}, [](Window&, App& a) { return label(a, "x"); }, options);
    Window& win = w.window();
    EXPECT_EQ(win.title(), "Kelmo");
    EXPECT_EQ(win.options().app_id, "app.trytarsk.kelmo");
    EXPECT_FALSE(win.maximized());
    // Toggled twice to cover both directions, as the state starts out false.
    win.toggle_maximized();
    EXPECT_TRUE(win.maximized());
    win.toggle_maximized();
    EXPECT_FALSE(win.maximized());
    win.set_title("web-1 · Pods");
    EXPECT_EQ(win.title(), "web-1 · Pods");
}

// The element tree decides what a point in the caption does: an element marked with a window
// control answers for its own area, and an unmarked child with a hitbox shields the drag area
// beneath it.
TEST(WindowTest, DrawnTitleBarMapsPointsToCaptionActions) {
    TestApp t;
    struct TitleBar {
        AnyElement render(Window&, Context<TitleBar>&) {
            auto button = [](const char* id, WindowControl c) {
                return div().id(id).size(px(20)).window_control(c);
            };
            return div()
                .id("root")
                .size_full()
                .flex_col()
                .child(div()
                           .id("titlebar")
                           .h(px(30))
                           .flex_row()
                           .justify_end()
                           .window_control(WindowControl::Drag)
                           .child(div().id("search").w(px(60)))  // its own hitbox: not drag area
                           .child(button("min", WindowControl::Minimize))
                           .child(button("max", WindowControl::Maximize))
                           .child(button("close", WindowControl::Close)))
                .child(div().id("body").flex_1());
        }
    };
    WindowOptions options;
    options.titlebar = TitlebarOptions{true, std::nullopt};
    auto w = t.open_window({200, 100}, [](Window&, App& a) { return AnyView(a.new_entity<TitleBar>(TitleBar{})); },
                           options);
    Window& win = w.window();
    // A row is a window point and the control expected there. The children are packed to the right
    // of the 200 px bar and take 60 + 3 x 20 = 120 px, so search spans x 80-140, minimize 140-160,
    // maximize 160-180 and close 180-200. The buttons are 20 px high in a 30 px bar, which is why
    // (190, 25) falls below the close button and drags.
    struct Case {
        Point at;
        WindowControl expected;
    };
    for (const Case& c : {Case{{5, 5}, WindowControl::Drag}, Case{{100, 5}, WindowControl::None},
                          Case{{150, 5}, WindowControl::Minimize}, Case{{170, 5}, WindowControl::Maximize},
                          Case{{190, 5}, WindowControl::Close}, Case{{190, 25}, WindowControl::Drag},
                          Case{{50, 60}, WindowControl::None}}) {
        // A mismatch prints the point and the element dump, since the expected values depend on
        // where the layout put things.
        EXPECT_EQ(win.window_control_at(c.at), c.expected) << c.at.x << "," << c.at.y << "\n" << w.dump();
    }
    // Performs the actions directly, without a click, and they take effect before the call
    // returns.
    win.perform_window_control(WindowControl::Maximize);
    EXPECT_TRUE(win.maximized());
    win.perform_window_control(WindowControl::Close);
    EXPECT_FALSE(w.open());
}

TEST(WindowTest, SaveCaptureChoosesTheFormatByExtension) {
    TestApp t;
    auto w = t.open_window({30, 20}, [](Window&, App& a) { return label(a, "x"); });
    // The capture is in device pixels: 30 x 20 at scale 2 gives the 60 x 40 image expected below.
    // The draw after it produces a frame at the new scale.
    w.window().set_scale_factor(2);
    w.draw();
    // The process id keeps test processes running side by side from writing into the same
    // directory.
    auto dir = std::filesystem::temp_directory_path() / ("kelmo-capture-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    struct Case {
        const char* name;
        // The name Qt's reader reports, which can differ from the extension: "jpg" comes back as
        // "jpeg".
        const char* format;
    };
    for (const Case& c : {Case{"frame.png", "png"}, Case{"frame.jpg", "jpeg"}, Case{"frame.bmp", "bmp"}}) {
        std::string path = (dir / c.name).string();
        ASSERT_TRUE(w.window().save_capture(path)) << path;
        QImageReader reader(QString::fromStdString(path));
        EXPECT_EQ(reader.format().toStdString(), c.format) << path;
        EXPECT_EQ(reader.size(), QSize(60, 40)) << path;
    }
    // No image format goes with this extension, so saving must fail, with an error that names the
    // full path.
    std::string bad = (dir / "frame.unknown-format").string();
    Status s = w.window().save_capture(bad);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), "couldn't save the window capture to " + bad);
    std::filesystem::remove_all(dir);
}

// A self-redrawing component (a spinner): each render schedules one redraw
// of the view being rendered, 33 ms later.
struct Spinning {
    bool spin = true;
    int renders = 0;
    AnyElement render(Window& w, Context<Spinning>&) {
        ++renders;
        // Arms one timer per render, so the renders form a chain: a render that skips this line
        // ends it.
        if (spin) w.notify_current_view_after(std::chrono::milliseconds(33));
        return div().id("spinner");
    }
};

TEST(WindowTest, SelfRedrawingViewFollowsTheVirtualClock) {
    TestApp t;
    Entity<Spinning> view;
    auto w = t.open_window({50, 50}, [&](Window&, App& a) {
        // The entity is kept outside the window as well, so the test can read the render count and
        // change the view later.
        view = a.new_entity<Spinning>(Spinning{});
        return AnyView(view);
    });
    EXPECT_EQ(view.read().renders, 1);
    EXPECT_EQ(t.app().now(), std::chrono::nanoseconds(0));
    // Stops one millisecond short of the delay to show that the redraw does not come early; the
    // next millisecond completes the 33.
    t.advance(std::chrono::milliseconds(32));
    EXPECT_EQ(view.read().renders, 1);
    t.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(view.read().renders, 2);
    EXPECT_EQ(w.window().frame_time(), std::chrono::milliseconds(33));
    // Takes the clock from 33 to 132 ms in one call. Redraws fall due at 66, 99 and 132, each
    // armed by the one before, so advance() has to run the timers at their own times. Two renders
    // become five.
    t.advance(std::chrono::milliseconds(33 * 3));
    EXPECT_EQ(view.read().renders, 5);
    // Stops drawing the spinner: at most one more redraw.
    view.update([](Spinning& s, Context<Spinning>& cx) {
        // Clearing the flag does not cancel the timer armed by the last render, and that timer may
        // still cause the one extra redraw allowed below.
        s.spin = false;
        cx.notify();
    });
    t.run_until_parked();
    int after_stop = view.read().renders;
    t.advance(std::chrono::milliseconds(1000));
    EXPECT_LE(view.read().renders, after_stop + 1);
    // Nothing is left waiting after a second of virtual time, so the chain has really ended.
    EXPECT_EQ(t.clock().pending_timers(), 0u);
}

TEST(WindowTest, AnimationFramesWaitForTheClockAndNextFrameCallbacksRunOnce) {
    TestApp t;
    // The view counts this down through a pointer and asks for another frame only while it is
    // above zero. The render on opening already takes one.
    int frames_wanted = 3;
    struct Animated {
        int* wanted;
        AnyElement render(Window& w, Context<Animated>&) {
            if (*wanted > 0) {
                --*wanted;
                w.request_animation_frame();
            }
            return div();
        }
    };
    auto w = t.open_window({50, 50}, [&](Window&, App& a) {
        return AnyView(a.new_entity<Animated>(Animated{&frames_wanted}));
    });
    Window& win = w.window();
    std::uint64_t start = win.frame_count();
    t.run_until_parked();
    // An animation frame waits for the clock, so draining the queue at a standstill draws nothing.
    EXPECT_EQ(win.frame_count(), start);  // no busy loop without time passing
    int next = 0;
    // Unlike an animation request, this callback gets its frame without the clock moving.
    win.on_next_frame([&](Window&, App&) { ++next; });
    t.run_until_parked();
    EXPECT_EQ(next, 1);
    // Three steps of one 16 ms frame each are enough to use up the frames still wanted.
    t.advance(std::chrono::milliseconds(16));
    t.advance(std::chrono::milliseconds(16));
    t.advance(std::chrono::milliseconds(16));
    EXPECT_EQ(frames_wanted, 0);
    std::uint64_t settled = win.frame_count();
    t.advance(std::chrono::milliseconds(16));
    // With none wanted, the last render requested nothing, so further time adds no frames.
    EXPECT_EQ(win.frame_count(), settled);
    // Frames have been drawn since the callback ran, and it was not called again.
    EXPECT_EQ(next, 1);
}

}  // namespace
}  // namespace kelmo::gui
