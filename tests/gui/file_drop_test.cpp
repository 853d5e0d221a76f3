// Files dragged onto the window from outside: drag-over styles follow the
// pointer and the topmost target under it takes the drop.
#include <gtest/gtest.h>

#include "gui/file_drop.h"
#include "gui/gui.h"
#include "gui/test_app.h"

namespace kelmo::gui {
namespace {

const Hsla kIdle = rgb(0x202020);
const Hsla kOver = rgb(0x2a78c8);

struct Drops {
    // One entry for each drop received, in order: the name of the target that took it and the
    // paths it was given.
    std::vector<std::pair<std::string, FilePaths>> got;

    AnyElement render(Window&, Context<Drops>& cx) {
        // Builds a target that records drops under its own name, so the tests can tell which of
        // two overlapping targets was chosen.
        auto target = [&](const char* name) {
            return div()
                .id(name)
                .bg(kIdle)
                .on_file_drop(cx.listener([name](Drops& d, const FilePaths& paths, Window&, App&, Context<Drops>&) {
                    d.got.emplace_back(name, paths);
                }))
                .file_drag_over([](Style& s) { s.background = Fill(kOver); });
        };
        // The list fills the top left 100 by 100 of the 200 by 200 panel: (50, 50) hits both,
        // (150, 150) the panel alone. "elsewhere" follows below, from y 200 to 250.
        return div()
            .size_full()
            .child(target("panel").w(px(200)).h(px(200)).child(target("list").w(px(100)).h(px(100))))
            .child(div().id("elsewhere").w(px(50)).h(px(50)));
    }
};

TEST(FileDrop, DragOverStyleFollowsThePointerAndTheTopmostTargetTakesTheDrop) {
    TestApp t;
    Entity<Drops> drops;
    auto w = t.open_window({400, 400}, [&](Window&, App& app) {
        drops = app.new_entity<Drops>(Drops{});
        return AnyView(drops);
    });
    // Reads the style from the drawn frame. The id must be present in it, since the result of find
    // is dereferenced directly.
    auto over = [&](const char* id) { return w.find(id)->background == Fill(kOver); };
    const FilePaths files = {"/tmp/a b.txt", "/tmp/c.log"};

    EXPECT_TRUE(w.drag_files_in(files, {150, 150}));  // over the panel only
    EXPECT_TRUE(over("panel"));
    EXPECT_FALSE(over("list"));
    EXPECT_TRUE(w.drag_files_to({50, 50}));  // the list, inside the panel
    EXPECT_TRUE(over("list"));
    // Drag-over styling reaches every target under the pointer, unlike the drop, which goes to the
    // topmost one alone.
    EXPECT_TRUE(over("panel"));
    EXPECT_FALSE(w.drag_files_to({25, 225}));  // "elsewhere" takes no files
    EXPECT_FALSE(over("panel"));
    w.drag_files_out();
    EXPECT_FALSE(over("panel"));
    EXPECT_TRUE(drops.read().got.empty());

    EXPECT_TRUE(w.drag_files_in(files, {150, 150}));
    EXPECT_TRUE(w.drag_files_to({50, 50}));
    EXPECT_TRUE(w.drop_files({50, 50}));
    ASSERT_EQ(drops.read().got.size(), 1u);
    EXPECT_EQ(drops.read().got[0].first, "list");
    EXPECT_EQ(drops.read().got[0].second, files);
    EXPECT_FALSE(over("list"));  // the drag is over

    EXPECT_TRUE(w.drag_files_in(files, {150, 150}));
    // A drop that nobody takes returns false and still ends the drag.
    EXPECT_FALSE(w.drop_files({390, 390}));  // outside every target
    EXPECT_EQ(drops.read().got.size(), 1u);
    EXPECT_FALSE(w.window().file_drag());
}

TEST(FileDrop, OnlyLocalUrlsBecomePaths) {
    // Percent escapes are decoded to raw bytes, so %C3%A9 becomes the two UTF-8 bytes of one
    // letter. The https entry is skipped and the order of the rest is kept.
    EXPECT_EQ(local_paths_of_urls({"file:///tmp/a%20b.txt", "https://example.com/x", "file:///home/u/%C3%A9.md"}),
              (FilePaths{"/tmp/a b.txt", "/home/u/\xC3\xA9.md"}));
}

}  // namespace
}  // namespace kelmo::gui
