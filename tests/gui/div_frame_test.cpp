// Frames through the harness: divs lay out as their styles say, text is found
// by id, element state lives as long as its id is rendered, and windows
// redraw only when something asked.
#include <gtest/gtest.h>

#include <QtGui/QImage>
#include <string>
#include <vector>

#include "gui/gui.h"
#include "gui/test_app.h"

namespace kelmo::gui {
namespace {

// A view whose render is a closure the test sets.
struct Probe {
    // Runs on each render of the view. The tests' closures mostly capture locals by reference, so
    // changing such a local shows up in the next frame but does not ask for one; a draw() or a
    // notify has to follow.
    std::function<AnyElement(Window&, Context<Probe>&)> build;
    // Goes up before build runs, so comparing it before and after a step tells whether that step
    // made the view render.
    int renders = 0;
    AnyElement render(Window& w, Context<Probe>& cx) {
        ++renders;
        return build(w, cx);
    }
};

// Element state for the tests. It starts at 0 whenever it is made anew, so a count that begins
// again at 1 shows that the old state was dropped.
struct Visits {
    int count = 0;
};

// Wraps the closure in an entity. The caller keeps the handle, both to show it in a window and to
// update or read the Probe later.
Entity<Probe> probe(App& app, std::function<AnyElement(Window&, Context<Probe>&)> build) {
    return app.new_entity<Probe>(Probe{std::move(build)});
}

TEST(DivFrameTest, LaysOutNestedDivsWithPaddingGapsAndRem) {
    TestApp t;
    auto view = probe(t.app(), [](Window&, Context<Probe>&) -> AnyElement {
        return div()
            .id("root")
            .size_full()
            .flex_col()
            .p(px(10))
            .gap(px(4))
            .child(div().id("bar").h(rem(2)).w_full().bg(rgb(0x336699)))
            .child(div()
                       .id("body")
                       .flex_1()
                       .flex_row()
                       .child(div().id("side").w(px(100)))
                       .child(div().id("main").flex_1().p_l(rem(0.5f))));
    });
    auto w = t.open_window({400, 300}, [&](Window&, App&) { return AnyView(view); });
    // Worked out from the 400 x 300 window: padding of 10 leaves 380 x 280. The bar takes 2 rem =
    // 32, so the body starts at 10 + 32 + 4 = 46 and gets 280 - 32 - 4 = 244. Beside the 100 px
    // side, main starts at 110 and is 280 wide.
    struct Case {
        const char* id;
        Bounds expected;
    };
    // rem = 16 px by default.
    for (const Case& c : {Case{"root", {{0, 0}, {400, 300}}}, Case{"bar", {{10, 10}, {380, 32}}},
                          Case{"body", {{10, 46}, {380, 244}}}, Case{"side", {{10, 46}, {100, 244}}},
                          Case{"main", {{110, 46}, {280, 244}}}}) {
        auto b = w.bounds(c.id);
        ASSERT_TRUE(b) << c.id << "\n" << w.dump();
        EXPECT_EQ(*b, c.expected) << c.id << "\n" << w.dump();
    }
    // An id path must follow the nesting: main sits in body, so a path through bar finds nothing.
    EXPECT_EQ(w.bounds("root > body > main"), w.bounds("main"));
    EXPECT_FALSE(w.bounds("bar > main"));

    // A zoomed rem applies in the frame that sets it.
    view.update([](Probe& p, Context<Probe>& cx) {
        // The old closure is moved out first and then captured by the new one, which calls it
        // after setting the rem. Capturing p itself would make the new closure call itself without
        // end.
        auto inner = std::move(p.build);
        p.build = [inner](Window& win, Context<Probe>& c) {
            win.set_rem_size(20);
            return inner(win, c);
        };
        cx.notify();
    });
    t.run_until_parked();
    // 2 rem at 20 px is 40, up from 32, though the rem was only set during this same render.
    EXPECT_EQ(w.bounds("bar")->size.height, 40) << w.dump();
}

TEST(DivFrameTest, TextIsFoundByIdAndInheritsTheTextStyle) {
    TestApp t;
    auto view = probe(t.app(), [](Window&, Context<Probe>&) -> AnyElement {
        return div()
            .id("root")
            .size_full()
            .flex_col()
            .items_start()
            .text_color(rgb(0xff0000))
            .text_size(px(20))
            .child(div().id("title").child("Pods").child(text(" (3)")))
            .child(div().id("muted").text_color(rgb(0x00ff00)).opacity(0.5f).child(
                div().id("inner").opacity(0.5f).child("quiet")));
    });
    auto w = t.open_window({300, 200}, [&](Window&, App&) { return AnyView(view); });
    // The string child and the text() child come back joined, in child order, as one text.
    EXPECT_EQ(w.text("title"), "Pods (3)") << w.dump();
    EXPECT_TRUE(w.has_text("quiet"));
    auto title = w.find("title");
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text_color, rgb(0xff0000));
    // Text of 20 px at the default line height of 1.3.
    EXPECT_NEAR(title->bounds.size.height, 26, 0.5) << w.dump();
    // The inner div sets no colour of its own, so it takes the green of "muted", which overrides
    // the root's red. Opacity multiplies down the tree instead of being replaced: 0.5 * 0.5 =
    // 0.25.
    auto inner = w.find("inner");
    ASSERT_TRUE(inner);
    EXPECT_EQ(inner->text_color, rgb(0x00ff00));
    EXPECT_FLOAT_EQ(inner->opacity, 0.25f);
    EXPECT_NE(w.dump().find("  text [0,0 "), std::string::npos) << w.dump();
}

// The state here is made by the test from outside a frame. The row itself never asks for it, so
// the next frame counts it as untouched.
TEST(DivFrameTest, ElementStateNotTouchedInAFrameIsDropped) {
    TestApp t;
    auto view = probe(t.app(), [&](Window&, Context<Probe>&) -> AnyElement {
        return div().id("root").child(div().id(ElementId("row", 1)));
    });
    auto w = t.open_window({100, 100}, [&](Window&, App&) { return AnyView(view); });
    Window& win = w.window();
    GlobalElementId row = *w.find("row#1")->id;
    // "root > row#1" is 12 characters long; comparing only the tail leaves open what the full id
    // has before the root.
    EXPECT_EQ(row.to_string().substr(row.to_string().size() - 12), "root > row#1");
    // Asking for the state creates it when there is none and gives a reference to the stored
    // value, so the next call sees the 3.
    win.element_state<Visits>(row).count = 3;
    EXPECT_EQ(win.element_state<Visits>(row).count, 3);
    // Nothing asks for it during the next frame.
    w.draw();
    // This must be has_element_state: element_state would make a fresh Visits and hide that the
    // old one was gone.
    EXPECT_FALSE(win.has_element_state<Visits>(row));
}

// A custom element that counts its frames in element state.
class Ticker final : public Element {
public:
    // The vector is borrowed, not owned. Each render builds a new Ticker, so the counts have to be
    // gathered outside the element.
    explicit Ticker(std::vector<int>* out) : out_(out) {}
    // A fixed 10 x 10 leaf: the empty list says that it has no child layouts.
    LayoutId request_layout(Window& w, App&) override {
        Style s;
        s.size = {px(10), px(10)};
        return w.layout_engine().request_layout(s, {});
    }
    // Reading the state here, once a frame, is also what keeps it alive into the next one. The
    // count lives under the element's id and so outlasts the Ticker object, which does not survive
    // its frame.
    void prepaint(Bounds, Window& w, App&) override { out_->push_back(++w.element_state<Visits>().count); }
    void paint(Bounds, Window&, App&) override {}
    // Returns a reference, so the id has to be a member and not a value made on the spot.
    const std::optional<ElementId>& element_id() const override { return id_; }

private:
    std::vector<int>* out_;
    std::optional<ElementId> id_ = ElementId("ticker");
};

// Opening the window draws the first frame (1) and two draws give 2 and 3. The frame without the
// ticker records nothing and drops its state, so the last two draws count 1 and 2 again.
TEST(DivFrameTest, CustomElementStateResetsWhenItsIdReturns) {
    TestApp t;
    bool show = true;
    std::vector<int> counts;
    auto view = probe(t.app(), [&](Window&, Context<Probe>&) -> AnyElement {
        auto root = div().id("root");
        if (show) root.child(Ticker(&counts));
        return root;
    });
    auto w = t.open_window({100, 100}, [&](Window&, App&) { return AnyView(view); });
    w.draw();
    w.draw();
    show = false;
    w.draw();
    show = true;
    w.draw();
    w.draw();
    EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 1, 2}));
}

