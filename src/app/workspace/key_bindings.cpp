/*
 * Turns one table of shortcuts, written in cmd- form, and the user's overrides into the bindings
 * of the keymap. Each row's keys are translated to ctrl forms and tied to a predicate that its
 * context gives; a row without an override may also get plain ctrl aliases. Conflict detection and
 * the shortcut hints use the same translation, so a change there reaches them too. Changing an
 * override edits only the map of overrides: the keymap follows when it is rebuilt, which clears it
 * and registers everything again in a fixed order.
 */
#include "app/workspace/key_bindings.h"

#include <algorithm>
#include <fmt/format.h>

#include "app/workspace/sheet_actions.h"
#include "app/workspace/workspace_actions.h"
#include "gui/app.h"
#include "gui/dispatch.h"
#include "gui/key_context.h"
#include "gui/keymap.h"
#include "gui/keystroke.h"
#include "ui/input/input_actions.h"
#include "ui/keystroke_label.h"

namespace kelmo::app {

namespace kw = kelmo_workspace;
using BC = BindingContext;

namespace {

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty, as an empty one is found at every
// position.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
}

// A focused terminal or code editor keeps the plain ctrl keys (Ctrl+N is the
// shell's next-history line); the ctrl-shift form of the same row is bound
// with no such exclusion, so it still reaches the workspace from there.
std::string alias_predicate(BindingContext c) {
    // A Global row's predicate is empty and can't be extended with "&&", so its alias is tied to
    // the workspace instead.
    const std::string base = c == BC::Global ? std::string("KelmoWorkspace") : std::string(binding_predicate(c));
    return base + " && !GhosttyTerminal && !CodeEditor";
}

// The position in the type list gives the id, the label and the key: the first type with prefix
// "dock" becomes "dock-1", "Tab 1" on cmd-1. The types must therefore be passed in tab order.
template <class... Tabs>
void add_tabs(std::vector<BindingSpec>& out, std::string_view prefix, std::string_view group, BC context) {
    const gui::AnyAction actions[] = {Tabs{}...};
    for (std::size_t i = 0; i < sizeof...(Tabs); ++i)
        out.push_back({fmt::format("{}-{}", prefix, i + 1), fmt::format("Tab {}", i + 1), std::string(group),
                       {fmt::format("cmd-{}", i + 1)}, actions[i], context});
}

}  // namespace

