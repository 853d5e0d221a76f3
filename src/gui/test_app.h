#pragma once
// The headless harness: the same App on Qt's offscreen platform with a
// virtual clock. Tests open windows of any size, draw frames, find elements
// by id and read what the last frame laid out and painted.
//
//   gui::TestApp t;
//   auto w = t.open_window({400, 300}, [](gui::Window&, gui::App& app) {
//       return app.new_entity<MyView>([](auto& cx) { return MyView(cx); });
//   });
//   w.draw();
//   EXPECT_EQ(w.bounds("title")->size.height, 24);
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QtCore/QVariant>
#include <QtCore/qnamespace.h>

#include "core/result.h"
#include "gui/app.h"
#include "gui/asset_source.h"
#include "gui/clipboard.h"
#include "gui/virtual_clock.h"
#include "gui/window.h"

class QImage;

namespace kelmo::gui {

class TestApp;

class TestWindow {
public:
    TestWindow(TestApp& app, WindowId id) : app_(&app), id_(id) {}

    WindowId id() const { return id_; }
    // The window; stops the test program when it was closed.
    Window& window() const;
    bool open() const;

    // Draws a frame now, whether or not anything changed.
    void draw();
    // Draws when something asked for a frame; returns whether it did.
    bool draw_if_needed();
    void resize(Size logical);

    // Ids are written as in dumps: "name", "name#3", joined by " > " for a
    // path. A query matches an element whose id path ends with it (the
    // views' own segments are skipped).
    std::optional<FrameNode> find(std::string_view id_path) const;
    std::vector<FrameNode> find_all(std::string_view id_path) const;
    std::optional<Bounds> bounds(std::string_view id_path) const;
    // The text of every text element inside the element, concatenated.
    std::optional<std::string> text(std::string_view id_path) const;
    // The same as drawn: identifiers shortened in their middle read so here.
    std::optional<std::string> shown_text(std::string_view id_path) const;
    // Whether some text element of the frame shows exactly `text`.
    bool has_text(std::string_view text) const;
    // The laid-out tree, one element per line: kind, id, bounds, text.
    std::string dump() const;

    // Pointer input, dispatched like the platform's and followed by
    // run_until_parked. The pointer moves to each event's position (hover
    // and the cursor follow it).
    void move_mouse(Point p, std::optional<MouseButton> held = std::nullopt);
    void mouse_down(Point p, MouseButton button = MouseButton::Left, int click_count = 1);
    void mouse_up(Point p, MouseButton button = MouseButton::Left, int click_count = 1);
    // Down and up at the centre of the element (stops the test program when
    // the id is not in the last frame), or at a point.
    void click(std::string_view id_path, int click_count = 1);
    void click_at(Point p, int click_count = 1);
    // Pixel deltas; positive y scrolls towards the top.
    void scroll_wheel(Point p, Point delta);
    // An in-window drag with the left button: press at `from`, move in
    // `steps` equal moves to `to` with the button held, release there.
    void drag(Point from, Point to, int steps = 2);

    // Keystrokes written as bindings write them, separated by spaces
    // ("ctrl-shift-k", "ctrl-k ctrl-s"): each is pressed and released after
    // pending frames are drawn, then the app parks. Unparsable text stops the
    // test program. Returns whether every press was handled (an action ran
    // or a key listener stopped it).
    bool press(std::string_view keystrokes);
    // Presses one key per character ("Ab c": shift-a, b, space, c), each
    // typing its character.
    void type_text(std::string_view text);

    // Files dragged in from outside the program, as the platform window
    // delivers them; each returns what Window::dispatch_file_drag answered
    // (a target under the pointer takes / took them), then parks.
    bool drag_files_in(const FilePaths& paths, Point p);
    bool drag_files_to(Point p);
    bool drop_files(Point p);
    void drag_files_out();

    // The input method, as the platform's sends it to the focused element's
    // text input (see gui/input_method.h); each returns whether a handler
    // took it, then parks. Preedit `text` with the cursor `cursor` UTF-16
    // units into it:
    bool ime_preedit(std::string_view text, std::size_t cursor);
    // Commits `text` over the composition (or selection); a replacement
    // range is counted in UTF-16 units from the cursor, as Qt does.
    bool ime_commit(std::string_view text, int replace_start = 0, int replace_length = 0);
    // An empty event: the composition is dropped.
    bool ime_cancel();
    // What the platform's input method would read back.
    QVariant ime_query(Qt::InputMethodQuery query) const;

    QImage capture() const;
    Status save_png(const std::string& path) const;

private:
    TestApp* app_;
    WindowId id_;
};

class TestApp {
public:
    explicit TestApp(std::shared_ptr<const AssetSource> assets = nullptr);
    ~TestApp();
    TestApp(const TestApp&) = delete;
    TestApp& operator=(const TestApp&) = delete;

    App& app() { return *app_; }
    VirtualClockExecutor& clock() { return clock_; }
    // The app's clipboard: in memory, never the desktop's.
    MemoryClipboard& clipboard() { return *clipboard_; }

    // root(Window&, App&) -> a view entity (or AnyView).
    TestWindow open_window(Size size, std::function<AnyView(Window&, App&)> root, WindowOptions options = {});

    // Runs ready foreground work and draws windows that asked for a frame,
    // until nothing is left to do. Timers wait for advance().
    void run_until_parked();
    // Moves the virtual clock, running due timers, then parks.
    void advance(std::chrono::milliseconds by);
    // Runs foreground work as it arrives from other threads until done()
    // holds or `limit` of real time passed; returns done().
    bool run_until(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::milliseconds(10000));

private:
    VirtualClockExecutor clock_;
    std::unique_ptr<App> app_;
    std::shared_ptr<MemoryClipboard> clipboard_ = std::make_shared<MemoryClipboard>();
};

// Makes sure a QGuiApplication exists (offscreen unless QT_QPA_PLATFORM says
// otherwise). Tests and benchmarks call it before any text or painting.
void ensure_qt_application();

}  // namespace kelmo::gui
