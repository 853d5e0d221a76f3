/*
 * Checks which action a keystroke resolves to when several bindings compete. A sample keymap is
 * filled in a fixed order, and each lookup pairs a keystroke with a path of contexts from the
 * window down to the focus. The binding that matches deepest wins, and at equal depth the one
 * registered last. The remaining tests cover clearing, rejected bindings and the reverse lookup
 * from an action to the shortcut to display, which follows the same precedence.
 */
#include <gtest/gtest.h>

#include "gui/keymap.h"

namespace kelmo::gui {
namespace {

// Both arguments are stringized, so (kelmo_input, Confirm) gives the name "kelmo_input::Confirm".
// The first one appears only in that string and opens no C++ namespace, so the struct names must
// be unique within this file.
#define KELMO_TEST_ACTION(ns, Name) \
    struct Name {                   \
        static constexpr std::string_view name = #ns "::" #Name; \
    };
KELMO_TEST_ACTION(kelmo_input, Confirm)
KELMO_TEST_ACTION(kelmo_workspace, Quit)
KELMO_TEST_ACTION(kelmo_workspace, ToggleTheme)
KELMO_TEST_ACTION(kelmo_workspace, JumpOverview)
KELMO_TEST_ACTION(kelmo_workspace, NavConfirm)
KELMO_TEST_ACTION(kelmo_workspace, CopySelection)
KELMO_TEST_ACTION(kelmo_workspace, ToggleDock)
KELMO_TEST_ACTION(kelmo_workspace, DockTab1)
KELMO_TEST_ACTION(kelmo_workspace, SshLock)
KELMO_TEST_ACTION(kelmo_workspace, SshTab1)
KELMO_TEST_ACTION(ssh_sheet, SheetConfirm)
#undef KELMO_TEST_ACTION

constexpr const char* kWorkspace = "KelmoWorkspace && !KelmoSettings";
constexpr const char* kLists = "KelmoWorkspace && !GhosttyTerminal && !CodeEditor && !KelmoSettings";
constexpr const char* kKubernetes = "KelmoWorkspace && !ssh_mode && !KelmoSettings";
// What stands left of ">" must hold above the dock, and the match counts at the dock's own depth.
// That is how its ctrl-1 beats the workspace's, which matches at depth 0.
constexpr const char* kDock = "KelmoWorkspace && !ssh_mode && !KelmoSettings > KelmoDock";
constexpr const char* kSsh = "KelmoWorkspace && ssh_mode && !KelmoSettings";

// The workspace's bindings in their registration order: text-input
// bindings first, then the table rows, then the sheet's fixed bindings.
Keymap workspace_keymap() {
    // The order of these calls is part of what is tested: swapping the two ctrl-shift-l rows would
    // let the theme toggle win in SSH mode. EXPECT_TRUE reports a binding whose text does not
    // parse.
    Keymap k;
    EXPECT_TRUE(k.bind("enter", Confirm{}, "KelmoInput"));
    EXPECT_TRUE(k.bind("ctrl-shift-q", Quit{}));
    EXPECT_TRUE(k.bind("ctrl-q", Quit{}, "KelmoWorkspace && !GhosttyTerminal && !CodeEditor"));
    EXPECT_TRUE(k.bind("ctrl-shift-l", ToggleTheme{}, kWorkspace));
    EXPECT_TRUE(k.bind("ctrl-c", CopySelection{}, kLists));
    EXPECT_TRUE(k.bind("enter", NavConfirm{}, kLists));
    EXPECT_TRUE(k.bind("ctrl-1", JumpOverview{}, kWorkspace));
    EXPECT_TRUE(k.bind("ctrl-`", ToggleDock{}, kKubernetes));
    EXPECT_TRUE(k.bind("ctrl-1", DockTab1{}, kDock));
    EXPECT_TRUE(k.bind("ctrl-shift-l", SshLock{}, kSsh));
    // Appending extends the conjunction because kSsh contains no ">". Added to kDock, the same
    // text would apply to the right side of its ">".
    EXPECT_TRUE(k.bind("ctrl-l", SshLock{}, std::string(kSsh) + " && !GhosttyTerminal && !CodeEditor"));
    EXPECT_TRUE(k.bind("ctrl-1", SshTab1{}, kSsh));
    EXPECT_TRUE(k.bind("enter", SheetConfirm{}, "SshSheet"));
    return k;
}

std::vector<KeyContext> stack_of(std::initializer_list<const char*> contexts) {
    std::vector<KeyContext> out;
    for (const char* c : contexts) out.push_back(KeyContext::parse(c));
    return out;
}

// Gives the winning action's name, or "(none)" when no binding matches. The keystroke text must
// parse, as its result is dereferenced unchecked.
std::string resolve(const Keymap& k, const char* keys, std::initializer_list<const char*> path) {
    auto m = k.match(*Keystroke::parse(keys), stack_of(path));
    return m ? m->binding->action.name() : "(none)";
}

TEST(KeymapPrecedence, WorkspaceExamples) {
    Keymap k = workspace_keymap();
    struct Case {
        const char* keys;
        std::initializer_list<const char*> path;
        const char* action;
    };
    // In the last enter case the list matches at depth 0, the sheet at 1 and the input at 2, so
    // the input wins although it was registered first. With ssh_mode set the dock's predicate
    // fails, and ctrl-1 goes to the later of the two depth 0 rows.
    const Case cases[] = {
        // Same depth: the SSH row, registered later, wins only in SSH mode.
        {"ctrl-shift-l", {"KelmoWorkspace"}, "kelmo_workspace::ToggleTheme"},
        {"ctrl-shift-l", {"KelmoWorkspace ssh_mode"}, "kelmo_workspace::SshLock"},
        {"ctrl-l", {"KelmoWorkspace ssh_mode"}, "kelmo_workspace::SshLock"},
        {"ctrl-l", {"KelmoWorkspace ssh_mode", "GhosttyTerminal"}, "(none)"},
        // ctrl-1: workspace, SSH mode, and the dock matching deeper.
        {"ctrl-1", {"KelmoWorkspace"}, "kelmo_workspace::JumpOverview"},
        {"ctrl-1", {"KelmoWorkspace ssh_mode"}, "kelmo_workspace::SshTab1"},
        {"ctrl-1", {"KelmoWorkspace", "KelmoDock"}, "kelmo_workspace::DockTab1"},
        {"ctrl-1", {"KelmoWorkspace", "KelmoDock", "GhosttyTerminal"}, "kelmo_workspace::DockTab1"},
        {"ctrl-1", {"KelmoWorkspace ssh_mode", "KelmoDock"}, "kelmo_workspace::SshTab1"},
        {"ctrl-`", {"KelmoWorkspace ssh_mode"}, "(none)"},
        // The sheet's enter is deeper than the list's; an input in it deeper still.
        {"enter", {"KelmoWorkspace ssh_mode"}, "kelmo_workspace::NavConfirm"},
        {"enter", {"KelmoWorkspace ssh_mode", "SshSheet"}, "ssh_sheet::SheetConfirm"},
        {"enter", {"KelmoWorkspace ssh_mode", "SshSheet", "KelmoInput"}, "kelmo_input::Confirm"},
        // A terminal keeps ctrl-c and the plain aliases; shifted forms still work.
        {"ctrl-c", {"KelmoWorkspace", "GhosttyTerminal"}, "(none)"},
        {"ctrl-c", {"KelmoWorkspace"}, "kelmo_workspace::CopySelection"},
        {"ctrl-q", {"KelmoWorkspace", "GhosttyTerminal"}, "(none)"},
        {"ctrl-shift-q", {"KelmoWorkspace", "GhosttyTerminal"}, "kelmo_workspace::Quit"},
        // The settings modal leaves only bindings without a predicate.
        {"ctrl-shift-q", {"KelmoWorkspace", "KelmoSettings"}, "kelmo_workspace::Quit"},
        {"ctrl-shift-l", {"KelmoWorkspace", "KelmoSettings"}, "(none)"},
        {"ctrl-shift-q", {}, "kelmo_workspace::Quit"},
    };
    for (const auto& c : cases) {
        // Several cases share a keystroke, so a failure prints the path as well.
        std::string where;
        for (const char* p : c.path) where += std::string(" / ") + p;
        EXPECT_EQ(resolve(k, c.keys, c.path), c.action) << c.keys << " at" << where;
    }
}

TEST(KeymapPrecedence, LaterRegistrationWinsAtEqualDepthAndClearRebuilds) {
    Keymap k;
    EXPECT_TRUE(k.bind("ctrl-k", ToggleTheme{}));
    EXPECT_TRUE(k.bind("ctrl-k", Quit{}));
    EXPECT_EQ(resolve(k, "ctrl-k", {"KelmoWorkspace"}), "kelmo_workspace::Quit");

    // A holder of results from the keymap can compare versions to notice a change; the test asks
    // only that the number differs after clear.
    auto before = k.version();
    k.clear();
    EXPECT_NE(k.version(), before);
    EXPECT_EQ(resolve(k, "ctrl-k", {"KelmoWorkspace"}), "(none)");
    EXPECT_TRUE(k.bind("ctrl-k", ToggleTheme{}));
    EXPECT_EQ(resolve(k, "ctrl-k", {"KelmoWorkspace"}), "kelmo_workspace::ToggleTheme");
}

TEST(Keymap, UnparsableBindingsAreSkipped) {
    Keymap k;
    // Bad keystroke text and a bad predicate are each refused without adding an entry, which is
    // why the size ends at 1 after three calls.
    EXPECT_FALSE(k.bind("ctrl-nothing", Quit{}));
    EXPECT_FALSE(k.bind("ctrl-q", Quit{}, "KelmoWorkspace &&"));
    EXPECT_TRUE(k.bind("ctrl-q", Quit{}));
    EXPECT_EQ(k.size(), 1u);
}

TEST(Keymap, KeystrokeForAnActionHonoursPrecedence) {
    Keymap k = workspace_keymap();
    // Both SshLock rows are listed whatever the context; choosing between them is left to
    // keystroke_for.
    EXPECT_EQ(k.bindings_for("kelmo_workspace::SshLock").size(), 2u);
    auto ssh = stack_of({"KelmoWorkspace ssh_mode"});
    auto kube = stack_of({"KelmoWorkspace"});
    // ctrl-shift-l and ctrl-l both match at depth 0 here, so the later row supplies the label.
    EXPECT_EQ(k.keystroke_for("kelmo_workspace::SshLock", ssh)->label(), "Ctrl+L");
    EXPECT_EQ(k.keystroke_for("kelmo_workspace::ToggleTheme", kube)->label(), "Ctrl+Shift+L");
    // In SSH mode ctrl-shift-l locks, so the theme has no shortcut there.
    EXPECT_FALSE(k.keystroke_for("kelmo_workspace::ToggleTheme", ssh));
}

}  // namespace
}  // namespace kelmo::gui
