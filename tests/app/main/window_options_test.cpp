// The main window's options from KELMO_POPOUT, KELMO_SIZE and KELMO_SNAPSHOT.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "app/main/window_mode.h"

namespace kelmo::app {
namespace {

// Covers the path from start-up text to window options. A popout target and a size are each parsed
// on their own, then `main_window_options` combines them into size, minimum, title and focus. The
// size parser is lenient and passes on whatever numbers it finds; the options step decides whether
// they are usable and otherwise falls back to a default size.
TEST(PopoutTarget, Parse) {
    auto t = parse_popout_target(" v1|pods|logs|prod|-|web-1 ");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->view, kube::ResourceKind::Pods);
    // Outer spaces are trimmed, the tab name becomes an index, and a namespace of "-" means none.
    EXPECT_EQ(t->tab, 2);
    EXPECT_EQ(t->context, "prod");
    EXPECT_FALSE(t->ns);
    EXPECT_EQ(t->name, "web-1");
    EXPECT_EQ(t->extra, "");

    // An unknown tab falls back to 0 instead of failing the parse, the optional seventh field is
    // `extra`, and fields after it are ignored.
    auto full = parse_popout_target("v1|helmreleases|nope|prod|web|api|x|ignored");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->tab, 0);
    EXPECT_EQ(full->ns, "web");
    EXPECT_EQ(full->extra, "x");

    // One case for each rule: the version must be v1, the view must match exactly, six fields are
    // required, and neither context nor name may be empty.
    for (const char* bad : {"v2|pods|logs|prod|-|web-1", "v1|pod|logs|prod|-|web-1", "v1|pods|logs|prod|-",
                            "v1|pods|logs||-|web-1", "v1|pods|logs|prod|-|", ""})
        EXPECT_FALSE(parse_popout_target(bad)) << bad;
}

TEST(WindowSize, Parse) {
    struct Case {
        const char* text;
        std::vector<double> numbers;
    };
    // The text is split at each lowercase x and pieces that are not entirely a number are dropped.
    // "1280 x 800" yields nothing because both pieces contain a space, while "abcx1280x800" loses
    // only its first piece.
    for (const Case& c : std::vector<Case>{{"1280x800", {1280, 800}},
                                           {"1280 x 800", {}},
                                           {"1280X800", {}},
                                           {"1280x800x2", {1280, 800, 2}},
                                           {"1280", {1280}},
                                           {"abcx1280x800", {1280, 800}},
                                           {"+1e3x.5", {1000, 0.5}},
                                           {"", {}}})
        EXPECT_EQ(parse_window_size(c.text), c.numbers) << c.text;
    // Kept out of the table because NaN never compares equal, not even to itself.
    auto inf = parse_window_size("infx-nan");
    ASSERT_EQ(inf.size(), 2u);
    EXPECT_TRUE(std::isinf(inf[0]));
    EXPECT_TRUE(std::isnan(inf[1]));
}

TEST(WindowOptions, SizeTitleAndMinimum) {
    struct Case {
        const char* size;
        bool popout;
        gui::Size expected;
        bool minimum;
    };
    StartupOptions popout;
    popout.popout = parse_popout_target("v1|pods|logs|prod|-|web-1");
    // A given size counts only when both numbers are present, finite and positive; "0x600" splits
    // into 0 and 600 and is refused for the 0. The minimum size goes only with the main window's
    // default size, so neither an explicit size nor a popout has one.
    for (const Case& c : std::vector<Case>{{"800x600", false, {800, 600}, false},
                                           {"800", false, {1440, 900}, true},
                                           {"", false, {1440, 900}, true},
                                           {"0x600", false, {1440, 900}, true},
                                           {"-800x600", false, {1440, 900}, true},
                                           {"infx600", false, {1440, 900}, true},
                                           {"nanx600", false, {1440, 900}, true},
                                           {"", true, {680, 920}, false},
                                           {"700x500", true, {700, 500}, false}}) {
        const auto o = main_window_options(c.popout ? popout : StartupOptions{}, c.size);
        EXPECT_EQ(o.size, c.expected) << c.size;
        EXPECT_EQ(o.min_size.has_value(), c.minimum) << c.size;
        if (o.min_size) {
            EXPECT_EQ(*o.min_size, (gui::Size{960, 640}));
        }
        EXPECT_EQ(o.title, c.popout ? "web-1 \u00b7 Pods" : "Kelmo");
        EXPECT_EQ(o.app_id, "app.trytarsk.kelmo");
        EXPECT_TRUE(o.focus);
    }
    StartupOptions snapshot;
    snapshot.snapshot = true;
    EXPECT_FALSE(main_window_options(snapshot, "").focus) << "snapshot mode does not take the focus";
}

}  // namespace
}  // namespace kelmo::app
