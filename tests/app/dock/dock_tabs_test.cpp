// The dock strip's geometry: tab widths, closing, and dragging tabs into place.
#include "app/dock/dock_tabs.h"

#include <gtest/gtest.h>

namespace kelmo::app {
namespace {

// Gives the tabs ids 1, 2, 3 in order, drawn from `last_id`. Ids therefore start one above the
// indices, which matters below: drags and closes take an id, `active` is an index.
DockTabs strip(std::vector<std::string> titles) {
    DockTabs d;
    for (auto& t : titles) {
        DockTab tab;
        tab.title = std::move(t);
        tab.id = ++d.last_id;
        tab.body = DockOutputBody{};
        d.tabs.push_back(std::move(tab));
    }
    return d;
}

std::vector<std::uint64_t> order(const DockTabs& d) {
    std::vector<std::uint64_t> ids;
    for (const auto& t : d.tabs) ids.push_back(t.id);
    return ids;
}

TEST(DockStrip, TabWidthsCountCodePoints) {
    EXPECT_FLOAT_EQ(dock_tab_width(""), 112);
    EXPECT_FLOAT_EQ(dock_tab_width("abcde"), 112);
    // These widths fit 74 + 6.6 per code point, held between 112 and 240. Five give 107, raised to
    // 112; six give 113.6; 26 give 245.6, cut to 240.
    EXPECT_FLOAT_EQ(dock_tab_width("abcdef"), 113.6f);
    EXPECT_FLOAT_EQ(dock_tab_width(std::string(25, 'a')), 239);
    EXPECT_FLOAT_EQ(dock_tab_width(std::string(26, 'a')), 240);
    // Three characters in six bytes: counting bytes would give 113.6.
    EXPECT_FLOAT_EQ(dock_tab_width("\xC3\xA4\xC3\xB6\xC3\xBC"), 112);
    EXPECT_FLOAT_EQ(dock_tab_width("\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC"), 113.6f);
}

// Titles of 5, 10 and 26+ code points: widths 112, 140, 240.
DockTabs three() { return strip({"abcde", std::string(10, 'b'), std::string(30, 'c')}); }

TEST(DockStrip, LeftEdgesAndDragReorder) {
    auto d = three();
    EXPECT_FLOAT_EQ(dock_tab_left(d, 1), 114);
    EXPECT_FLOAT_EQ(dock_tab_left(d, 2), 256);
    // A gap of 2 follows each tab, the last included: 112 + 2 + 140 + 2 + 240 + 2 = 498.
    EXPECT_FLOAT_EQ(dock_strip_total(d), 498);
    d.active = 2;
    ASSERT_TRUE(begin_dock_drag(d, 1, 5));
    ASSERT_TRUE(drag_dock_tab(d, 150));
    EXPECT_EQ(order(d), (std::vector<std::uint64_t>{2, 1, 3}));
    EXPECT_FLOAT_EQ(d.drag->left, 150);
    EXPECT_EQ(d.active, 2u);  // a reorder never changes the active tab
    ASSERT_TRUE(drag_dock_tab(d, -40));
    EXPECT_FLOAT_EQ(d.drag->left, 0);
    EXPECT_EQ(order(d), (std::vector<std::uint64_t>{1, 2, 3}));
    ASSERT_TRUE(drag_dock_tab(d, 9999));
    // The right limit leaves out the trailing gap and the tab's own width, so the left edge stops
    // at 384.
    EXPECT_FLOAT_EQ(d.drag->left, 498 - 2 - 112);
    EXPECT_EQ(order(d), (std::vector<std::uint64_t>{2, 3, 1}));
    // The active index has dropped from 2 to 1 to stay on the same tab.
    EXPECT_EQ(d.tabs[d.active].id, 3u);

    auto single = strip({"only"});
    ASSERT_TRUE(begin_dock_drag(single, 1, 0));
    ASSERT_TRUE(drag_dock_tab(single, 300));
    // A lone tab has nowhere to go, so its range is just 0.
    EXPECT_FLOAT_EQ(single.drag->left, 0);
    EXPECT_FALSE(begin_dock_drag(single, 99, 0));
}

TEST(DockStrip, ClosingKeepsTheActiveTabAndEndsItsDrag) {
    auto d = three();
    d.active = 1;
    ASSERT_TRUE(take_dock_tab(d, 1));  // left of the active one
    EXPECT_EQ(d.tabs[d.active].id, 2u);
    ASSERT_EQ(d.closing.size(), 1u);
    // The closing entry keeps the place and width the tab had before its removal.
    EXPECT_FLOAT_EQ(d.closing[0].left, 0);
    EXPECT_FLOAT_EQ(d.closing[0].width, 112);
    ASSERT_TRUE(take_dock_tab(d, 2));  // the active one: its right neighbour
    EXPECT_EQ(d.tabs[d.active].id, 3u);
    EXPECT_FALSE(take_dock_tab(d, 2));

    auto e = three();
    e.active = 2;
    ASSERT_TRUE(begin_dock_drag(e, 3, 0));
    ASSERT_TRUE(take_dock_tab(e, 3));  // the active last one, being dragged
    // With no right neighbour, the tab to the left becomes active.
    EXPECT_EQ(e.active, 1u);
    EXPECT_FALSE(e.drag);
    EXPECT_FLOAT_EQ(e.closing[0].left, 256);

    // A drag whose tab is gone ends without a redraw.
    auto f = three();
    ASSERT_TRUE(begin_dock_drag(f, 2, 0));
    // Erasing directly bypasses `take_dock_tab`, so the drag still holds id 2.
    f.tabs.erase(f.tabs.begin() + 1);
    EXPECT_FALSE(drag_dock_tab(f, 10));
    EXPECT_FALSE(f.drag);
    EXPECT_EQ(f.active_index(), 0u);
    f.active = 7;
    // An index past the end is read as the last tab; two remain here, so 7 gives 1.
    EXPECT_EQ(f.active_index(), 1u);
}

}  // namespace
}  // namespace kelmo::app
