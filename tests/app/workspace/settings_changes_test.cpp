// Settings changes made through the workspace: cluster looks, the tint with
// KELMO_TINT, and "Restore defaults" of a section.
#include <gtest/gtest.h>

#include "app/records/app_prefs_file.h"
#include "ui/theme.h"
#include "workspace_fixture.h"

namespace kelmo::app::test {
namespace {

// Settings are changed through Workspace methods inside act, then checked in the state that read()
// returns and, in several tests, in the saved JSON or preference file. Preferences a test depends
// on are written with put before open, so that the workspace finds them when it starts. The
// restore tests choose a section by index first, because restore_settings_defaults works on the
// selected one: 3, 0 and 5 lead to the Clusters, General and Terminal toasts.
TEST_F(WorkspaceTest, ClusterLooks) {
    open();
    act([](Workspace& x, auto& cx) { x.set_cluster_name(cx, "prod", "Production"); });
    EXPECT_EQ(read().settings.cluster_looks.at("prod"), (ClusterLook{"Production", {}, {}, {}}));
    EXPECT_EQ(read().context_label("prod"), "Production");
    // An empty name unsets the field. The look has no icon, colour or picture either, so nothing
    // is left to keep and its map entry goes.
    act([](Workspace& x, auto& cx) { x.set_cluster_name(cx, "prod", ""); });
    EXPECT_FALSE(read().settings.cluster_looks.contains("prod")) << "an empty look is removed";

    act([](Workspace& x, auto& cx) { x.set_cluster_icon_and_color(cx, "staging", "aws", "#ff0000"); });
    // Only the icon is cleared here. Had the colour #ff0000 stayed, the entry would still exist,
    // so its absence shows that both went.
    act([](Workspace& x, auto& cx) { x.set_cluster_icon(cx, "staging", std::nullopt); });
    EXPECT_FALSE(read().settings.cluster_looks.contains("staging")) << "clearing the icon clears the colour too";

    // A whole look given as text keeps the picture it cannot name.
    act([](Workspace& x, auto& cx) {
        // The picture goes straight into the map, since set_cluster_look takes only a name, an
        // icon and a colour.
        x.settings.cluster_looks["edge"].image = "/pictures/edge.png";
        x.set_cluster_look(cx, "edge", "Edge", "cube", std::nullopt);
    });
    EXPECT_EQ(read().settings.cluster_looks.at("edge"), (ClusterLook{"Edge", "cube", {}, "/pictures/edge.png"}));
    act([](Workspace& x, auto& cx) {
        // This look still has an icon and a picture, so an empty name alone would not remove it.
        // It is erased by hand, and the setter then writes the file.
        x.settings.cluster_looks.erase("edge");
        x.set_cluster_name(cx, "edge", "");  // saves what is left
    });

    auto saved = read_app_prefs_key("settings");
    ASSERT_TRUE(saved);
    EXPECT_TRUE((*saved)["cluster_looks"].empty()) << "every change is saved";
}

TEST_F(WorkspaceTest, TintFollowsKelmoTint) {
    // Set before open and held to the end of the test, so the variable is in force both at start
    // and during set_tint.
    ScopedEnv tint("KELMO_TINT", "teal");
    put(prefs(), R"({"settings":{"tint":"blue"}})");
    auto w = open();
    EXPECT_EQ(ui::KelmoTheme::global(t->app()).tint, static_cast<std::uint8_t>(ui::Tint::Teal));
    act([&](Workspace& x, auto& cx) { x.set_tint(w.window(), cx, static_cast<std::uint8_t>(ui::Tint::Pink)); });
    EXPECT_EQ(read().settings.tint, "pink") << "the choice is saved";
    EXPECT_EQ(ui::KelmoTheme::global(t->app()).tint, static_cast<std::uint8_t>(ui::Tint::Teal));
}

TEST_F(WorkspaceTest, RestoreDefaultsOfClustersKeepsReadOnlyContexts) {
    put(prefs(), R"({"settings":{"page_size":25,"refresh_secs":2},)"
                 R"("kubernetes_read_only":{"default_on":true,"contexts":{"prod":true,"staging":false}}})");
    auto w = open();
    act([&](Workspace& x, auto& cx) {
        x.select_settings_section(cx, 3);
        x.restore_settings_defaults(w.window(), cx);
    });
    EXPECT_EQ(read().settings.page_size, 100u);
    EXPECT_EQ(read().settings.refresh_secs, 8u);
    const auto& ro = t->app().global<ReadOnlySwitches>().prefs;
    EXPECT_FALSE(ro.default_on);
    // The true entry survives, so prod stays read-only, while staging's false goes together with
    // default_on.
    EXPECT_EQ(ro.contexts, (std::map<std::string, bool>{{"prod", true}}));
    ASSERT_EQ(read().toasts.toasts().size(), 1u);
    EXPECT_EQ(read().toasts.toasts().front().title, "Clusters restored to defaults");
}

// Restoring General where the deployment is Kubernetes-only leaves SSH
// mode and hands the keys back to the Kubernetes view.
TEST_F(WorkspaceTest, RestoreDefaultsOfGeneralLeavesSshModeWithTheFocus) {
    put(prefs(), R"({"settings":{"launch_mode":"kubernetes","auto_update":false}})");
    auto w = open();
    act([](Workspace& x, auto& cx) { x.set_ssh_mode(cx, true); });
    // Focus has to start in the SSH workspace, or the focus check after the restore would not show
    // a move.
    ASSERT_TRUE(read().ssh_workspace.read().focus_handle.is_focused(w.window()));
    act([&](Workspace& x, auto& cx) {
        x.kube_only_fixed = true;  // as KELMO_KUBE_ONLY fixes it
        x.select_settings_section(cx, 0);
        x.restore_settings_defaults(w.window(), cx);
    });
    EXPECT_FALSE(read().ssh_mode);
    EXPECT_TRUE(read().kube_only);
    EXPECT_TRUE(read().focus_handle.is_focused(w.window()));
    auto saved = read_app_prefs_key("settings");
    ASSERT_TRUE(saved);
    EXPECT_EQ((*saved)["launch_mode"], "last");
    EXPECT_EQ((*saved)["auto_update"], true);
    EXPECT_EQ((*saved)["last_ssh"], false);
    EXPECT_EQ(read().toasts.toasts().back().title, "General restored to defaults");
}

}  // namespace
}  // namespace kelmo::app::test

