#include "ui/text_selection.h"

#include <gtest/gtest.h>

#include "gui/test_app.h"
#include "ui/init_ui.h"

namespace kelmo::ui {
namespace {

using Range = std::pair<std::size_t, std::size_t>;

TEST(TextSelection, WordAndLineRanges) {
    const struct {
        const char* text;
        std::uint64_t offset;
        Range word;
    } words[] = {
        {"pod default/nginx-7d9f.x:8080 up", 6, {4, 29}},  // slash, hyphen, dot and colon join a word
        {"foo bar", 3, {0, 3}},                            // just after a word
        {"a  b", 2, {2, 3}},                               // between spaces: the one character
        {"foo bar", 7, {4, 7}},                            // end of text: the last word
        {"foo!", 4, {4, 4}},                               // end after a non-word character
        {"", 0, {0, 0}},
        {"h\xc3\xa9llo w", 2, {0, 6}},            // inside "é": from its first byte
        {"\xe2\x86\x92\xe2\x86\x92", 0, {0, 3}},  // arrows are no word: one character
        {"\xd0\xbf\xd1\x80\xd0\xb8 x", 1, {0, 6}},  // Cyrillic letters are
        {"ab", 99, {0, 2}},
        // Thai vowel signs are marks with the Alphabetic property: the word stays whole.
        {"\xe0\xb8\xaa\xe0\xb8\xa7\xe0\xb8\xb1\xe0\xb8\xaa\xe0\xb8\x94\xe0\xb8\xb5 x", 3, {0, 18}},
    };
    for (const auto& c : words) EXPECT_EQ(word_range_at(c.text, c.offset), c.word) << c.text << " @" << c.offset;

    const struct {
        std::uint64_t offset;
        Range line;
    } lines[] = {{0, {0, 1}}, {1, {0, 1}}, {2, {2, 4}}, {3, {2, 4}}, {4, {2, 4}}, {5, {5, 6}}, {6, {5, 6}}};
    for (const auto& c : lines) EXPECT_EQ(line_range_at("a\nbc\nd", c.offset), c.line) << c.offset;
    EXPECT_EQ(line_range_at("", 3), (Range{0, 0}));
    EXPECT_EQ(line_range_at("ab\n", 3), (Range{3, 3}));
}

TEST(TextSelection, GroupTextJoinsMembersInIndexOrder) {
    GroupSelection g;
    g.texts = {{1, shared_text("one")}, {2, shared_text("two")}, {3, shared_text("three")}, {5, shared_text("five")}};
    const struct {
        GroupPosition anchor, head;
        const char* want;
    } cases[] = {
        {{1, 3}, {3, 0}, "\ntwo\n"},  // end of 1 to start of 3: empty slices keep their lines
        {{3, 0}, {1, 3}, "\ntwo\n"},  // dragged backwards: the same text
        {{2, 1}, {2, 1}, ""},
        {{1, 1}, {2, 2}, "ne\ntw"},
        {{3, 2}, {5, 99}, "ree\nfive"},  // member 4 was never seen; offsets clamp
        {{0, 0}, {9, 0}, "one\ntwo\nthree\nfive"},
    };
    for (const auto& c : cases) {
        g.anchor = c.anchor;
        g.head = c.head;
        EXPECT_EQ(group_selection_text(g), c.want);
    }
}

struct Record : ::testing::Test {
    gui::TestApp t;
    gui::App& app = t.app();
    void SetUp() override { ensure_text_selection(app); }
    GlobalTextSelection& s() { return app.global<GlobalTextSelection>(); }
};

TEST_F(Record, SingleSelectionClicksDragsAndShift) {
    auto hello = shared_text("hello world");
    begin_single_selection(app, 1, hello, 2, 1, false);
    EXPECT_TRUE(s().single_dragging);
    EXPECT_FALSE(selected_text(app));  // a press without a drag selects nothing
    drag_single_selection(app, 2, 9);  // another element's drag is ignored
    EXPECT_FALSE(selected_text(app));
    drag_single_selection(app, 1, 8);
    end_single_drag(app, 1);
    EXPECT_FALSE(s().single_dragging);
    EXPECT_EQ(selected_text(app), "llo wo");
    begin_single_selection(app, 1, hello, 10, 1, true);  // shift-click extends in the same text
    EXPECT_EQ(selected_text(app), "llo worl");
    begin_single_selection(app, 1, hello, 0, 2, true);  // shift with a double click does not
    EXPECT_EQ(selected_text(app), "hello");
    begin_single_selection(app, 2, shared_text("other text"), 6, 1, true);  // another text starts afresh
    drag_single_selection(app, 2, 2);
    EXPECT_EQ(selected_text(app), "her ");
    begin_single_selection(app, 3, shared_text("l1\nline two\nl3"), 5, 3, false);
    EXPECT_EQ(selected_text(app), "line two");
    // Offsets inside a character select from its first byte.
    begin_single_selection(app, 4, shared_text("x\xc3\xa9y"), 2, 1, false);
    drag_single_selection(app, 4, 4);
    EXPECT_EQ(selected_text(app), "\xc3\xa9y");
    clear_single_selection_of(app, 9);
    EXPECT_TRUE(selected_text(app));
    clear_single_selection_of(app, 4);
    EXPECT_FALSE(selected_text(app));
}

TEST_F(Record, SelectAllAndClear) {
    EXPECT_FALSE(select_all_text(app));
    begin_single_selection(app, 1, shared_text(""), 0, 1, false);
    EXPECT_FALSE(select_all_text(app));
    begin_single_selection(app, 1, shared_text("abc"), 1, 1, false);
    EXPECT_TRUE(select_all_text(app));
    EXPECT_EQ(selected_text(app), "abc");

    begin_group_selection(app, 7, 4, shared_text("four"), 0, 1, false);
    EXPECT_FALSE(s().single_owner);  // one kind at a time
    for (std::uint64_t i = 5; i <= 9; ++i) refresh_group_text(app, i, shared_text(std::to_string(i)));
    EXPECT_TRUE(select_all_text(app));
    EXPECT_EQ(s().group->anchor, (GroupPosition{4, 0}));
    EXPECT_EQ(s().group->head, (GroupPosition{9, 1}));
    EXPECT_EQ(selected_text(app), "four\n5\n6\n7\n8\n9");

    auto target = gui::FocusHandle::create();
    set_selection_focus_target(app, target);
    clear_text_selection(app);
    EXPECT_FALSE(selected_text(app));
    EXPECT_FALSE(s().group);
    EXPECT_EQ(s().focus_target, target);

    gui::TestApp bare;
    clear_text_selection_if_present(bare.app());  // no record: nothing happens
    EXPECT_FALSE(bare.app().has_global<GlobalTextSelection>());
    EXPECT_FALSE(selected_text(bare.app()));
    EXPECT_FALSE(select_all_text(bare.app()));
}

TEST_F(Record, GroupClicksDragsAndExtension) {
    begin_group_selection(app, 7, 3, shared_text("third line"), 2, 3, false);  // the member's whole text
    EXPECT_EQ(selected_text(app), "third line");
    begin_group_selection(app, 7, 3, shared_text("third line"), 7, 2, false);
    EXPECT_EQ(selected_text(app), "line");
    begin_group_selection(app, 7, 3, shared_text("third line"), 6, 1, false);
    EXPECT_TRUE(s().group->dragging);
    EXPECT_FALSE(drag_group_selection(app, 3, 6, shared_text("third line")));  // the head did not move
    EXPECT_TRUE(drag_group_selection(app, 5, 3, shared_text("fifth")));
    refresh_group_text(app, 4, shared_text("fourth"));
    end_group_drag(app);
    EXPECT_EQ(selected_text(app), "line\nfourth\nfif");
    // Shift-click in the same group moves the head and keeps what was seen.
    begin_group_selection(app, 7, 4, shared_text("fourth"), 2, 1, true);
    EXPECT_EQ(selected_text(app), "line\nfo");
    // Another group resets.
    begin_group_selection(app, 8, 4, shared_text("fourth"), 2, 1, true);
    EXPECT_EQ(s().group->texts.size(), 1u);
    EXPECT_FALSE(selected_text(app));
}

TEST(TextSelection, StartUpInstallsTheRecordOnce) {
    gui::TestApp t;
    auto target = gui::FocusHandle::create();
    set_selection_focus_target(t.app(), target);  // creates the record first
    init_ui(t.app(), true);
    EXPECT_EQ(t.app().global<GlobalTextSelection>().focus_target, target);  // kept
    gui::TestApp fresh;
    init_ui(fresh.app(), true);
    EXPECT_TRUE(fresh.app().has_global<GlobalTextSelection>());
}

}  // namespace
}  // namespace kelmo::ui