// The id is what overrides are looked up by, so renaming one cuts a row off from its override. The
// order of the rows counts as well: it is the order of registration, which decides between two
// rows that match the same key at the same depth.
std::vector<BindingSpec> default_keybindings() {
    std::vector<BindingSpec> t;
    // Only a size hint, with the nine dock tabs and nine SSH tabs included.
    t.reserve(52);
    auto row = [&](const char* id, const char* label, const char* group, std::vector<std::string> keys,
                   gui::AnyAction action, BC context) {
        t.push_back({id, label, group, std::move(keys), std::move(action), context});
    };
    row("quit", "Quit", "General", {"cmd-q"}, kw::Quit{}, BC::Global);
    row("settings", "Settings", "General", {"cmd-,"}, kw::OpenSettings{}, BC::Global);
    row("palette", "Command palette", "General", {"cmd-k"}, kw::OpenPalette{}, BC::Workspace);
    row("mode", "Switch Kubernetes and SSH", "General", {"cmd-shift-m"}, kw::ToggleMode{}, BC::Workspace);
    row("refresh", "Refresh", "General", {"cmd-r"}, kw::RefreshCluster{}, BC::Workspace);
    // Here cmd-l (lock) also becomes ctrl-shift-l, its form that reaches past a focused
    // terminal, where Ctrl+L clears the screen. The keymap's table gives that key to the
    // theme in Kubernetes mode and to the lock in SSH mode (the lock, registered later,
    // wins there), though the theme's own rule has its key in both modes: the keymap's
    // table is the more specific and holds. The theme stays one click away in SSH mode,
    // in the profile menu and the palette.
    row("theme", "Light or dark", "General", {"cmd-shift-l"}, kw::ToggleTheme{}, BC::Workspace);
    row("sidebar", "Sidebar", "View", {"cmd-b"}, kw::ToggleSidebar{}, BC::Workspace);
    row("find", "Find", "View", {"cmd-f"}, kw::FocusFilter{}, BC::Workspace);
    row("zoom-in", "Zoom in", "View", {"cmd-=", "cmd-+"}, kw::ZoomIn{}, BC::Global);
    row("zoom-out", "Zoom out", "View", {"cmd--"}, kw::ZoomOut{}, BC::Global);
    row("zoom-reset", "Actual size", "View", {"cmd-0"}, kw::ZoomReset{}, BC::Global);
    row("copy", "Copy", "Lists", {"cmd-c"}, kw::CopySelection{}, BC::Lists);
    row("select-all", "Select all", "Lists", {"cmd-a"}, kw::SelectAllText{}, BC::Lists);
    row("back", "Close or back", "Lists", {"escape"}, kw::EscapeAll{}, BC::Lists);
    row("up", "Previous row", "Lists", {"up"}, kw::NavUp{}, BC::Lists);
    row("down", "Next row", "Lists", {"down"}, kw::NavDown{}, BC::Lists);
    row("open", "Open row", "Lists", {"enter"}, kw::NavConfirm{}, BC::Lists);
    row("jump-overview", "Overview", "Kubernetes", {"cmd-1"}, kw::JumpOverview{}, BC::Workspace);
    row("jump-pods", "Pods", "Kubernetes", {"cmd-2"}, kw::JumpPods{}, BC::Workspace);
    row("jump-deployments", "Deployments", "Kubernetes", {"cmd-3"}, kw::JumpDeployments{}, BC::Workspace);
    row("jump-nodes", "Nodes", "Kubernetes", {"cmd-4"}, kw::JumpNodes{}, BC::Workspace);
    row("jump-services", "Services", "Kubernetes", {"cmd-5"}, kw::JumpServices{}, BC::Workspace);
    row("jump-events", "Events", "Kubernetes", {"cmd-6"}, kw::JumpEvents{}, BC::Workspace);
    row("dock", "Terminal dock", "Terminal dock", {"ctrl-`"}, kw::ToggleDock{}, BC::Kubernetes);
    row("dock-new", "New tab", "Terminal dock", {"cmd-t"}, kw::DockNewTab{}, BC::Kubernetes);
    row("dock-close", "Close tab", "Terminal dock", {"cmd-w"}, kw::DockCloseTab{}, BC::Kubernetes);
    row("dock-next", "Next tab", "Terminal dock", {"cmd-shift-]", "cmd-}", "ctrl-tab"}, kw::DockNextTab{},
        BC::Kubernetes);
    row("dock-prev", "Previous tab", "Terminal dock", {"cmd-shift-[", "cmd-{", "ctrl-shift-tab"}, kw::DockPrevTab{},
        BC::Kubernetes);
    add_tabs<kw::DockTab1, kw::DockTab2, kw::DockTab3, kw::DockTab4, kw::DockTab5, kw::DockTab6, kw::DockTab7,
             kw::DockTab8, kw::DockTab9>(t, "dock", "Terminal dock", BC::Dock);
    // cmd-t and cmd-w are also the dock's keys. The two sets don't clash because one predicate
    // demands ssh_mode and the other excludes it.
    row("ssh-new", "New connection", "SSH", {"cmd-t"}, kw::SshNewConnection{}, BC::Ssh);
    row("ssh-close", "Close tab", "SSH", {"cmd-w"}, kw::SshCloseTab{}, BC::Ssh);
    row("ssh-next", "Next tab", "SSH", {"cmd-shift-]", "cmd-}", "ctrl-tab"}, kw::SshNextTab{}, BC::Ssh);
    row("ssh-prev", "Previous tab", "SSH", {"cmd-shift-[", "cmd-{", "ctrl-shift-tab"}, kw::SshPrevTab{}, BC::Ssh);
    row("ssh-host", "New host", "SSH", {"cmd-n"}, kw::SshNewHost{}, BC::Ssh);
    row("ssh-lock", "Lock vault", "SSH", {"cmd-l"}, kw::SshLock{}, BC::Ssh);
    // In SSH mode ctrl-1 to ctrl-6 match both these tabs and the Kubernetes jumps, whose Workspace
    // predicate doesn't look at the mode. The tabs win there because they are registered later, so
    // they must stay below the jumps.
    add_tabs<kw::SshTab1, kw::SshTab2, kw::SshTab3, kw::SshTab4, kw::SshTab5, kw::SshTab6, kw::SshTab7, kw::SshTab8,
             kw::SshTab9>(t, "ssh", "SSH", BC::Ssh);
    return t;
}