struct Model {
    int value = 0;
};

TEST(DivFrameTest, RedrawsOnlyWhenSomethingItShowsNotified) {
    TestApp t;
    App& app = t.app();
    auto model = app.new_entity<Model>(Model{});
    auto unrelated = app.new_entity<Model>(Model{});
    // Reading the model inside render is what ties the view to it; nothing subscribes by hand. The
    // unrelated model is never read here, so its notify must leave the render count alone.
    auto view = probe(app, [&](Window&, Context<Probe>&) -> AnyElement {
        return div().id("root").child(std::to_string(model.read().value));
    });
    auto w = t.open_window({100, 100}, [&](Window&, App&) { return AnyView(view); });
    int renders = view.read().renders;
    t.run_until_parked();
    EXPECT_EQ(view.read().renders, renders);

    unrelated.update([](Model& m, Context<Model>& cx) {
        ++m.value;
        cx.notify();
    });
    t.run_until_parked();
    EXPECT_EQ(view.read().renders, renders);

    model.update([](Model& m, Context<Model>& cx) {
        m.value = 5;
        cx.notify();
    });
    t.run_until_parked();
    EXPECT_EQ(view.read().renders, renders + 1);
    EXPECT_EQ(w.text("root"), "5");

    // A refresh redraws without any entity having notified.
    w.window().refresh();
    t.run_until_parked();
    EXPECT_EQ(view.read().renders, renders + 2);
}

