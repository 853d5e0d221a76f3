#include "ui/selectable_text.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include "core/siphash.h"
#include "render_fn.h"
#include "gui/clipboard.h"

namespace kelmo::ui {
namespace {

using namespace gui;
using testing::open_fn;

const Hsla kSelection = rgba(0x3b82f655);

TEST(SelectableText, MergesTheSelectionIntoHighlights) {
    const SelectableStyle red{.color = rgb(0xff0000)};
    const SelectableStyle bold{.weight = 600};
    auto with_bg = [](SelectableStyle s) {
        s.background = kSelection;
        return s;
    };
    const SelectableStyle bg_only{.background = kSelection};
    const std::vector<SelectableHighlight> hl{{0, 5, red}, {8, 12, bold}};
    const std::string text = "0123456789abcdef";
    const struct {
        std::uint64_t s, e;
        std::vector<SelectableHighlight> want;
    } cases[] = {
        // Split into before, inside and after.
        {3, 10, {{0, 3, red}, {3, 5, with_bg(red)}, {5, 8, bg_only}, {8, 10, with_bg(bold)}, {10, 12, bold}}},
        {6, 6, hl},  // empty: unchanged
        {13, 99, {{0, 5, red}, {8, 12, bold}, {13, 16, bg_only}}},
        {0, 16, {{0, 5, with_bg(red)}, {5, 8, bg_only}, {8, 12, with_bg(bold)}, {12, 16, bg_only}}},
    };
    for (const auto& c : cases) EXPECT_EQ(merge_selection(text, hl, c.s, c.e, kSelection), c.want) << c.s << "," << c.e;
    EXPECT_EQ(merge_selection(text, {}, 2, 4, kSelection), (std::vector<SelectableHighlight>{{2, 4, bg_only}}));
}

struct Texts : ::testing::Test {
    TestApp t;
    FocusHandle workspace = FocusHandle::create();
    std::vector<std::string> log{"first line", "second line", "third line", "fourth line"};
    TestWindow w = open_fn(t, {400, 300}, [this](Window&, App&) {
        auto lines = div().id("log").flex_col().w(px(300));
        for (std::size_t i = 0; i < log.size(); ++i)
            lines.child(div().id(ElementId("line", static_cast<std::int64_t>(i))).h(px(20)).child(
                selectable_group_text("kc-log", 3 + i, log[i], {}, kSelection)));
        return AnyElement(div()
                              .size_full()
                              .flex_col()
                              .track_focus(workspace)
                              .child(div().id("a").child(selectable_text("yaml", "alpha beta gamma", kSelection)))
                              .child(div().id("b").child(selectable_text("describe", "second text", kSelection)))
                              .child(std::move(lines))
                              .child(div().id("blank").h(px(40))));
    });