std::string_view binding_predicate(BindingContext c) {
    switch (c) {
        // Global is the one context that neither asks for the workspace nor shuts out the
        // settings.
        case BC::Global: return {};
        case BC::Workspace: return "KelmoWorkspace && !KelmoSettings";
        // Leaving out terminals and editors lets them keep enter, escape, the arrows and ctrl-c
        // for themselves.
        case BC::Lists: return "KelmoWorkspace && !GhosttyTerminal && !CodeEditor && !KelmoSettings";
        case BC::Kubernetes: return "KelmoWorkspace && !ssh_mode && !KelmoSettings";
        // "Inside the dock of the workspace": an identifier holds only at the
        // element that declares it, and the dock's element declares KelmoDock
        // alone, so "KelmoWorkspace && ... && KelmoDock" could never hold. The
        // match lies at the dock's depth, deeper than the workspace's jumps
        // (ctrl-1 is the dock's tab there).
        case BC::Dock: return "KelmoWorkspace && !ssh_mode && !KelmoSettings > KelmoDock";
        case BC::Ssh: return "KelmoWorkspace && ssh_mode && !KelmoSettings";
    }
    return {};
}

// Translates the table's cmd- into this platform's modifier. "cmd-k" becomes "ctrl-shift-k", since
// the plain ctrl letters belong to a focused terminal; "cmd-1" becomes "ctrl-1"; "ctrl-tab" and
// "escape" have no cmd- and come back unchanged. Overrides pass through here too, so they may be
// written in either form.
std::string platform_keystroke(std::string_view keystroke, BindingContext context) {
    std::string out(keystroke);
    if (out.find("cmd-") == std::string::npos) return out;
    const auto dash = out.rfind('-');
    const std::string key = out.substr(dash + 1);
    const bool digits = !key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Lists rows stay plain because their predicate already keeps them out of terminals and
    // editors. A key that has a shift stays plain so that it doesn't get a second one:
    // "cmd-shift-m" becomes "ctrl-shift-m". "cmd--" ends in its own dash, so the key is empty here
    // and the result is "ctrl--".
    const bool plain = context == BC::Lists || key.empty() || digits || key == "+" || key == "," || key == "=" ||
                       out.find("shift-") != std::string::npos;
    replace_all(out, "cmd-", plain ? "ctrl-" : "ctrl-shift-");
    return out;
}

// An override replaces all of a row's defaults, not just one: zoom-in set to "cmd-j" loses both
// "cmd-=" and "cmd-+". An override that is present but empty leaves the row with no key.
std::vector<std::string> effective_keystrokes(const BindingSpec& spec, const KeybindingOverrides& overrides) {
    std::vector<std::string> source;
    if (auto it = overrides.find(spec.id); it != overrides.end()) {
        if (!it->second.empty()) source.push_back(it->second);
    } else {
        source = spec.defaults;
    }
    std::vector<std::string> out;
    for (const auto& k : source) {
        auto t = platform_keystroke(k, spec.context);
        // Duplicates are looked for after the translation, because two spellings can end up as one
        // key, as "cmd-k" and "ctrl-shift-k" do outside Lists.
        if (std::find(out.begin(), out.end(), t) == out.end()) out.push_back(std::move(t));
    }
    return out;
}

bool binding_contexts_overlap(BindingContext a, BindingContext b) {
    // Equal contexts and Global are settled first, so that two dock rows, or a dock row and a
    // Global one, still count as overlapping despite the dock rule below.
    if (a == BC::Global || b == BC::Global || a == b) return true;
    // The dock's tabs act only inside the dock; SSH never in Kubernetes mode.
    if (a == BC::Dock || b == BC::Dock) return false;
    const bool kube = a == BC::Kubernetes || b == BC::Kubernetes;
    const bool ssh = a == BC::Ssh || b == BC::Ssh;
    return !(kube && ssh);
}

std::vector<std::string> keystroke_conflicts(const BindingSpec& spec, const std::vector<BindingSpec>& rows,
                                             const KeybindingOverrides& overrides) {
    std::vector<std::string> out;
    const auto keys = effective_keystrokes(spec, overrides);
    if (keys.empty() || overrides.empty()) return out;
    for (const auto& other : rows) {
        if (other.id == spec.id || !binding_contexts_overlap(spec.context, other.context)) continue;
        // Keys that the default table shares on purpose are not reported: the theme and the SSH
        // lock both translate to ctrl-shift-l. A pair counts once at least one of its two rows has
        // an override.
        if (!overrides.contains(spec.id) && !overrides.contains(other.id)) continue;
        const auto theirs = effective_keystrokes(other, overrides);
        const bool shared = std::any_of(theirs.begin(), theirs.end(), [&](const std::string& k) {
            return std::find(keys.begin(), keys.end(), k) != keys.end();
        });
        if (shared) out.push_back(other.label);
    }
    return out;
}

