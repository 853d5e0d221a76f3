// The rows of every settings page, in page order, and their handlers.
#include <fmt/format.h>

#include <cmath>

#include "app/onboarding/tour.h"
#include "app/settings/appearance_tiles.h"
#include "app/settings/settings_labels.h"
#include "app/settings/account_section.h"
#include "app/settings/clusters_page.h"
#include "app/settings/keybinding_recording.h"
#include "app/records/local_shells.h"
#include "app/settings/settings_controls.h"
#include "app/records/settings_row.h"
#include "app/updates/update_version.h"
#include "app/settings/workspace_updates.h"
#include "app/ssh/settings.h"
#include "app/kit/chrome_style.h"
#include "app/ssh/ssh_workspace.h"
#include "app/workspace/key_bindings.h"
#include "app/workspace/palette_entries.h"
#include "app/workspace/startup_overrides.h"
#include "app/workspace/workspace.h"
#include "core/whitespace.h"
#include "gui/context.h"
#include "gui/div.h"
#include "gui/text.h"
#include "gui/window.h"
#include "platform/data_dir.h"
#include "platform/process.h"
#include "ui/icons.h"
#include "ui/reduce_motion.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;
namespace ss = settings_section;

namespace {

// Base of both links on the About page; the docs address is this text with a path added.
constexpr const char* kWebsite = "https://kelmo.app";

std::string version_title() { return "Version " + current_version(); }


// Last shares the return after the switch, so a value outside the enum also reads "Last used"
// instead of running off the end of the function.
std::string_view launch_label(LaunchMode m) {
    switch (m) {
        case LaunchMode::Kubernetes: return "Kubernetes";
        case LaunchMode::Ssh: return "SSH";
        case LaunchMode::Last: break;
    }
    return "Last used";
}

// The label is found by position, so kLabels must keep the order of StartView's values. One bounds
// check on the unsigned index sends anything out of range to "Overview".
std::string_view start_view_label(StartView v) {
    static constexpr std::string_view kLabels[] = {"Overview", "Pods", "Deployments", "Nodes", "Services", "Events"};
    const auto i = static_cast<std::size_t>(v);
    return i < std::size(kLabels) ? kLabels[i] : kLabels[0];
}


// Applies `change` to the live SSH preferences, writes them to their own file and notifies both
// the SSH entity and the workspace. A failed write does not undo the change: it stays in force in
// memory and the user gets a toast.
void save_ssh_prefs(Workspace& w, WorkspaceCx& cx, const std::function<void(SshPrefs&)>& change) {
    w.settings_state.open_settings_dropdown.reset();
    // Filled inside the update and shown after it returns, so the toast is raised on the
    // workspace's own context once the SSH entity is no longer being updated.
    std::optional<std::string> failure;
    w.ssh_workspace.update([&](SshWorkspace& ssh, gui::Context<SshWorkspace>& scx) {
        change(ssh.prefs);
        if (auto saved = serialize_ssh_prefs(ssh.prefs, ssh.prefs_path); !saved)
            failure = "Saving preferences failed: " + saved.error().chain();
        scx.notify();
    });
    if (failure) w.show_error_toast(cx, std::move(*failure));
    cx.notify();
}

}  // namespace

// Two fields take part: settings.kube_only is the user's saved choice, and kube_only is the mode
// in force, which is also on when the deployment fixes it. With a fixed deployment, a request to
// turn the mode off ends in an explanation and changes nothing.
void Workspace::set_kube_only(gui::Window& window, WorkspaceCx& cx, bool on) {
    if (kube_only_fixed && !on) return explain_ssh_off(cx);
    // Saves just on a real change. A call with the value already stored still runs the steps
    // below, which bring the mode in force and the view into line with it.
    if (on != settings.kube_only) {
        settings.kube_only = on;
        settings_state.open_settings_dropdown.reset();
        save_settings(cx);
    }
    kube_only = kube_only_fixed || on;
    if (kube_only) {
        // SSH mode must not outlive the switch, so it is left at once. The saved last_ssh is
        // cleared as well, or the settings would keep naming SSH as the last mode used.
        if (ssh_mode) {
            ssh_mode = false;
            if (settings.last_ssh) {
                settings.last_ssh = false;
                save_settings(cx);
            }
            open_popover = OpenPopover::None;
            // The SSH view may hold the focus and is going away, so the workspace takes it first;
            // an open settings window then takes it back.
            focus_handle.focus(window);
            // The settings window stays open over the view: its keys keep working.
            if (settings_state.settings_open) settings_state.settings_focus.focus(window);
        }
        // The section list leaves out the SSH group while kube_only is on. A user standing on one
        // of its two pages is moved to General, since the list would no longer show where they
        // are.
        if (settings_state.settings_section == ss::Connections || settings_state.settings_section == ss::Account)
            settings_state.settings_section = ss::General;
    }
    cx.notify();
}

