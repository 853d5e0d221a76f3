/*
 * Drives an App on a virtual clock, injects input into its windows and reads back what was drawn.
 * A TestWindow holds only the app's address and a window id, and looks the window up on each use.
 * Input helpers park the app before dispatching, so events meet the latest layout, and again
 * afterwards, so their effects can be read at once. Parking alternates queued work with drawing
 * until neither has anything left. Element queries search the nodes of the last frame and do not
 * draw by themselves.
 */
#include "gui/test_app.h"

#include <fmt/format.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QInputMethodEvent>
#include <QtCore/QString>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "gui/image_cache.h"
#include "gui/input_event.h"
#include "gui/input_method.h"

namespace kelmo::gui {
namespace {

// Splits "list > row#3" into the name list and the name row with index 3. A # counts as an index
// mark only when digits or minus signs fill the rest of the segment, so "a#b" stays a plain name.
std::vector<ElementId> parse_id_path(std::string_view text) {
    std::vector<ElementId> out;
    while (!text.empty()) {
        std::size_t cut = text.find(" > ");
        std::string_view part = text.substr(0, cut);
        std::size_t hash = part.rfind('#');
        bool indexed = hash != std::string_view::npos && hash + 1 < part.size() &&
                       part.find_first_not_of("-0123456789", hash + 1) == std::string_view::npos;
        if (indexed)
            out.emplace_back(std::string(part.substr(0, hash)), std::stoll(std::string(part.substr(hash + 1))));
        else
            out.emplace_back(std::string(part));
        if (cut == std::string_view::npos) break;
        text.remove_prefix(cut + 3);
    }
    return out;
}

// The id path without the segments views add.
std::vector<ElementId> visible_path(const GlobalElementId& id) {
    std::vector<ElementId> out;
    for (const auto& e : id.path)
        if (e.name != kViewIdName) out.push_back(e);
    return out;
}

// The query has to be a suffix of the visible path: for panel > row#3 > label, "row#3 > label"
// matches and "panel > label" does not.
bool matches(const FrameNode& node, const std::vector<ElementId>& query) {
    if (!node.id || query.empty()) return false;
    auto path = visible_path(*node.id);
    if (path.empty() || !(path.back() == query.back())) return false;
    // std::equal takes its length from the query, so a longer query would run past the beginning
    // of the path.
    if (query.size() > path.size()) return false;
    return std::equal(query.rbegin(), query.rend(), path.rbegin());
}

}  // namespace

void ensure_qt_application() {
    if (QGuiApplication::instance()) return;
    // Has to happen before the application is constructed, since Qt picks its platform plugin
    // there. A value already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps using argc and argv for its whole life, so they need static storage.
    static int argc = 1;
    static char name[] = "kelmo-tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: tearing Qt down during static destruction crashes.
    static QGuiApplication* app = std::make_unique<QGuiApplication>(argc, argv).release();
    (void)app;
}

// --- TestWindow -------------------------------------------------------------

Window& TestWindow::window() const {
    Window* w = app_->app().window(id_);
    if (!w) {
        std::fprintf(stderr, "kelmo: test window %llu is closed\n", static_cast<unsigned long long>(id_));
        std::abort();
    }
    return *w;
}

bool TestWindow::open() const { return app_->app().window(id_) != nullptr; }

void TestWindow::draw() {
    app_->app().update([&](App&) { window().draw(); });
    app_->run_until_parked();
}

bool TestWindow::draw_if_needed() {
    bool drew = false;
    app_->app().update([&](App&) { drew = window().draw_if_needed(); });
    return drew;
}

void TestWindow::resize(Size logical) { window().resize(logical); }

std::optional<FrameNode> TestWindow::find(std::string_view id_path) const {
    auto query = parse_id_path(id_path);
    // With duplicate ids the first node in frame order wins; find_all returns the others as well.
    for (const auto& node : window().frame_nodes())
        if (matches(node, query)) return node;
    return std::nullopt;
}

std::vector<FrameNode> TestWindow::find_all(std::string_view id_path) const {
    auto query = parse_id_path(id_path);
    std::vector<FrameNode> out;
    for (const auto& node : window().frame_nodes())
        if (matches(node, query)) out.push_back(node);
    return out;
}

std::optional<Bounds> TestWindow::bounds(std::string_view id_path) const {
    auto node = find(id_path);
    if (!node) return std::nullopt;
    return node->bounds;
}

namespace {

// Joins part() of the first match and its descendants. This relies on nodes being listed parent
// first: a subtree ends at the next node that is no deeper than its root. With depths 1, 2, 3, 2,
// 1, a match on the first node joins four nodes. A match without text gives an empty string, while
// nullopt means that nothing matched.
template <class Part>
std::optional<std::string> joined_below(const std::vector<FrameNode>& nodes, const std::vector<ElementId>& query,
                                        Part part) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (!matches(nodes[i], query)) continue;
        std::string out = part(nodes[i]);
        for (std::size_t j = i + 1; j < nodes.size() && nodes[j].depth > nodes[i].depth; ++j) out += part(nodes[j]);
        return out;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> TestWindow::text(std::string_view id_path) const {
    return joined_below(window().frame_nodes(), parse_id_path(id_path), [](const FrameNode& n) { return n.text; });
}

std::optional<std::string> TestWindow::shown_text(std::string_view id_path) const {
    // Nodes that recorded no shown text fall back to their full text.
    return joined_below(window().frame_nodes(), parse_id_path(id_path), [](const FrameNode& n) { return n.shown.empty() ? n.text : n.shown; });
}

bool TestWindow::has_text(std::string_view text) const {
    for (const auto& node : window().frame_nodes())
        if (node.kind == "text" && node.text == text) return true;
    return false;
}

std::string TestWindow::dump() const {
    std::string out;
    for (const auto& node : window().frame_nodes()) {
        // Views get no line, but depths are not adjusted, so their children stay indented as if
        // the view had one.
        if (node.kind == "view") continue;
        out += std::string(static_cast<std::size_t>(node.depth) * 2, ' ');
        out += node.kind;
        if (node.id) {
            auto path = visible_path(*node.id);
            if (!path.empty()) out += " #" + path.back().to_string();
        }
        out += fmt::format(" [{:g},{:g} {:g}x{:g}]", node.bounds.origin.x, node.bounds.origin.y,
                           node.bounds.size.width, node.bounds.size.height);
        if (!node.text.empty()) out += " \"" + node.text + "\"";
        if (!node.shown.empty() && node.shown != node.text) out += " shown \"" + node.shown + "\"";
        if (node.truncated) out += " (truncated)";
        if (node.source) out += " <" + *node.source + ">";
        if (node.opacity < 1) out += fmt::format(" opacity={:g}", node.opacity);
        out += "\n";
    }
    return out;
}

void TestWindow::move_mouse(Point p, std::optional<MouseButton> held) {
    // Pending work and frames go first, so that the event is dispatched against the current layout
    // and not an outdated one.
    app_->run_until_parked();
    (void)window().dispatch_mouse(MouseMoveEvent{p, held, {}});
    app_->run_until_parked();
}

void TestWindow::mouse_down(Point p, MouseButton button, int click_count) {
    app_->run_until_parked();
    (void)window().dispatch_mouse(MouseDownEvent{button, p, {}, click_count});
    app_->run_until_parked();
}

void TestWindow::mouse_up(Point p, MouseButton button, int click_count) {
    app_->run_until_parked();
    // The press before this may have closed the window, as a click on a close button does.
    // window() would abort then, so the release is dropped.
    if (!open()) return;
    (void)window().dispatch_mouse(MouseUpEvent{button, p, {}, click_count});
    app_->run_until_parked();
}

void TestWindow::click(std::string_view id_path, int click_count) {
    // Parking has to precede the lookup: a pending frame could still move the element, and the
    // click would land on its old centre.
    app_->run_until_parked();
    auto b = bounds(id_path);
    if (!b) {
        std::fprintf(stderr, "kelmo: no element \"%.*s\" to click\n%s\n", static_cast<int>(id_path.size()),
                     id_path.data(), dump().c_str());
        std::abort();
    }
    click_at(b->center(), click_count);
}

void TestWindow::click_at(Point p, int click_count) {
    mouse_down(p, MouseButton::Left, click_count);
    mouse_up(p, MouseButton::Left, click_count);
}

void TestWindow::drag(Point from, Point to, int steps) {
    mouse_down(from);
    // Zero or negative counts still give one move. With two steps from x 0 to x 10 the moves go to
    // 5 and 10, and the release follows at 10.
    steps = std::max(1, steps);
    for (int i = 1; i <= steps; ++i) {
        float f = static_cast<float>(i) / static_cast<float>(steps);
        move_mouse({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f}, MouseButton::Left);
    }
    mouse_up(to);
}

void TestWindow::scroll_wheel(Point p, Point delta) {
    app_->run_until_parked();
    (void)window().dispatch_mouse(ScrollWheelEvent{p, delta, true, {}});
    app_->run_until_parked();
}

namespace {

// Parks between press and release, so work queued by the press runs before the release is sent.
// The result is that of the press alone.
bool press_key(TestApp& app, Window& window, const Keystroke& k, std::string text) {
    app.run_until_parked();
    bool handled = window.dispatch_key_down(KeyDownEvent{k, std::move(text), false});
    app.run_until_parked();
    if (app.app().window(window.id())) (void)window.dispatch_key_up(KeyUpEvent{k});
    app.run_until_parked();
    return handled;
}

}  // namespace

bool TestWindow::press(std::string_view keystrokes) {
    bool all = true;
    std::size_t i = 0;
    while (i < keystrokes.size()) {
        while (i < keystrokes.size() && keystrokes[i] == ' ') ++i;
        std::size_t start = i;
        while (i < keystrokes.size() && keystrokes[i] != ' ') ++i;
        // Only trailing spaces were left, so there is no keystroke to parse.
        if (i == start) break;
        std::string_view text = keystrokes.substr(start, i - start);
        auto k = Keystroke::parse(text);
        if (!k) {
            std::fprintf(stderr, "kelmo: cannot press \"%.*s\"\n", static_cast<int>(text.size()), text.data());
            std::abort();
        }
        // press_key stands on the left of && so that it runs even after an unhandled stroke; the
        // other way round the remaining strokes would be skipped. The window is looked up again
        // for each stroke.
        all = press_key(*app_, window(), *k, typed_text(*k)) && all;
    }
    return all;
}

void TestWindow::type_text(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length of the UTF-8 sequence: 0xC3 has the top bits 110 and
        // starts two bytes, 0xE2 has 1110 and starts three.
        std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
        std::string ch(text.substr(i, len));
        i += len;
        Keystroke k;
        if (ch == " ") {
            k.key = "space";
        } else {
            // Shift is inferred from case: "A" differs from its lower case and becomes key "a"
            // with shift, while "c" is unchanged and goes without.
            QString lower = QString::fromStdString(ch).toLower();
            k.modifiers.shift = lower != QString::fromStdString(ch);
            k.key = lower.toStdString();
        }
        press_key(*app_, window(), k, ch);
    }
}

namespace {

bool file_drag(TestApp& app, Window& window, FileDragEvent event) {
    app.run_until_parked();
    bool took = window.dispatch_file_drag(event);
    app.run_until_parked();
    return took;
}

}  // namespace

// Only Enter carries the paths; Move and Drop send an empty list, so a drag has to start here.
bool TestWindow::drag_files_in(const FilePaths& paths, Point p) {
    return file_drag(*app_, window(), {FileDragEvent::Kind::Enter, p, paths});
}

bool TestWindow::drag_files_to(Point p) { return file_drag(*app_, window(), {FileDragEvent::Kind::Move, p, {}}); }

bool TestWindow::drop_files(Point p) { return file_drag(*app_, window(), {FileDragEvent::Kind::Drop, p, {}}); }

void TestWindow::drag_files_out() { (void)file_drag(*app_, window(), {FileDragEvent::Kind::Leave, {}, {}}); }

bool TestWindow::ime_preedit(std::string_view text, std::size_t cursor) {
    app_->run_until_parked();
    // The length of 1 makes the cursor visible; Qt reads a Cursor attribute of length 0 as a
    // hidden one.
    QList<QInputMethodEvent::Attribute> attrs{
        {QInputMethodEvent::Cursor, static_cast<int>(cursor), 1, QVariant()}};
    QInputMethodEvent e(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), attrs);
    bool took = apply_input_method_event(window(), e);
    app_->run_until_parked();
    return took;
}