// Gives the plain ctrl form of defaults whose translation gained a shift: "cmd-r" is bound as
// ctrl-shift-r and gets the alias "ctrl-r". "cmd-1" gets none, since it is ctrl-1 already. An
// overridden row has no aliases, so the user's key is its only one.
std::vector<std::string> ctrl_aliases(const BindingSpec& spec, const KeybindingOverrides& overrides) {
    std::vector<std::string> out;
    if (overrides.contains(spec.id)) return out;
    for (const auto& d : spec.defaults) {
        // The next test alone would let "cmd-shift-m" through, as its translation also starts with
        // "ctrl-shift-", and the alias would only repeat the row's own key.
        if (!d.starts_with("cmd-") || d.find("shift-") != std::string::npos) continue;
        if (!platform_keystroke(d, spec.context).starts_with("ctrl-shift-")) continue;
        std::string alias = d;
        replace_all(alias, "cmd-", "ctrl-");
        out.push_back(std::move(alias));
    }
    return out;
}

namespace {

// The table's bindings, ctrl aliases included, in registration order.
std::vector<gui::KeyBinding> table_bindings(const KeybindingOverrides& overrides) {
    std::vector<gui::KeyBinding> bindings;
    auto add = [&](std::string_view keys, const gui::AnyAction& action, std::string_view predicate) {
        // Unparsable keystrokes bind nothing, silently.
        if (auto b = gui::KeyBinding::make(keys, action, predicate)) bindings.push_back(std::move(*b));
    };
    for (const auto& spec : default_keybindings()) {
        const auto predicate = binding_predicate(spec.context);
        // A row with an empty override gets nothing from either loop and so stays unbound.
        for (const auto& k : effective_keystrokes(spec, overrides)) add(k, spec.action, predicate);
        for (const auto& alias : ctrl_aliases(spec, overrides)) add(alias, spec.action, alias_predicate(spec.context));
    }
    return bindings;
}

// Whether `keys` pressed in the workspace runs `spec`'s own command: another
// row may take the same key in that mode (ctrl-shift-l locks in SSH mode).
bool runs_own_command(const BindingSpec& spec, std::string_view keys, const KeybindingOverrides& overrides,
                      bool ssh_mode) {
    const auto pressed = gui::Keystroke::parse(keys);
    if (!pressed) return false;
    gui::Keymap map;
    // A throwaway keymap, built from the table alone, lets the keymap's own matching decide who
    // wins instead of a copy of its rules. Bindings of text inputs and sheets are not in it.
    map.add(table_bindings(overrides));
    // The stack is the bare workspace, with no dock, terminal or editor focused. For "dock-1" on
    // ctrl-1 the match is therefore the Overview jump, and the answer is false.
    const gui::KeyContext stack[] = {gui::KeyContext::parse(ssh_mode ? "KelmoWorkspace ssh_mode" : "KelmoWorkspace")};
    const auto match = map.match(*pressed, stack);
    return match && match->binding->action.name() == spec.action.name();
}

}  // namespace

// Adds to the keymap without clearing it, so a second call on its own would leave the earlier
// overrides' bindings in place; rebuild_keymap is the way to replace them.
void register_key_bindings(gui::App& app, const KeybindingOverrides& overrides) {
    std::vector<gui::KeyBinding> bindings = table_bindings(overrides);
    for (auto& b : ssh_sheet::sheet_key_bindings()) bindings.push_back(std::move(b));
    gui::keymap(app).add(std::move(bindings));
    app.refresh_windows();
}

void rebuild_keymap(gui::App& app, const KeybindingOverrides& overrides) {
    // Clearing also drops the text inputs' bindings, which is why they are registered again here.
    // They go in before the table and the sheets, and that order matters where matches are
    // otherwise equal.
    gui::keymap(app).clear();
    ui::input::register_input_key_bindings(app);
    register_key_bindings(app, overrides);
}

void install_key_bindings(gui::App& app, const KeybindingOverrides& overrides) {
    // The action registry is filled here and not in rebuild_keymap, so a change of overrides needs
    // only the rebuild.
    register_workspace_actions(gui::action_registry(app));
    rebuild_keymap(app, overrides);
}