namespace kelmo::app::test {
namespace {

TEST_F(WorkspaceTest, TerminalFontSizeIsStoredAndClamped) {
    auto w = open();
    // Reads the model anew on each call, so it gives the size after the latest change.
    auto font = [&] { return read().inspector_terminal.read().model().font_px(); };
    EXPECT_FLOAT_EQ(font(), 12);
    act([](Workspace& x, auto& cx) { x.apply_terminal_font_size(cx, 30); });
    EXPECT_FLOAT_EQ(font(), 24);
    EXPECT_FLOAT_EQ(read().ssh_workspace.read().prefs.terminal_font_px, 30) << "stored unclamped";
    EXPECT_NE(get(dir / "ssh-prefs.json").find("30"), std::string::npos);
    act([](Workspace& x, auto& cx) { x.apply_terminal_font_size(cx, 8); });
    // The terminal takes 30 as 24 and 8 as 9, while the stored preference keeps the number asked
    // for.
    EXPECT_FLOAT_EQ(font(), 9);
    act([&](Workspace& x, auto& cx) {
        x.select_settings_section(cx, 5);
        x.restore_settings_defaults(w.window(), cx);
    });
    EXPECT_FLOAT_EQ(font(), 12);
    EXPECT_EQ(read().toasts.toasts().back().title, "Terminal restored to defaults");
}

}  // namespace
}  // namespace kelmo::app::test