bool TestWindow::ime_commit(std::string_view text, int replace_start, int replace_length) {
    app_->run_until_parked();
    // The preedit string of a default event is empty, so the commit also leaves no composition
    // text behind.
    QInputMethodEvent e;
    e.setCommitString(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), replace_start,
                      replace_length);
    bool took = apply_input_method_event(window(), e);
    app_->run_until_parked();
    return took;
}

bool TestWindow::ime_cancel() {
    app_->run_until_parked();
    QInputMethodEvent e;
    bool took = apply_input_method_event(window(), e);
    app_->run_until_parked();
    return took;
}

QVariant TestWindow::ime_query(Qt::InputMethodQuery query) const {
    app_->run_until_parked();
    return answer_input_method_query(window(), query);
}

QImage TestWindow::capture() const {
    // Without this wait the picture would depend on how far the image cache had got with its
    // pending work.
    app_->app().image_cache().wait_idle();
    return window().capture();
}

Status TestWindow::save_png(const std::string& path) const {
    QImage image = capture();
    // QImage::save also returns false for a null image, so an empty capture ends in this error
    // too.
    if (!image.save(QString::fromStdString(path), "PNG")) return Error("couldn't save " + path);
    return {};
}

// --- TestApp ----------------------------------------------------------------

TestApp::TestApp(std::shared_ptr<const AssetSource> assets) {
    ensure_qt_application();
    AppOptions options;
    // The options carry the address of clock_, and the clock closure carries `this`. Both stay
    // valid because clock_ is declared before app_ and the class cannot be copied or moved.
    options.foreground = &clock_;
    options.headless = true;
    options.assets = std::move(assets);
    options.clock = [this] { return std::chrono::nanoseconds(clock_.now()); };
    app_ = std::make_unique<App>(std::move(options));
    set_clipboard(*app_, clipboard_);
}

