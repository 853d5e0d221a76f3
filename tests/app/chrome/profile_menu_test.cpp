// The profile menu: placement by window size, header and rows per account
// state, and the panel in a headless window.
#include <gtest/gtest.h>

#include "app/ssh/ssh_workspace.h"
#include "app/views/chrome/profile_menu.h"
#include "app/workspace/workspace.h"
#include "ui/render_fn.h"
#include "ui/theme.h"
#include "../workspace/workspace_fixture.h"

namespace kelmo::app::test {
namespace {

// Checks the profile menu at two levels. The first tests call the placement, header and row
// functions directly with hand-built inputs, so the account states need no window or vault. The
// later ones open a workspace window, click the menu by element id and compare the panel's bounds
// or the workspace state afterwards. An unlocked status is built here with a fixed email and a
// chosen name, and it serves both levels: as plain input, and written straight into the SSH
// workspace.
vault::StatusUnlocked unlocked(std::string name) {
    vault::StatusUnlocked u;
    u.email = "ann@example.com";
    u.name = std::move(name);
    return u;
}

TEST(ProfileMenu, Placement) {
    struct Case {
        float w, h, right, width, max_height;
    };
    // The right offset is 150 until the panel would come within 8 of the left edge: 438 - 280 - 8
    // is still 150, while 300 wide leaves 12. Below that the offset stops at 8 and the width
    // shrinks, 200 - 16 = 184. The height limit is the window's less 56, and a 10 by 20 window
    // shows both sizes held at 1 rather than going negative.
    for (const Case& c : std::vector<Case>{
             {1000, 800, 150, 280, 744}, {438, 800, 150, 280, 744}, {300, 400, 12, 280, 344}, {200, 800, 8, 184, 744},
             {10, 20, 8, 1, 1}}) {
        const auto p = profile_menu_placement(c.w, c.h);
        EXPECT_FLOAT_EQ(p.right, c.right) << c.w;
        EXPECT_FLOAT_EQ(p.width, c.width) << c.w;
        EXPECT_FLOAT_EQ(p.max_height, c.max_height) << c.w;
    }
}

TEST(ProfileMenu, HeaderAndRowsPerState) {
    using H = ProfileHeader;
    EXPECT_EQ(profile_header(vault::StatusNoAccount{}, false), (H{"Not signed in", std::nullopt}));
    EXPECT_EQ(profile_header(vault::StatusLocked{"ann@example.com", {}}, false), (H{"ann@example.com", "Locked"}));
    EXPECT_EQ(profile_header(unlocked("Ann"), false), (H{"Ann", "ann@example.com"}));
    // A name of blanks counts as no name: the email moves up to the title and is not repeated
    // below it.
    EXPECT_EQ(profile_header(unlocked("   "), false), (H{"ann@example.com", std::nullopt}));
    // Kubernetes only wins over the account, even with an unlocked vault.
    EXPECT_EQ(profile_header(unlocked("Ann"), true), (H{"Kubernetes only", "No SSH mode"}));

    // Flattens rows to one string, a hint in brackets after its label, so one comparison covers
    // order, labels and hints.
    auto ids = [](const std::vector<ProfileRow>& rows) {
        std::string out;
        for (const auto& r : rows) out += (out.empty() ? "" : " ") + r.label + (r.hint ? "[" + *r.hint + "]" : "");
        return out;
    };
    // The same inputs are changed step by step below, so each block keeps what the earlier ones
    // set: the light theme from the locked case still holds in SSH mode.
    ProfileMenuInputs in;
    in.status = vault::StatusNoAccount{};
    auto [apps, account] = profile_rows(in);
    EXPECT_EQ(ids(apps), "Terminal[Ctrl+`] Agents Light mode[Ctrl+Shift+L] Refresh[Ctrl+R] Settings[Ctrl+,]");
    EXPECT_EQ(ids(account), "Sign in");
    EXPECT_EQ(account[0].icon, "user");

    in.status = vault::StatusLocked{"ann@example.com", {}};
    in.dark = false;
    EXPECT_EQ(profile_rows(in).second.at(0).icon, "lock-open");
    EXPECT_EQ(profile_rows(in).first.at(2).label, "Dark mode");

    in.status = unlocked("Ann");
    EXPECT_EQ(ids(profile_rows(in).second), "Lock Sign out") << "no lock hint outside SSH mode";
    EXPECT_TRUE(profile_rows(in).second.at(1).danger);
    in.ssh_mode = true;
    in.busy = true;
    std::tie(apps, account) = profile_rows(in);
    // Ctrl+Shift+L locks in SSH mode, so the theme row names no key there.
    EXPECT_EQ(ids(apps), "Agents Dark mode Sync[Ctrl+R] Settings[Ctrl+,]");
    // Index 2 is Sync here, because SSH mode has no Terminal row in front; busy disables it.
    EXPECT_TRUE(apps.at(2).disabled);
    EXPECT_EQ(ids(account), "Lock[Ctrl+Shift+L] Sign out") << "the lock's own keystroke, as the palette names it";

    in.kube_only = true;
    in.ssh_mode = false;
    in.overrides["refresh"] = "";
    std::tie(apps, account) = profile_rows(in);
    EXPECT_TRUE(account.empty());
    // Out of SSH mode Terminal is back, so the refresh row is at index 3.
    EXPECT_FALSE(apps.at(3).hint) << "an override without keystrokes shows no hint";
}

class ProfileMenuTest : public WorkspaceTest {};

TEST_F(ProfileMenuTest, PanelThemeSwitchAndClosing) {
    auto w = open({1000, 800});
    w.click("profile-btn");
    ASSERT_TRUE(w.find("profile-menu")) << w.dump();
    const auto b = *w.bounds("profile-menu");
    EXPECT_FLOAT_EQ(b.size.width, 280);
    // The right edge is the window's width less the placement's offset, 1000 - 150 = 850. With the
    // top at 48, the height limit of 744 ends 8 above the bottom of the window.
    EXPECT_FLOAT_EQ(b.origin.x + b.size.width, 850);
    EXPECT_FLOAT_EQ(b.origin.y, 48);

    // A left press on the header keeps it open; a right press inside reaches the backdrop.
    w.click("profile-header");
    EXPECT_EQ(read().open_popover, OpenPopover::Profile);
    const auto at = gui::Point{b.origin.x + 20, b.origin.y + 20};
    w.mouse_down(at, gui::MouseButton::Right);
    w.mouse_up(at, gui::MouseButton::Right);
    EXPECT_EQ(read().open_popover, OpenPopover::None);

    const bool dark = ui::KelmoTheme::global(t->app()).dark;
    // Set open beforehand, so that the check after the switch can see it being closed.
    act([](Workspace& x, auto&) { x.settings_state.open_settings_dropdown = "theme"; });
    w.click("profile-btn");
    w.click("profile-theme");
    EXPECT_EQ(read().open_popover, OpenPopover::None);
    EXPECT_NE(ui::KelmoTheme::global(t->app()).dark, dark);
    EXPECT_EQ(read().settings.theme, dark ? ThemePref::Light : ThemePref::Dark);
    EXPECT_FALSE(read().settings_state.open_settings_dropdown) << "its choices would show the old theme";
    // Switching back restores the first theme, which is why the toast expected below names the
    // starting theme and not its opposite.
    w.click("profile-btn");
    w.click("profile-theme");
    EXPECT_EQ(ui::KelmoTheme::global(t->app()).dark, dark);
    ASSERT_EQ(read().toasts.toasts().size(), 1u) << "the second switch replaces the first toast";
    EXPECT_EQ(read().toasts.toasts().back().title, dark ? "Switched to Dark mode" : "Switched to Light mode");

    // While a snapshot loads, Refresh is dimmed and only closes the menu.
    act([](Workspace& x, auto&) { x.loading = true; });
    // Counted before the click, so any load the dimmed row started would show as a difference.
    const auto started = loads->loads.size();
    w.click("profile-btn");
    w.click("profile-refresh");
    EXPECT_EQ(read().open_popover, OpenPopover::None);
    EXPECT_EQ(loads->loads.size(), started);
}

// Both sections (their top borders are the separators) span the panel, and each row fills its section less
// the section's padding, its hint ending at the row's right padding, in both modes.
TEST_F(ProfileMenuTest, SectionsAndRowsSpanThePanel) {
    auto w = open({1440, 900});
    // The status is written directly, without a real vault, so that the account section has its
    // lock and sign-out rows to measure.
    act([](Workspace& x, auto&) {
        x.ssh_workspace.update([](SshWorkspace& s, auto&) { s.vault_status = unlocked("Ann Lee"); });
    });
    for (const bool ssh : {false, true}) {
        SCOPED_TRACE(ssh ? "SSH mode" : "Kubernetes mode");
        act([&](Workspace& x, auto& cx) { x.set_ssh_mode(cx, ssh); });
        w.click("profile-btn");
        const auto panel = w.bounds("profile-menu");
        ASSERT_TRUE(panel);
        int rows = 0;
        for (const char* id : {"profile-apps", "profile-account"}) {
            const auto s = w.find(id);
            ASSERT_TRUE(s) << id;
            EXPECT_FLOAT_EQ(s->bounds.origin.x, panel->origin.x) << id;
            EXPECT_FLOAT_EQ(s->bounds.size.width, panel->size.width) << id;
            for (const auto& n : ui::testing::descendants(w, id)) {
                // Descendants come from every depth; only direct children with an id are rows, not
                // the icons and texts inside them.
                if (n.depth != s->depth + 1 || !n.id) continue;
                ++rows;
                // The section pads 8 on each side, so a row starts 8 in and is 16 narrower than
                // the panel: 264 of 280.
                EXPECT_FLOAT_EQ(n.bounds.origin.x, panel->origin.x + 8) << id;
                EXPECT_FLOAT_EQ(n.bounds.size.width, panel->size.width - 16) << id;
            }
        }
        // Keeps the loop above from passing with no rows matched. Kubernetes mode has seven and
        // SSH mode six.
        EXPECT_GE(rows, 5);
        for (const std::string id : {"profile-settings", ssh ? "profile-lock" : "profile-settings"}) {
            const auto row = w.bounds(id);  // the lock shows its keystroke in SSH mode only
            ASSERT_TRUE(row) << id;
            // Stays 0 when no hint text is found, which then fails the comparison below.
            float hint_right = 0;
            for (const auto& n : ui::testing::descendants(w, id))
                if (n.kind == "text" && n.text.starts_with("Ctrl")) hint_right = n.bounds.origin.x + n.bounds.size.width;
            EXPECT_NEAR(hint_right, row->origin.x + row->size.width - 12, 1.0f) << id << ": the hint ends at the right";
        }
        // The next pass has to start from a closed menu, as it clicks the button to open it in the
        // other mode.
        act([](Workspace& x, auto& cx) { x.close_popover(cx); });
    }
}

TEST_F(ProfileMenuTest, SignInEntersSshMode) {
    auto w = open({1440, 900});
    w.click("profile-btn");
    ASSERT_TRUE(w.find("profile-signin"));
    w.click("profile-signin");
    EXPECT_TRUE(read().ssh_mode);
}

}  // namespace
}  // namespace kelmo::app::test