struct Child {
    std::string label;
    int renders = 0;
    AnyElement render(Window&, Context<Child>&) {
        ++renders;
        return div().id("label").child(label);
    }
};

TEST(DivFrameTest, EmbeddedViewsRenderInsideTheirParent) {
    TestApp t;
    App& app = t.app();
    auto left = app.new_entity<Child>(Child{"left"});
    auto right = app.new_entity<Child>(Child{"right"});
    bool show_right = true;
    auto view = probe(app, [&](Window&, Context<Probe>&) -> AnyElement {
        // Both children render a div with the id "label"; the wrappers "a" and "b" give each its
        // own path. A bare "label" matches both, hence the 2 from find_all.
        auto row = div().id("row").flex_row().child(div().id("a").w(px(50)).child(left));
        if (show_right) row.child(div().id("b").child(right));
        return row;
    });
    auto w = t.open_window({200, 100}, [&](Window&, App&) { return AnyView(view); });
    EXPECT_EQ(w.text("a > label"), "left") << w.dump();
    EXPECT_EQ(w.text("b > label"), "right");
    EXPECT_EQ(w.find_all("label").size(), 2u);

    // A child view's notify redraws the window; a view left out is not rendered.
    show_right = false;
    int right_renders = right.read().renders;
    // Setting show_right asked for no frame. It is the notify from left that redraws the window,
    // and the parent's build then sees the flag and leaves right out.
    left.update([](Child& c, Context<Child>& cx) {
        c.label = "LEFT";
        cx.notify();
    });
    t.run_until_parked();
    EXPECT_EQ(w.text("a > label"), "LEFT");
    EXPECT_FALSE(w.find("b"));
    EXPECT_EQ(right.read().renders, right_renders);
}