TestApp::~TestApp() {
    // Work that is already ready runs while the app still exists. The explicit reset then destroys
    // the app ahead of the other members.
    clock_.run_until_parked();
    app_.reset();
    // Closures still queued refer to the app; they are dropped unrun.
}

TestWindow TestApp::open_window(Size size, std::function<AnyView(Window&, App&)> root, WindowOptions options) {
    // The size argument overrides any size set in the options.
    options.size = size;
    auto id = app_->open_window(std::move(options), std::move(root));
    if (!id) {
        std::fprintf(stderr, "kelmo: test window failed to open: %s\n", id.error().chain().c_str());
        std::abort();
    }
    Window* w = app_->window(*id);
    // Turned on before the first draw, so that the opening frame is already drawn in this mode.
    w->set_inspecting(true);
    TestWindow tw(*this, *id);
    tw.draw();
    return tw;
}

void TestApp::run_until_parked() {
    // The cap ends the loop when a window asks for another frame on every draw; the function then
    // returns although work is left.
    for (int round = 0; round < 1000; ++round) {
        clock_.run_until_parked();
        bool drew = false;
        app_->update([&](App& app) {
            // Windows are looked up by id because one may be gone before its turn. draw_if_needed
            // comes before `|| drew` so that a window is not skipped once another has drawn.
            for (WindowId id : app.windows())
                if (Window* w = app.window(id)) drew = w->draw_if_needed() || drew;
        });
        // Drawing can queue work and work can ask for a frame, so the app is parked only after a
        // round that drew nothing and left nothing ready.
        if (!drew && !clock_.has_ready()) return;
    }
}

void TestApp::advance(std::chrono::milliseconds by) {
    // One timer at a time, drawing in between, so that a frame a timer asks
    // for happens at that timer's time (and may schedule the next one).
    auto target = clock_.now() + by;
    // Work that is already pending runs at the old time, before any timer fires.
    run_until_parked();
    while (clock_.fire_next(target)) run_until_parked();
    // The last timer may lie before the target: with timers at 10 and 30 ms and an advance of 50,
    // the clock still has to go from 30 to 50.
    clock_.set_now(target);
    // The refresh waits until the clock has reached the target, so the animation frame that
    // follows is drawn at that time.
    for (WindowId id : app_->windows())
        if (Window* w = app_->window(id); w && w->take_animation_pending()) w->refresh();
    run_until_parked();
}

bool TestApp::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    // The limit is measured in real time, because work from other threads does not follow the
    // virtual clock.
    auto deadline = std::chrono::steady_clock::now() + limit;
    run_until_parked();
    while (!done()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return done();
        // Waits in slices of at most 50 ms, so done() is asked again even when no foreground work
        // arrives.
        clock_.wait_for_ready(std::min(left, std::chrono::milliseconds(50)));
        run_until_parked();
    }
    return true;
}

}  // namespace kelmo::gui