// No value resets the row to its defaults, while an empty string is stored and unbinds it. An id
// that the table doesn't have is stored as well.
void apply_keybinding_override(KeybindingOverrides& overrides, const std::string& id,
                               const std::optional<std::string>& value) {
    if (!value) {
        overrides.erase(id);
        return;
    }
    for (const auto& spec : default_keybindings()) {
        // Choosing a row's sole default counts as a reset: stored as an override, "cmd-r" would
        // cost refresh its ctrl-r alias. A row with several defaults keeps the override, because
        // choosing "cmd-=" for zoom-in is also a choice against "cmd-+". The comparison is by
        // spelling, so "ctrl-shift-r" for refresh stays an override.
        if (spec.id == id && spec.defaults.size() == 1 && spec.defaults.front() == *value) {
            overrides.erase(id);
            return;
        }
    }
    overrides[id] = *value;
}

// Gives no hint for an unknown id, for an unbound row, or for a key that runs another command in
// the given mode.
std::optional<std::string> shortcut_hint(const KeybindingOverrides& overrides, std::string_view id, bool ssh_mode,
                                         bool as_bound) {
    for (const auto& spec : default_keybindings()) {
        if (spec.id != id) continue;
        std::string keys;
        if (auto it = overrides.find(spec.id); it != overrides.end()) {
            // An override binds only its own reading: show that one.
            if (it->second.empty()) return std::nullopt;
            keys = platform_keystroke(it->second, spec.context);
        } else {
            // The menu names the first default as written, not its translated
            // reading: "cmd-r" reads Ctrl+R, the plain chord its alias binds
            // beside ctrl-shift-r (the Keybindings page shows ctrl-shift-r).
            if (spec.defaults.empty()) return std::nullopt;
            keys = spec.defaults.front();
            if (as_bound) keys = platform_keystroke(keys, spec.context);
            else replace_all(keys, "cmd-", "ctrl-");
        }
        // The theme's ctrl-shift-l passes in Kubernetes mode but gives no hint in SSH mode, where
        // the lock takes it. A plain reading such as ctrl-r passes because the keymap tried here
        // holds the aliases too.
        if (!runs_own_command(spec, keys, overrides, ssh_mode)) return std::nullopt;
        return ui::keystroke_label(keys);
    }
    return std::nullopt;
}

// This list is kept by hand and not derived from the table, so the action of a new row has to be
// added here as well.
void register_workspace_actions(gui::ActionRegistry& r) {
    using namespace kelmo_workspace;
    r.add<NavUp>(), r.add<NavDown>(), r.add<NavConfirm>(), r.add<EscapeAll>(), r.add<CopySelection>();
    r.add<SelectAllText>(), r.add<JumpOverview>(), r.add<JumpPods>(), r.add<JumpDeployments>();
    r.add<JumpNodes>(), r.add<JumpServices>(), r.add<JumpEvents>(), r.add<Quit>(), r.add<OpenSettings>();
    r.add<OpenPalette>(), r.add<ToggleMode>(), r.add<RefreshCluster>(), r.add<ToggleTheme>();
    r.add<ToggleSidebar>(), r.add<FocusFilter>(), r.add<ZoomIn>(), r.add<ZoomOut>(), r.add<ZoomReset>();
    r.add<ToggleDock>(), r.add<DockNewTab>(), r.add<DockCloseTab>(), r.add<DockNextTab>(), r.add<DockPrevTab>();
    r.add<DockTab1>(), r.add<DockTab2>(), r.add<DockTab3>(), r.add<DockTab4>(), r.add<DockTab5>();
    r.add<DockTab6>(), r.add<DockTab7>(), r.add<DockTab8>(), r.add<DockTab9>();
    r.add<SshNewConnection>(), r.add<SshCloseTab>(), r.add<SshNextTab>(), r.add<SshPrevTab>();
    r.add<SshNewHost>(), r.add<SshLock>();
    r.add<SshTab1>(), r.add<SshTab2>(), r.add<SshTab3>(), r.add<SshTab4>(), r.add<SshTab5>();
    r.add<SshTab6>(), r.add<SshTab7>(), r.add<SshTab8>(), r.add<SshTab9>();
    r.add<ssh_sheet::SheetConfirm>(), r.add<ssh_sheet::SheetCancel>();
}

}  // namespace kelmo::app
