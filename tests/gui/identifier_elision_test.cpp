// Identifiers that do not fit lose their middle, not their end: what a text
// element draws in boxes of given widths, and the tooltip with the full text
// that the pointer brings up on a shortened one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "gui/gui.h"
#include "gui/test_app.h"

namespace kelmo::gui {
namespace {

using std::chrono::milliseconds;

struct Probe {
    std::function<AnyElement(Window&, Context<Probe>&)> build;
    AnyElement render(Window& w, Context<Probe>& cx) { return build(w, cx); }
};

struct Boxed {
    std::string text;
    float width;
    std::size_t keep_from = kNoKeptEnd;
    bool identifier = true;
    std::size_t keep_to = kNoKeptEnd;
};

// Each text in a one-line box of its width, one under another.
Div column_of(const std::vector<Boxed>& boxes) {
    auto root = div().id("root").size_full().flex_col().items_start().text_size(px(13)).font_family("Suisse Intl");
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Boxed& b = boxes[i];
        Text t = text(b.text);
        if (b.identifier) t.elide_middle(b.keep_from, b.keep_to);
        root.child(div().id(ElementId("box", static_cast<std::int64_t>(i))).w(px(b.width)).truncate().child(std::move(t)));
    }
    return root;
}

float drawn_width(TestApp& t, const std::string& s) {
    TextRun run;
    run.len = s.size();
    return t.app().text_system().layout(s, 13, 17, std::span(&run, 1))->size().width;
}

TEST(IdentifierElision, TheMiddleGivesWayAndTheEndStays) {
    struct Case {
        Boxed box;
        std::string shown;
    };
    const std::string image = "registry.kelmo-demo.example/kelmo/api-gateway:v2.14.3";
    const std::string node = "ip-10-78-104-37.us-west-1.compute.internal";
    const std::vector<Case> cases{
        {{"checkout-7d9f-abcde", 200}, "checkout-7d9f-abcde"},         // fits: whole
        {{"checkout-7d9f-abcde", 122}, "checkout-…-abcde"},            // cut beside the separators
        {{"checkout-7d9f-abcde", 100}, "checko…-abcde"},
        {{"ip-10-78-104-37", 80}, "ip-10-…-37"},
        {{"SHA256:Hc4fT1kq8ZpWm3sXa0vLr7yN2bJ9f2Q", 110}, "SHA25…2bJ9f2Q"},
        // Siblings share "checkout-7d9f-": what tells them apart stays whole, however narrow.
        {{"checkout-7d9f-abcde", 64, 13}, "c…-abcde"},
        {{"checkout-7d9f-abcde", 50, 13}, "…abcde"},
        {{image, 190, image.rfind('/')}, "registry.…/api-gateway:v2.14.3"},
        {{image, 140, image.rfind('/')}, "…/api-gateway:v2.14.3"},
        {{image, 100, image.rfind('/')}, "…teway:v2.14.3"},              // the kept end alone is too wide: its end
        // Nodes share their start and their end: the part between stays, the shared end goes first.
        {{node, 160, 8, true, 15}, "ip-10-78-104-37…internal"},
        {{node, 70, 8, true, 15}, "…104-37…"},
        {{"checkout-7d9f-abcde", 100, kNoKeptEnd, false}, "checkout-7d9f…"},  // prose keeps the trailing ellipsis
    };
    std::vector<Boxed> boxes;
    for (const auto& c : cases) boxes.push_back(c.box);
    TestApp t;
    auto view = t.app().new_entity<Probe>(Probe{[&](Window&, Context<Probe>&) { return column_of(boxes); }});
    auto w = t.open_window({400, 400}, [&](Window&, App&) { return AnyView(view); });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const std::string id = "box#" + std::to_string(i);
        EXPECT_EQ(w.text(id), cases[i].box.text) << "the content stays whole";
        const auto& nodes = w.window().frame_nodes();
        const auto node = std::find_if(nodes.begin(), nodes.end(), [&](const FrameNode& n) {
            return n.kind == "text" && n.bounds.top() == w.bounds(id)->top();
        });
        ASSERT_NE(node, nodes.end());
        if (cases[i].box.identifier) {
            EXPECT_EQ(w.shown_text(id), cases[i].shown) << cases[i].box.width << " px\n" << w.dump();
            EXPECT_EQ(node->truncated, cases[i].shown != cases[i].box.text);
            EXPECT_LE(drawn_width(t, *w.shown_text(id)), cases[i].box.width + 0.01f) << "fits its box";
        } else {
            EXPECT_TRUE(node->truncated) << "prose keeps the text system's trailing ellipsis";
            EXPECT_EQ(w.shown_text(id), cases[i].box.text);
        }
    }
}

TEST(IdentifierElision, TheFullTextShowsWhileThePointerRestsOnAShortenedName) {
    TestApp t;
    bool overlay = false;
    auto view = t.app().new_entity<Probe>(Probe{[&](Window&, Context<Probe>&) -> AnyElement {
        auto root = column_of({{"checkout-7d9f-abcde", 80}, {"short", 80}});
        if (overlay) root.child(div().absolute().top(px(0)).left(px(0)).size(px(200)).occlude());
        return root;
    }});
    auto w = t.open_window({400, 300}, [&](Window&, App&) { return AnyView(view); });
    const Point on_name = w.bounds("box#0")->center();

    w.move_mouse(on_name);
    t.advance(milliseconds(300));
    EXPECT_FALSE(w.find("tooltip")) << "not before the pointer has rested";
    t.advance(milliseconds(250));
    const auto tip = w.find("tooltip");
    ASSERT_TRUE(tip) << w.dump();
    EXPECT_EQ(w.text("tooltip"), "checkout-7d9f-abcde");
    EXPECT_GT(tip->bounds.top(), on_name.y) << "under the pointer";

    // Off the name it goes; a whole name brings none.
    w.move_mouse(w.bounds("box#1")->center());
    EXPECT_FALSE(w.find("tooltip"));
    t.advance(milliseconds(600));
    EXPECT_FALSE(w.find("tooltip")) << "\"short\" is drawn whole";

    // A press hides it until the pointer rests on a name again.
    w.move_mouse(on_name);
    t.advance(milliseconds(600));
    ASSERT_TRUE(w.find("tooltip"));
    w.mouse_down(on_name);
    w.mouse_up(on_name);
    t.advance(milliseconds(600));
    EXPECT_FALSE(w.find("tooltip"));

    // Under an occluding overlay the name is out of reach.
    overlay = true;
    view.update([](Probe&, Context<Probe>& cx) { cx.notify(); });
    t.run_until_parked();
    w.move_mouse({on_name.x + 1, on_name.y});
    t.advance(milliseconds(600));
    EXPECT_FALSE(w.find("tooltip")) << w.dump();
}

}  // namespace
}  // namespace kelmo::gui