TEST(DivFrameTest, CachedViewReusesItsTreeUntilSomethingItReadNotifies) {
    TestApp t;
    App& app = t.app();
    auto model = app.new_entity<Model>(Model{1});
    // Holds a handle to the model and reads it in render, so the cached view depends on an entity
    // that is neither itself nor its parent.
    struct Reader {
        Entity<Model> model;
        int renders = 0;
        AnyElement render(Window&, Context<Reader>&) {
            ++renders;
            return div().id("value").child(std::to_string(model.read().value));
        }
    };
    auto reader = app.new_entity<Reader>(Reader{model});
    int parent_renders = 0;
    auto view = probe(app, [&](Window&, Context<Probe>&) -> AnyElement {
        ++parent_renders;
        // The parent's own count is kept apart from the reader's, so that a frame in which the
        // parent renders and the cached child does not can be told from no frame at all.
        return div().id("root").child(AnyView(reader).cached());
    });
    auto w = t.open_window({100, 40}, [&](Window&, App&) { return AnyView(view); });
    auto renders = [&] { return reader.read().renders; };
    EXPECT_EQ(renders(), 1);
    EXPECT_EQ(w.text("value"), "1");

    // The parent re-renders; the cached child keeps its tree (and its text).
    view.update([](Probe&, Context<Probe>& cx) { cx.notify(); });
    t.run_until_parked();
    EXPECT_EQ(parent_renders, 2);
    EXPECT_EQ(renders(), 1);
    EXPECT_EQ(w.text("value"), "1") << w.dump();

    // What it read notifies: it renders again, even though only the model changed.
    model.update([](Model& m, Context<Model>& cx) {
        m.value = 2;
        cx.notify();
    });
    t.run_until_parked();
    EXPECT_EQ(renders(), 2);
    EXPECT_EQ(w.text("value"), "2");

    // Its own notify and a window refresh also rebuild it.
    reader.update([](Reader&, Context<Reader>& cx) { cx.notify(); });
    t.run_until_parked();
    EXPECT_EQ(renders(), 3);
    // A new window size rebuilds the cached view although nothing it read has changed.
    w.resize({120, 40});
    t.run_until_parked();
    EXPECT_EQ(renders(), 4);
    // After the rebuild caching holds again: the parent's notify alone leaves the count at 4.
    view.update([](Probe&, Context<Probe>& cx) { cx.notify(); });
    t.run_until_parked();
    EXPECT_EQ(renders(), 4);
    EXPECT_EQ(w.text("value"), "2");
}

TEST(DivFrameTest, CurrentViewIsTheInnermostViewBeingRendered) {
    TestApp t;
    App& app = t.app();
    std::vector<EntityId> seen;
    struct Inner {
        std::vector<EntityId>* seen;
        AnyElement render(Window& w, Context<Inner>&) {
            seen->push_back(w.current_view());
            return div();
        }
    };
    auto inner = app.new_entity<Inner>(Inner{&seen});
    auto view = probe(app, [&](Window& w, Context<Probe>&) -> AnyElement {
        seen.push_back(w.current_view());
        return div().child(inner);
    });
    t.open_window({50, 50}, [&](Window&, App&) { return AnyView(view); });
    // Opening the window renders each view once, the parent first as its render is what places the
    // inner one. The inner view must see its own id, not that of the window's root view.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], view.id());
    EXPECT_EQ(seen[1], inner.id());
}

