// k9s shortCut texts: parsing, labels and matching key presses.
#include "app/plugins/shortcut.h"

#include <gtest/gtest.h>

namespace kelmo::app {
namespace {

struct Case {
    const char* text;
    // An empty `want` marks a text that parse must refuse.
    std::optional<Shortcut> want;
};

// The flags follow the field order of Shortcut, so `key("k", false, true)` is Shift with k.
Shortcut key(std::string k, bool ctrl = false, bool shift = false, bool alt = false, bool platform = false) {
    return Shortcut{std::move(k), ctrl, shift, alt, platform};
}

TEST(Shortcut, ParsesK9sTexts) {
    // A lone capital implies Shift, so "K" equals "Shift-K". A separator can itself be the key
    // ("Ctrl--" gives "-"), and a modifier with nothing after it is taken whole, as "ctrl-". Space
    // after a separator is dropped, but space before one makes the modifier unknown.
    const Case cases[] = {
        {"Shift-K", key("k", false, true)},
        {"shift+k", key("k", false, true)},
        {"K", key("k", false, true)},
        {"k", key("k")},
        {"Ctrl-K", key("k", true)},
        {"Ctrl-Shift-F1", key("f1", true, true)},
        {"Alt-Return", key("enter", false, false, true)},
        {"Esc", key("escape")},
        {"Del", key("delete")},
        {"PgUp", key("pageup")},
        {"PgDn", key("pagedown")},
        {"Meta-X", key("x", false, false, true)},
        {"Super-X", key("x", false, false, false, true)},
        {"Cmd-X", key("x", false, false, false, true)},
        {"  Shift-D  ", key("d", false, true)},
        {"Ctrl-+", key("+", true)},
        {"Ctrl--", key("-", true)},
        {"a-", key("a-")},
        {"-", key("-")},
        {"Ctrl- K", key("k", true)},
        {"Hyper-X", std::nullopt},
        {"   ", std::nullopt},
        {"Ctrl -K", std::nullopt},
        {"Ctrl-", key("ctrl-")},
    };
    for (const auto& c : cases) EXPECT_EQ(Shortcut::parse(c.text), c.want) << c.text;
}

TEST(Shortcut, LabelsAndMatches) {
    EXPECT_EQ(Shortcut::parse("Shift-K")->label(), "\u21E7K");
    EXPECT_EQ(Shortcut::parse("F5")->label(), "F5");
    EXPECT_EQ(Shortcut::parse("Ctrl-Alt-Shift-Cmd-X")->label(), "\u2303\u2325\u21E7\u2318X");
    EXPECT_EQ(Shortcut::parse("Ctrl-Enter")->label(), "\u2303Enter");
    // Only the first letter is raised, so the label is not "PageUp".
    EXPECT_EQ(Shortcut::parse("pageup")->label(), "Pageup");

    const auto s = *Shortcut::parse("Shift-K");
    EXPECT_TRUE(s.matches("k", false, true, false, false));
    // The letter's case is ignored; Shift is judged by its flag alone.
    EXPECT_TRUE(s.matches("K", false, true, false, false));
    // Modifiers must agree exactly: an extra Ctrl fails just as a missing Shift does.
    EXPECT_FALSE(s.matches("k", true, true, false, false));
    EXPECT_FALSE(s.matches("k", false, false, false, false));
    EXPECT_FALSE(s.matches("kk", false, true, false, false));
}

}  // namespace
}  // namespace kelmo::app