void Workspace::check_now(WorkspaceCx& cx) { check_for_updates(*this, cx, true); }

// Builds the rows of all sections on each call; render_settings then filters them by section or by
// search words. The handlers run long after this returns, so they capture plain values and never
// the locals by reference, and take the workspace from their arguments.
std::vector<SettingsRow> Workspace::settings_rows(gui::Window& window, WorkspaceCx& cx) {
    // One copy serves the whole build. The handlers must write to w.settings instead, as a change
    // to this copy would be lost.
    const AppSettings s = settings;
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    const bool narrow = was_narrow;
    std::vector<SettingsRow> rows;
    // Returns a pointer into `rows`, which is good until the next push may move the storage. The
    // two callers that use it set `stacked` in the same statement and do not keep it.
    auto add = [&](SettingsSection sec, std::string group, std::string title, std::optional<std::string> desc,
                   AnyElement control) {
        rows.push_back(settings_row(sec, std::move(group), std::move(title), std::move(desc), std::move(control)));
        return &rows.back();
    };
    using W = Workspace;
    using Win = gui::Window;
    using C = WorkspaceCx;

    // General.
    add(ss::General, "Startup", "Open in", "The mode Kelmo starts in",
        settings_dropdown_of<LaunchMode>(
            *this, "launch", s.launch_mode, {LaunchMode::Last, LaunchMode::Kubernetes, LaunchMode::Ssh}, launch_label,
            [](W& w, LaunchMode v, Win&, C& c) {
                w.settings.launch_mode = v;
                w.save_settings(c);
            },
            window, cx));
    // The switch shows the mode in force, not the saved choice, so a fixed deployment draws it on.
    // A click there sends false, and set_kube_only answers with its explanation.
    add(ss::General, "Startup", "Kubernetes only",
        kube_only_fixed ? "This deployment has no SSH mode"
                        : "No SSH mode: Kelmo starts in Kubernetes and stays there",
        settings_switch(
            "kube-only", kube_only, [](W& w, bool v, Win& win, C& c) { w.set_kube_only(win, c, v); }, window, cx));
    add(ss::General, "Updates", "Automatic updates", "Downloads new versions in the background and installs them on quit",
        settings_switch(
            "updates", s.auto_update, [](W& w, bool v, Win&, C& c) { set_auto_update(w, c, v); },
            window, cx));
    add(ss::General, "Updates", version_title(), std::nullopt,
        settings_button("check", "Check now", "refresh", [](W& w, Win&, C& c) { w.check_now(c); }, cx));
    add(ss::General, "Help", "Welcome tour", "Kelmo's features, then sign in",
        settings_button(
            "tour", "Show", "player-play",
            [](W& w, Win& win, C& c) {
                // Settings closes before the tour opens, so the two are not up together.
                w.close_settings(win, c);
                open_tour(w, c);
            },
            cx));

    // Appearance.
    {
        const ThemePref mode = s.theme;
        auto tiles = div().flex_row().flex_wrap().gap(zpx(narrow ? 8 : 14));
        // tw by th is the size of a tile and pw by ph that of the miniature inside it. The narrow
        // miniature keeps nearly the same shape, 70 by 45 against 108 by 68.
        const float tw = narrow ? 88 : 136, th = narrow ? 62 : 88, pw = narrow ? 70 : 108, ph = narrow ? 45 : 68;
        const auto tint = static_cast<ui::Tint>(theme.tint);
        const std::pair<ThemePref, const char*> modes[] = {
            {ThemePref::System, "Auto"}, {ThemePref::Light, "Light"}, {ThemePref::Dark, "Dark"}};
        for (const auto& [value, caption] : modes) {
            AnyElement preview;
            // The Auto tile lays a clipped dark miniature over a whole light one. With pw at 108
            // the clipping box starts at 54 and is 54 wide, and the miniature inside is shifted by
            // -54, back to the preview's left edge, so the two pictures line up at the seam.
            if (value == ThemePref::System)
                // the left half of the light miniature beside the right half of the dark one
                preview = div()
                              .relative_pos()
                              .w(zpx(pw))
                              .h(zpx(ph))
                              .child(theme_preview(ui::apply_tint(false, tint), pw, ph))
                              .child(div()
                                         .absolute()
                                         .top(px(0))
                                         .left(zpx(pw / 2))
                                         .w(zpx(pw / 2))
                                         .h(zpx(ph))
                                         .overflow_hidden()
                                         .child(div().absolute().top(px(0)).left(zpx(-pw / 2)).child(
                                             theme_preview(ui::apply_tint(true, tint), pw, ph))));
            else preview = theme_preview(ui::apply_tint(value == ThemePref::Dark, tint), pw, ph);
            // The listener outlives this loop, so it captures a plain copy of the value.
            const ThemePref v = value;
            tiles.child(choice_tile(std::string("set-mode-") + caption, std::move(preview), tile_backdrop(tint, theme.dark), tw, th,
                                    caption, mode == value, theme)
                            .on_click(cx.listener([v](W& w, const ClickEvent&, Win& win, App&, C& c) {
                                // A tile is not a dropdown option, so it closes an open menu
                                // itself. The new theme is stored before apply_theme runs, because
                                // that call is handed no value.
                                w.settings.theme = v;
                                w.settings_state.open_settings_dropdown.reset();
                                w.save_settings(c);
                                w.apply_theme(win, c);
                            })));
        }
        add(ss::Appearance, "Look", "Mode", std::nullopt, std::move(tiles))->stacked = true;

        static constexpr const char* kTintCaptions[] = {"Graphite", "Blue",   "Purple", "Pink",
                                                        "Red",      "Orange", "Green",  "Teal"};
        auto tints = div().flex_row().flex_wrap().gap(zpx(10));
        // Captions pair with tints by number alone: kTintCaptions must keep the order of ui::Tint,
        // and the bound of 8 must equal its length. The same number marks the current tile and
        // goes to set_tint.
        for (std::uint8_t i = 0; i < 8; ++i) {
            const auto t = static_cast<ui::Tint>(i);
            // Each swatch is drawn in its own tint but in the current light or dark. The Mode
            // tiles above do the reverse, with their own light or dark and the current tint.
            tints.child(choice_tile("set-tint-" + std::string(ui::tint_name(t)), theme_preview(ui::apply_tint(theme.dark, t), 50, 34),
                                    tile_backdrop(t, theme.dark), 62, 46, kTintCaptions[i], theme.tint == i, theme)
                            .on_click(cx.listener([i](W& w, const ClickEvent&, Win& win, App&, C& c) { w.set_tint(win, c, i); })));
        }
        add(ss::Appearance, "Look", "Theme", std::nullopt, std::move(tints))->stacked = true;
    }
    // An option is checked when it equals the setting exactly. A zoom between the steps, such as
    // 1.15, shows as "115%" on the trigger while no option in the menu carries the check mark.
    add(ss::Appearance, "Look", "Interface zoom", "Also Ctrl++ and Ctrl+\u2212",
        settings_dropdown_of<float>(
            *this, "zoom", s.zoom, {0.8f, 0.9f, 1.0f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f}, zoom_label,
            [](W& w, float v, Win&, C& c) {
                // settings.zoom is the value that gets saved and w.zoom the workspace's own copy.
                // Setting one alone would leave them apart.
                w.settings.zoom = v;
                w.zoom = v;
                w.save_settings(c);
            },
            window, cx));
    add(ss::Appearance, "Motion", "Reduce motion", "Panels, tabs and menus switch without animating",
        settings_switch(
            "motion", s.reduce_motion,
            [](W& w, bool v, Win&, C& c) {
                w.settings.reduce_motion = v;
                w.save_settings(c);
                // The flag in ui is kept apart from the setting, so it has to be told as well;
                // saving alone would not pass the change on.
                ui::set_reduce_motion(v);
            },
            window, cx));
    add(ss::Appearance, "Layout", "Sidebar at launch", "Hide it to start with more room; Ctrl+B toggles it",
        settings_switch(
            "sidebar", s.sidebar_at_launch,
            [](W& w, bool v, Win&, C& c) {
                // Nothing but the setting changes: the sidebar on screen stays as it is, since the
                // choice is about the next launch.
                w.settings.sidebar_at_launch = v;
                w.save_settings(c);
            },
            window, cx));

    // Clusters: the contexts and kubeconfig files, then browsing and safety.
    render_settings_clusters(*this, rows, window, cx);
    add(ss::Clusters, "Browsing", "Start view", "The view a cluster opens on",
        settings_dropdown_of<StartView>(
            *this, "start-view", s.start_view,
            {StartView::Overview, StartView::Pods, StartView::Deployments, StartView::Nodes, StartView::Services,
             StartView::Events},
            start_view_label,
            [](W& w, StartView v, Win&, C& c) {
                w.settings.start_view = v;
                w.save_settings(c);
            },
            window, cx));
    add(ss::Clusters, "Browsing", "Rows per page", std::nullopt,
        settings_dropdown_of<std::uint64_t>(
            *this, "page-size", s.page_size, {100, 250, 500},
            [](std::uint64_t n) { return fmt::format("{} rows", n); },
            [](W& w, std::uint64_t v, Win&, C& c) {
                w.settings.page_size = v;
                w.save_settings(c);
                // A place counted in pages of the old size means another row in the new one: page
                // 3 starts at row 201 with 100 rows a page and at row 1001 with 500. So the size
                // is set first and the list then goes back to its first page.
                w.set_page_size(c, v);
                w.first_page(c);  // also when the size is the one in force
            },
            window, cx));
    add(ss::Clusters, "Browsing", "Live refresh", "How often the open cluster reloads; Ctrl+R reloads now",
        settings_dropdown_of<std::uint32_t>(
            *this, "refresh", s.refresh_secs, {0, 5, 8, 15, 30, 60}, refresh_interval_label,
            [](W& w, std::uint32_t v, Win&, C& c) {
                w.settings.refresh_secs = v;
                w.save_settings(c);
            },
            window, cx));
    add(ss::Clusters, "Browsing", "Hide managed fields", "In YAML, the server's bookkeeping is left out",
        settings_switch(
            "managed", s.hide_managed_fields,
            [](W& w, bool v, Win&, C& c) {
                w.settings.hide_managed_fields = v;
                // Like the zoom, this is held twice, as the saved setting and as the workspace's
                // own field, and both must change together.
                w.hide_managed_fields = v;
                w.save_settings(c);
            },
            window, cx));
    {
        gui::App& app = cx;
        // Taken from the read-only switches and not from `s`: this default lives in their own
        // preferences.
        const bool ro_default = read_only_switches(app).prefs.default_on;
        add(ss::Clusters, "Safety", "Read-only by default",
            "Hides every change to a cluster; a context can still opt out from its menu",
            settings_switch(
                "readonly", ro_default,
                [ro_default](W& w, bool, Win&, C& c) {
                    // The new value sent by the switch is ignored. toggle_read_only_default gets
                    // the value the switch was drawn with, captured when the row was built.
                    w.settings_state.open_settings_dropdown.reset();
                    w.toggle_read_only_default(c, ro_default);
                },
                window, cx));
    }

    // Logs.
    add(ss::Logs, "Loading", "Lines to load", "From the end of each container's log",
        settings_dropdown_of<std::uint32_t>(
            *this, "tail", s.log_tail, {100, 500, 1000, 5000, 0}, log_tail_label,
            [](W& w, std::uint32_t v, Win&, C& c) {
                // The logs panel's "Lines per container" step follows at once.
                w.dock.logs.tail = static_cast<LogTail>(app::log_tail_choice(v));
                // The setting keeps the plain line count, with 0 for the whole log, while the dock
                // keeps the matching LogTail choice. That is why v is converted for one and stored
                // as it is for the other.
                w.settings.log_tail = v;
                w.save_settings(c);
            },
            window, cx));
    add(ss::Logs, "Display", "Timestamps", std::nullopt,
        settings_switch(
            "timestamps", s.log_timestamps,
            [](W& w, bool v, Win&, C& c) {
                w.settings.log_timestamps = v;
                w.log_timestamps = v;
                w.save_settings(c);
            },
            window, cx));
    add(ss::Logs, "Display", "Wrap lines", std::nullopt,
        settings_switch(
            "wrap", s.log_wrap,
            [](W& w, bool v, Win&, C& c) {
                w.dock.logs.wrap = v;  // the open logs panel follows at once
                w.settings.log_wrap = v;
                w.save_settings(c);
            },
            window, cx));

    // Terminal and connections.
    const SshPrefs ssh_prefs = ssh_workspace.read().prefs;
    // The font size sits in the SSH preferences although it also covers pod shells and the dock.
    // Its handler therefore goes through apply_terminal_font_size and does not call save_settings
    // itself.
    add(ss::Terminal, "Text", "Font size", "Pod shells, the dock and SSH",
        settings_dropdown_of<float>(
            *this, "font", ssh_prefs.terminal_font_px, {11, 12, 13, 14, 15, 16, 18},
            [](float v) { return fmt::format("{} pt", static_cast<int>(std::lround(v))); },
            [](W& w, float v, Win&, C& c) { w.apply_terminal_font_size(c, v); }, window, cx));
    // The options are optionals, so having no shell set is a value of its own, told apart from any
    // named shell, and gets its text from shell_label.
    add(ss::Terminal, "Dock", "Shell", "For new tabs in the dock",
        settings_dropdown_of<std::optional<std::string>>(
            *this, "shell", s.shell, shell_choices(),
            [](const std::optional<std::string>& v) { return shell_label(v); },
            [](W& w, const std::optional<std::string>& v, Win&, C& c) {
                w.settings.shell = v;
                w.save_settings(c);
            },
            window, cx));
    // This row and the next belong to the SSH preferences, so they go through save_ssh_prefs,
    // which also closes the menu and reports a failed write. In the list, 0 reads "Off" and 120
    // reads "2 min".
    add(ss::Connections, "Hosts", "Keepalive", "Default for hosts without their own",
        settings_dropdown_of<std::uint32_t>(
            *this, "keepalive", ssh_prefs.default_keepalive_secs, {0, 15, 30, 60, 120}, keepalive_label,
            [](W& w, std::uint32_t v, Win&, C& c) {
                save_ssh_prefs(w, c, [v](SshPrefs& p) { p.default_keepalive_secs = v; });
            },
            window, cx));
    add(ss::Connections, "Hosts", "Host layout", std::nullopt,
        settings_dropdown_of<bool>(
            *this, "layout", ssh_prefs.grid_layout, {false, true},
            [](bool grid) { return std::string(grid ? "Grid" : "List"); },
            [](W& w, bool v, Win&, C& c) { save_ssh_prefs(w, c, [v](SshPrefs& p) { p.grid_layout = v; }); }, window,
            cx));

    render_settings_account(*this, rows, window, cx);

    // About.
    add(ss::About, "Kelmo", version_title(), std::nullopt,
        settings_button("about-check", "Check for updates", "refresh", [](W& w, Win&, C& c) { w.check_now(c); }, cx));
    add(ss::About, "Kelmo", "Website", std::nullopt,
        settings_button("site", "Open", "arrow-up-right", [](W&, Win&, C&) { (void)platform::open_with_default(kWebsite); },
                        cx));
    add(ss::About, "Kelmo", "Docs", std::nullopt,
        settings_button(
            "docs", "Open", "arrow-up-right",
            [](W&, Win&, C&) { (void)platform::open_with_default(std::string(kWebsite) + "/docs"); }, cx));
    // Linux desktops have no Explorer: the user's file manager opens the
    // folder through xdg-open, and the button names it the way they do.
    add(ss::About, "Kelmo", "Data folder", "Settings, vault and logs on this PC",
        settings_button(
            "data", "Show in Files", "folder",
            [](W&, Win&, C&) {
                // Like the links, a failure to open it is not reported; the folder is not made.
                std::error_code ec;
                // A relative data folder is resolved against the working directory, so the opener
                // gets a full path. The error_code overload keeps a failure here from throwing out
                // of the click handler.
                const auto dir = std::filesystem::absolute(platform::data_dir(), ec);
                (void)platform::open_with_default(dir.string());
            },
            cx));

    // Keybindings, after every other section.
    for (auto& row : keybinding_rows(*this, window, cx)) rows.push_back(std::move(row));
    return rows;
}

}  // namespace kelmo::app