TEST(DivFrameTest, TopmostHitboxWinsAndOcclusionStopsTheOnesBeneath) {
    TestApp t;
    bool occlude = false;
    auto view = probe(t.app(), [&](Window&, Context<Probe>&) -> AnyElement {
        auto overlay = div().id("overlay").absolute().top(px(0)).left(px(0)).size(px(50));
        if (occlude) overlay.occlude();
        return div()
            .id("root")
            .size_full()
            .child(div().id("under").size(px(80)).child(div().id("nested").size(px(40))))
            .child(std::move(overlay));
    });
    auto w = t.open_window({100, 100}, [&](Window&, App&) { return AnyView(view); });
    Window& win = w.window();
    // Gives the hitboxes under a point as text, topmost first, which is the reverse of paint
    // order.
    auto hits = [&](Point p) {
        std::vector<std::string> out;
        for (HitboxId id : win.hit_test(p)) out.push_back(std::to_string(id.value));
        return out;
    };
    // Hitboxes in paint order: root 1, under 2, nested 3, overlay 4.
    EXPECT_EQ(hits({10, 10}), (std::vector<std::string>{"4", "3", "2", "1"}));
    // (60, 60) lies outside the 50 px overlay and the 40 px nested div but inside the 80 px one
    // under them.
    EXPECT_EQ(hits({60, 60}), (std::vector<std::string>{"2", "1"}));
    occlude = true;
    // The flag is a plain local, so a draw is needed before the hitboxes change. Numbering starts
    // again with each frame, which is why the overlay is still 4.
    w.draw();
    EXPECT_EQ(hits({10, 10}), (std::vector<std::string>{"4"}));
    EXPECT_EQ(hits({60, 60}), (std::vector<std::string>{"2", "1"}));
    win.set_mouse_position({10, 10});
    // Hover follows the same rule as the hit test: the pointer is within the bounds of "under",
    // but the occluding overlay keeps it from counting as hovered.
    EXPECT_TRUE(win.is_hovered(HitboxId{4}));
    EXPECT_FALSE(win.is_hovered(HitboxId{2}));
}

TEST(DivFrameTest, CursorComesFromTheTopmostHitboxThatNamesOne) {
    TestApp t;
    auto view = probe(t.app(), [&](Window&, Context<Probe>&) -> AnyElement {
        return div()
            .id("root")
            .size_full()
            .child(div().id("handle").w(px(10)).h_full().cursor(CursorStyle::ResizeColumn).child(
                div().id("inner").size(px(5))))
            .child(div().id("link").w(px(30)).h_full().cursor_pointer());
    });
    auto w = t.open_window({100, 20}, [&](Window&, App&) { return AnyView(view); });
    struct Case {
        Point at;
        CursorStyle expected;
    };
    // The handle covers x 0 to 10 and the link x 10 to 40. (2, 2) is over the 5 px inner div, (8,
    // 15) over the handle alone, and (60, 5) only over the root, which names no cursor.
    for (const Case& c : {Case{{2, 2}, CursorStyle::ResizeColumn},   // inner has none: the handle's
                          Case{{8, 15}, CursorStyle::ResizeColumn}, Case{{20, 5}, CursorStyle::PointingHand},
                          Case{{60, 5}, CursorStyle::Default}}) {
        w.move_mouse(c.at);
        EXPECT_EQ(w.window().cursor(), c.expected) << c.at.x << "," << c.at.y;
    }
}

TEST(DivFrameTest, EmptyChildrenTakeNoSpace) {
    TestApp t;
    bool badge = false;
    auto view = probe(t.app(), [&](Window&, Context<Probe>&) -> AnyElement {
        return div()
            .id("row")
            .flex_row()
            .gap(px(5))
            .child(badge ? AnyElement(div().id("badge").w(px(7))) : AnyElement())
            .child(div().id("a").w(px(10)))
            .child(AnyElement());
    });
    auto w = t.open_window({100, 20}, [&](Window&, App&) { return AnyView(view); });
    // An empty child that still counted as a flex item would bring a gap with it and push "a" to
    // 5.
    EXPECT_EQ(w.bounds("a")->origin.x, 0) << w.dump();
    badge = true;
    w.draw();
    // The badge's 7 px and one gap of 5 make 12; the empty child at the end adds nothing.
    EXPECT_EQ(w.bounds("a")->origin.x, 12) << w.dump();
}