    void SetUp() override {
        ensure_text_selection(t.app());
        set_selection_focus_target(t.app(), workspace);
        w.draw();
    }
    App& app() { return t.app(); }
    Bounds text_bounds(std::string_view id) { return testing::text_in(w, id)->bounds; }
    // A point inside the text of `id`, `fraction` of its width from the left.
    Point at(std::string_view id, float fraction) {
        Bounds b = text_bounds(id);
        return {b.origin.x + b.size.width * fraction, b.center().y};
    }
    void drag(Point from, Point to) {
        w.mouse_down(from);
        w.move_mouse(to, MouseButton::Left);
        w.mouse_up(to);
    }
};

TEST_F(Texts, SelectAllCopyAndClearAcrossTwoTexts) {
    EXPECT_FALSE(copy_selected_text(app()));

    // Drag from the start of A; past its right edge the head follows to the end.
    Bounds a = text_bounds("a");
    drag({a.origin.x, a.center().y}, at("a", 0.45f));
    auto part = selected_text(app());
    ASSERT_TRUE(part);
    EXPECT_TRUE(std::string("alpha beta gamma").starts_with(*part));
    EXPECT_GT(part->size(), 3u);
    EXPECT_LT(part->size(), 12u);
    EXPECT_TRUE(workspace.is_focused(w.window()));
    drag({a.origin.x, a.center().y}, {a.right() + 60, a.center().y});
    EXPECT_EQ(selected_text(app()), "alpha beta gamma");

    // The highlight: the top edge of the line box takes the selection colour.
    auto top_left_pixel = [&] {
        Bounds b = text_bounds("a");
        return w.capture().pixelColor(static_cast<int>(b.origin.x + 1), static_cast<int>(b.origin.y + 1));
    };
    const QColor selected = top_left_pixel();
    w.click_at(at("a", 0.5f));  // a press without a drag empties it
    EXPECT_FALSE(selected_text(app()));
    EXPECT_NE(top_left_pixel(), selected);
    EXPECT_TRUE(select_all_text(app()));
    w.window().refresh();
    w.draw();
    EXPECT_EQ(top_left_pixel(), selected);
    EXPECT_TRUE(copy_selected_text(app()));
    EXPECT_EQ(read_clipboard_text(app()), "alpha beta gamma");

    // A double click in B takes its word and ends A's selection.
    w.click_at(at("b", 0.8f), 2);
    EXPECT_EQ(selected_text(app()), "text");
    auto& s = app().global<GlobalTextSelection>();
    EXPECT_EQ(s.single_owner, core::hash64("describe"));

    // A press elsewhere clears it; the copy then finds nothing.
    w.click("blank");
    EXPECT_FALSE(selected_text(app()));
    write_clipboard_text(app(), "kept");
    EXPECT_FALSE(copy_selected_text(app()));
    EXPECT_EQ(read_clipboard_text(app()), "kept");
}

TEST_F(Texts, GroupDragRunsAcrossMembers) {
    Bounds first = text_bounds("line#0"), third = text_bounds("line#3");
    drag({first.origin.x, first.center().y}, {first.origin.x + 290, text_bounds("line#2").center().y});
    EXPECT_EQ(selected_text(app()), "first line\nsecond line\nthird line");
    drag(at("line#0", 0.5f), at("line#2", 0.3f));
    auto text = selected_text(app());
    ASSERT_TRUE(text);
    EXPECT_NE(text->find("\nsecond line\nth"), std::string::npos) << *text;
    EXPECT_TRUE(log[0].ends_with(text->substr(0, text->find('\n'))));

    // Left of a member selects to its start, right of it to its end; a point
    // between members leaves the head where it is.
    w.mouse_down(at("line#1", 0.5f));
    w.move_mouse({third.origin.x + 290, third.center().y}, MouseButton::Left);
    w.move_mouse({-5, 500}, MouseButton::Left);  // below every member
    w.mouse_up({-5, 500});
    EXPECT_TRUE(selected_text(app())->ends_with("\nthird line\nfourth line"));
    w.mouse_down(at("line#2", 0.5f));
    w.move_mouse({-5, third.center().y}, MouseButton::Left);
    w.mouse_up({-5, third.center().y});
    EXPECT_TRUE(selected_text(app())->ends_with("line\n"));

    // Shift-click on an earlier member extends from the anchor, although the
    // later members' listeners see the press first.
    w.click_at({text_bounds("line#2").origin.x, text_bounds("line#2").center().y});
    MouseDownEvent shift_down{MouseButton::Left, {first.origin.x, first.center().y}, {}, 1};
    shift_down.modifiers.shift = true;
    w.window().dispatch_mouse(shift_down);
    t.run_until_parked();
    w.mouse_up(shift_down.position);
    EXPECT_EQ(selected_text(app()), "first line\nsecond line\n");

    // Triple click: the member's whole text.
    w.click_at(at("line#1", 0.5f), 3);
    EXPECT_EQ(selected_text(app()), "second line");
    w.click("blank");  // a press outside the group clears it
    EXPECT_FALSE(app().global<GlobalTextSelection>().group);
}

}  // namespace
}  // namespace kelmo::ui