TEST(DivFrameTest, KeyContextsFormTheDispatchTreeInPrepaint) {
    TestApp t;
    bool ssh = false;
    auto view = probe(t.app(), [&](Window&, Context<Probe>&) -> AnyElement {
        return div()
            .id("root")
            .key_context(ssh ? "KelmoWorkspace ssh_mode" : "KelmoWorkspace")
            .child(div().id("plain").child(div().id("dock").key_context("Dock")))
            .child(div().id("palette").key_context("CommandPalette"));
    });
    auto w = t.open_window({100, 100}, [&](Window&, App&) { return AnyView(view); });
    const auto& nodes = w.window().dispatch_nodes();
    // Only divs with a key context become nodes: root is 0, dock 1 and palette 2, in tree order.
    // "plain" has none and is passed over, so dock hangs directly below root.
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(w.window().key_context_path(1), (std::vector<std::string>{"KelmoWorkspace", "Dock"}));
    EXPECT_EQ(w.window().key_context_path(2), (std::vector<std::string>{"KelmoWorkspace", "CommandPalette"}));
    // The node's element id still runs through "plain", since ids and key contexts nest
    // separately. Cutting at "root" drops whatever comes before it.
    EXPECT_EQ(nodes[1].id->to_string().substr(nodes[1].id->to_string().rfind("root")), "root > plain > dock");
    ssh = true;
    w.draw();
    EXPECT_EQ(w.window().key_context_path(1), (std::vector<std::string>{"KelmoWorkspace ssh_mode", "Dock"}));
}

TEST(DivFrameTest, ScrollContainerShiftsChildrenAndClampsItsOffset) {
    TestApp t;
    auto view = probe(t.app(), [&](Window&, Context<Probe>&) -> AnyElement {
        auto list = div().id("list").flex_col().h(px(100)).w(px(100)).overflow_y_scroll();
        // Without flex_shrink_0 the ten items could be squeezed into the 100 px list, and there
        // would be nothing to scroll.
        for (int i = 0; i < 10; ++i) list.child(div().id(ElementId("item", i)).h(px(30)).flex_shrink_0());
        return div().id("root").child(std::move(list));
    });
    auto w = t.open_window({200, 200}, [&](Window&, App&) { return AnyView(view); });
    Window& win = w.window();
    GlobalElementId list_id = *w.find("list")->id;
    ASSERT_TRUE(win.has_element_state<ScrollState>(list_id));
    // Ten items of 30 px make 300; less the 100 px the list shows, 200 remain to scroll.
    EXPECT_EQ(win.element_state<ScrollState>(list_id).max_offset, (Point{0, 200}));
    win.element_state<ScrollState>(list_id).offset = {0, 45};
    w.draw();
    // Item 2 lies at 2 * 30 = 60 in the content, and 60 - 45 = 15.
    EXPECT_EQ(w.bounds("item#2")->origin.y, 15) << w.dump();
    win.element_state<ScrollState>(list_id).offset = {0, 1000};
    w.draw();
    // The draw clamps the offset and writes it back to the state, so later readers get 200 and not
    // the 1000 set above. Item 9 then lies at 270 - 200 = 70, its lower edge on the list's.
    EXPECT_EQ(win.element_state<ScrollState>(list_id).offset.y, 200);
    EXPECT_EQ(w.bounds("item#9")->origin.y, 70);
}

TEST(DivFrameTest, CaptureHasPhysicalPixelsAndPaintsBackgrounds) {
    TestApp t;
    auto view = probe(t.app(), [](Window&, Context<Probe>&) -> AnyElement {
        return div()
            .id("root")
            .size_full()
            .bg(rgb(0xffffff))
            .child(div().absolute().left(px(10)).top(px(10)).size(px(20)).bg(rgb(0xff0000)));
    });
    auto w = t.open_window({60, 40}, [&](Window&, App&) { return AnyView(view); });
    // The scale changes the capture's pixels and not the layout, and it needs a new draw to show.
    w.window().set_scale_factor(2);
    w.draw();
    QImage image = w.capture();
    EXPECT_EQ(image.width(), 120);
    EXPECT_EQ(image.height(), 80);
    // Pixels are physical: the square from 10 to 30 covers 20 to 60 at scale 2, so (40, 40) is its
    // centre. (100, 10) is (50, 5) in layout units, outside the square, and shows the root's
    // white.
    EXPECT_EQ(QColor(image.pixel(40, 40)).name().toStdString(), "#ff0000");
    EXPECT_EQ(QColor(image.pixel(100, 10)).name().toStdString(), "#ffffff");
}

}  // namespace
}  // namespace kelmo::gui
