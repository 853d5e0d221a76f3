// The window's set-up: a workspace made and wired to every feature (the SSH
// side, the agents, the tour, settings, the snapshot driver and the script),
// and started.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "app/kc/helm/demo_helm_histories.h"
#include "app/kc/helm/helm_state.h"
#include "app/agents/agent_event_loop.h"
#include "app/agents/agent_server_start.h"
#include "app/agents/agents_page_handlers.h"
#include "app/agents/approval_card.h"
#include "app/main/script/script_player.h"
#include "app/main/snapshot_driver.h"
#include "app/onboarding/tour.h"
#include "app/records/env_overrides.h"
#include "app/settings/kubeconfig_files.h"
#include "app/settings/settings_inputs.h"
#include "app/settings/shared_settings.h"
#include "app/ssh/account/account_sync.h"
#include "app/ssh/settings.h"
#include "app/ssh/ssh_chrome.h"
#include "app/ssh/ssh_workspace.h"
#include "app/views/inspector/inspector_view.h"
#include "app/workspace/key_bindings.h"
#include "app/workspace/snapshot_refresh.h"
#include "app/workspace/startup_overrides.h"
#include "app/workspace/workspace.h"
#include "core/runtime.h"
#include "core/utf8.h"
#include "gui/async_app.h"
#include "gui/context.h"
#include "gui/window.h"
#include "kube/catalog/api_resource.h"
#include "kube/catalog/resource_names.h"
#include "kube/catalog/resource_table.h"
#include "kube/demo/demo_snapshot.h"
#include "kube/dynamic_delete.h"
#include "kube/kubeconfig.h"
#include "kube/rbac/access_review.h"
#include "ui/reduce_motion.h"
#include "ui/text_selection.h"
#include "ui/theme.h"

namespace kelmo::app {

using kube::ResourceKind;

WorkspaceDeps default_workspace_deps() {
    WorkspaceDeps deps;
    deps.list_contexts = kube::list_contexts;
    deps.demo_snapshot = kube::demo::demo_snapshot;
    deps.start_load = [](std::string context, bool demo, kube::SnapshotSender sender, kube::PreviousRows previous) {
        kube::SnapshotDeps load_deps;
        load_deps.connect = kube::connect_with_client_cache;
        load_deps.demo_snapshot = kube::demo::demo_snapshot;
        load_deps.previous = std::move(previous);
        // Background work is never cancelled by the UI: nothing keeps the handle.
        core::spawn(core::background_executor(),
                    kube::load_snapshot(std::move(context), std::move(sender), demo, std::move(load_deps)))
            .detach();
    };
    deps.load_pdbs = [](std::string context, bool demo, kube::ApiResourceEntry type) -> core::Task<Result<kube::PdbList>> {
        auto fetch = kube::fetch_resource_table(std::move(context), demo, std::move(type), std::nullopt);
        auto table = co_await std::move(fetch);
        if (!table) co_return std::move(table).error();
        kube::PdbList objects;
        for (auto& row : table->rows) objects.push_back(std::move(row.object).take());
        co_return objects;
    };
    deps.onboarding_done = onboarding_done;
    deps.discover_api = [](std::string context) { return kube::discover_context_api_resources(std::move(context), false); };
    deps.review_access = kube::rbac::review_access;
    deps.delete_object_of_type = kube::delete_dynamic_object;
    return deps;
}

Workspace Workspace::create(gui::Window& window, WorkspaceCx& cx, WorkspaceInit init) {
    Workspace w(shared_settings(cx.app()));
    w.deps = std::move(init.deps);
    // The demo cluster keeps its Helm state once for the program: every demo snapshot this window builds
    // (at start, on a reload, a popout's first) shows the revisions a rollback in any window made.
    w.demo_helm = process_demo_helm(cx.app());
    if (w.deps.demo_snapshot)
        w.deps.demo_snapshot = [build = std::move(w.deps.demo_snapshot), helm = w.demo_helm] {
            kube::ClusterSnapshot snapshot = build();
            helm->show_revisions(kube::kDemoContextName, snapshot);
            return snapshot;
        };
    w.main = init.main;
    w.window_id = window.id();
    w.popout_target = std::move(init.popout);
    w.focus_handle = gui::FocusHandle::create();
    // A press in selectable text focuses the workspace, so the copy key copies
    // the selection instead of reaching a terminal that had focus. The app keeps
    // one such handle; the main window's workspace holds it.
    if (w.main) ui::set_selection_focus_target(cx.app(), w.focus_handle);

    // The settings' extra kubeconfig files take part in context discovery.
    kube::set_extra_kubeconfigs(AppSettings::load().kubeconfigs);

    w.contexts = w.deps.list_contexts();
    w.context_index = choose_context_index(env_value("KELMO_CONTEXT"), w.contexts);
    // A kubeconfig that cannot be read leaves the demo cluster alone: the window says why.
    if (w.main && w.contexts.size() == 1 && w.contexts.front().demo)
        if (auto unread = kube::kubeconfig_failure())
            w.show_error_toast(cx, "Couldn't read the kubeconfig", std::move(*unread));

    const bool view_override = env_present("KELMO_VIEW");
    w.create_inputs(window, cx);
    const auto view_value = env_value("KELMO_VIEW");
    const auto first_view = view_value ? builtin_view_name(*view_value) : std::nullopt;
    w.view = first_view.value_or(ResourceKind::Overview);
    if (w.view == ResourceKind::Events) w.sort.key = SortKey::Key::Age;

    // Quitting ends the .kelmo forwards: their listeners close with their rows.
    w.subscriptions.push_back(cx.app().on_quit([rows = std::weak_ptr(w.kelmo_forwards.shared_rows)](gui::App&) {
        if (auto list = rows.lock()) clear_service_forwards(*list);
    }));
    w.inspector_content = render_inspector_pane;
    w.inspector_terminal = cx.new_entity<ui::terminal::GhosttyTerminal>(ui::terminal::GhosttyTerminal{});
    // Resizes and input reach the inspector's shell once it connects.
    w.subscriptions.push_back(cx.subscribe<ui::terminal::TerminalEvent>(
        w.inspector_terminal, [](Workspace& ws, const gui::Entity<ui::terminal::GhosttyTerminal>&,
                                 const ui::terminal::TerminalEvent& e, WorkspaceCx& c) {
            ws.on_inspector_terminal_event(c, e);
        }));
    w.init_yaml_edit(window, cx);
    w.ssh_workspace =
        cx.new_entity<SshWorkspace>([&](gui::Context<SshWorkspace>& scx) { return SshWorkspace::create(window, scx); });
    w.subscriptions.push_back(cx.subscribe<SshNotice>(
        w.ssh_workspace, [](Workspace& ws, const gui::Entity<SshWorkspace>&, const SshNotice& n, WorkspaceCx& c) {
            // The raiser says whether it failed: judged by its words, a success naming a failure word was drawn red.
            ws.show_toast(c, n.text, std::nullopt, std::nullopt, n.error ? ToastKind::Failure : ToastKind::Done);
        }));
    w.subscriptions.push_back(
        cx.observe(w.ssh_workspace, [](Workspace&, const gui::Entity<SshWorkspace>&, WorkspaceCx& c) { c.notify(); }));
    // The start-up window alone runs the SSH side's start-up step (standing tasks, demo seeding), whichever mode
    // it opens in, Kubernetes-only too: that can be switched off later; its notices reach the toasts above.
    if (w.main && !w.popout_target)
        w.ssh_workspace.update([](SshWorkspace& s, gui::Context<SshWorkspace>& scx) { s.apply_startup_view(scx); });
    install_ssh_chrome(w);
    const auto& ssh = w.ssh_workspace.read();
    w.agents = AgentsState::create(AgentsStateDeps{ssh.vault, ssh.demo_folder, [&w] {
        std::vector<std::string> names;
        for (const auto& c : w.contexts)
            if (!c.demo) names.push_back(c.name);
        return names;
    }});
    w.settings_state = new_settings_inputs(window, cx);

    const ModeAtStart mode = mode_at_start(w.settings, w.popout_target.has_value());
    w.ssh_mode = mode.ssh;
    w.kube_only = mode.kube_only;
    w.kube_only_fixed = mode.kube_only_fixed;
    // The first-start tour, never in a Kubernetes-only window or a popout.
    if (!w.kube_only && !w.popout_target && w.deps.onboarding_done &&
        !w.deps.onboarding_done(env_present("KELMO_SNAPSHOT")))
        w.tour = tour_step_from_env();

    w.subscriptions.push_back(w.intercept_plugin_keys(window, cx));
    // Coming back to the window brings the vault up to date with the service.
    w.subscriptions.push_back(window.observe_activation([weak = cx.weak_entity()](gui::Window&, gui::App&) {
        weak.update([](Workspace& ws, WorkspaceCx&) {
            ws.ssh_workspace.update([](SshWorkspace& s, gui::Context<SshWorkspace>& sc) { sync_vault(s, false, sc); });
        });
    }));
    w.subscriptions.push_back(window.observe_appearance([weak = cx.weak_entity()](gui::Window& win, gui::App&) {
        weak.update([&](Workspace& ws, WorkspaceCx& c) {
            if (ws.settings.theme == ThemePref::System) ws.apply_theme(win, c);
        });
    }));

    // No context at all counts as the demo cluster's: the window opens on its data.
    const bool demo_built = w.current_is_demo();
    if (demo_built) w.snapshot = w.deps.demo_snapshot();
    w.loading = !demo_built;

    if (auto g = env_value("KELMO_GROUP_BY")) {
        w.group_by = group_by_override(*g, w.view);
        w.group_by_label = std::string(w.group_by.label());
    }

    w.action_dialogs = new_action_inputs(window, cx);
    w.updater = update_options_from_env(env_present("KELMO_SNAPSHOT"));
    w.dock = DockState::create();
    w.usage_samples.reserve(48);

    ui::set_reduce_motion(w.settings.reduce_motion);
    w.apply_theme(window, cx);
    w.zoom = clamp_zoom(w.settings.zoom);
    w.sidebar_visible = w.settings.sidebar_at_launch;
    if (!view_override) w.view = start_view_kind(w.settings.start_view);
    w.page_size = w.settings.page_size;
    w.hide_managed_fields = w.settings.hide_managed_fields;
    w.log_timestamps = w.settings.log_timestamps;
    w.dock.logs.wrap = w.settings.log_wrap;
    w.dock.logs.tail = static_cast<LogTail>(app::log_tail_choice(w.settings.log_tail));

    // Mesh: several contexts shown together.
    std::optional<std::vector<std::string>> mesh_names;
    // Cut like every list-valued start-up variable (the script's steps too): pieces trimmed,
    // empty ones dropped, so "prod, staging" names both. The other reading, raw pieces with
    // no trimming, would make " staging" match nothing; context names never start or end
    // in white space, so trimming loses no name and one cutting rule serves both variables.
    if (auto m = env_value("KELMO_MESH")) mesh_names = split_list_setting(*m, ',');
    else if (!env_present("KELMO_CONTEXT")) mesh_names = w.settings.mesh_contexts;
    if (mesh_names) {
        auto mesh = mesh_indexes(*mesh_names, w.contexts);
        if (mesh.size() >= 2) {
            w.mesh_contexts = std::move(mesh);
            w.context_index = w.mesh_contexts.front();
            w.snapshot = kube::ClusterSnapshot{};
            ++w.snapshot_counter;
            w.loading = true;
        }
    }

    if (w.popout_target) {
        const auto& t = *w.popout_target;
        w.ssh_mode = false;
        w.sidebar_visible = false;
        w.tour.reset();
        w.view = t.view;
        w.inspector_tab = t.tab;
        w.kb.tool_row_kind = t.view;
        auto it = std::find_if(w.contexts.begin(), w.contexts.end(), [&](const auto& c) { return c.name == t.context; });
        if (it != w.contexts.end()) {
            w.context_index = static_cast<std::size_t>(it - w.contexts.begin());
            if (w.snapshot.summary.context != t.context) {
                w.snapshot = it->demo ? w.deps.demo_snapshot() : kube::ClusterSnapshot{};
                w.loading = !it->demo;
                ++w.snapshot_counter;
            }
        }
        w.selected_key = t.name;
        w.popout_row = init.row;
        w.inspector_row = std::move(init.row);
    }

    if (demo_built) w.record_usage_sample(true);
    if (auto notice = ssh.startup_notice) w.show_error_toast(cx, std::move(*notice));  // the vault did not open
    w.inspector_terminal.update([&](ui::terminal::GhosttyTerminal& term, gui::Context<ui::terminal::GhosttyTerminal>& tcx) {
        term.set_font_px(std::clamp(ssh.prefs.terminal_font_px, 9.0f, 24.0f), tcx);
    });

    if (env_is("KELMO_PALETTE", "1")) w.palette_open = true;
    w.apply_settings_overrides(window);
    refresh_kubeconfig_files(w);
    if (w.main && !w.popout_target) {
        // Before the filter and the pages below: the index counts the rows of the view as it opens.
        if (auto inspect = env_value("KELMO_INSPECT")) {
            const auto n = parse_decimal_u64(*inspect);
            const auto rows = w.visible_rows();
            if (n && *n < rows.size()) {
                // As a click would: a mesh row's inspector acts on its own cluster.
                w.select_resource(cx, rows[*n]->id);
                const InspectorTab tab = inspector_tab_from_name(env_value("KELMO_TAB").value_or(""));
                w.select_inspector_tab(cx, tab == kTabInstances ? kTabOverview : tab);
            }
        }
    }

    if (w.current_is_demo()) {
        w.kb.api_resources = kube::builtin_api_resources();
        w.kb.api_context = w.current_context_name();
    }
    if (view_value) {
        if (auto page = page_view_name(*view_value)) {
            w.view = *page;
            w.prepare_view(cx, *page);
        } else if (view_value->starts_with("api:")) {
            w.apply_view_query(cx, std::string_view(*view_value).substr(4));
        } else if (view_value->starts_with(":")) {
            w.apply_view_query(cx, std::string_view(*view_value).substr(1));
        }
    }
    if (auto xray = env_value("KELMO_XRAY")) {
        // Only a kind of objects can root the trees; a page's name ("xray", "overview") is no kind.
        const auto resolved = kube::resolve_resource_alias(*xray, {}, {});
        if (resolved.view && kube::is_builtin_object_kind(*resolved.view)) w.kb.xray_root = *resolved.view;
    }
    if (auto f = env_value("KELMO_FILTER")) {
        w.filter_text = *f;
        w.filter_input.update([&](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) { in.set_text(*f, icx); });
    }
    if (auto q = env_value("KELMO_PALETTE_QUERY")) {
        w.palette_query = *q;
        w.palette_query_generation = 1;
        w.palette_input.update([&](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) { in.set_text(*q, icx); });
    }
    if (auto rbac = env_value("KELMO_RBAC")) {
        auto choice = parse_permissions_focus(*rbac);
        w.kb.permissions_focus = std::move(choice.focus);
        if (choice.roles_listing) w.kb.roles_listing = true;
    }
    if (auto cani = env_value("KELMO_CANI")) {
        w.kb.can_i_text = *cani;
        w.access_query_input.update(
            [&](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) { in.set_text(*cani, icx); });
    }
    if (auto checks = env_value("KELMO_CHECKS")) {
        if (*checks == "warn") w.kb.checks_severity = 1;
        else if (*checks == "error") w.kb.checks_severity = 2;
    }

    if (w.main && env_present("KELMO_SNAPSHOT")) {
        if (auto path = env_value("KELMO_SNAPSHOT")) w.snapshot_driver = start_snapshot_driver(window, cx, *path);
    }
    // The script drives the window the program started with (also a KELMO_POPOUT
    // start); a popout opened later would play it a second time.
    if (w.main) w.action_dialogs.script_task = start_script(window, cx);
    if (w.main && !w.popout_target)
        if (auto sample = env_value("KELMO_AGENT_APPROVAL"); sample && core::valid_utf8(*sample))
            w.agents.pending.push_back(sample_agent_approval(*sample));
    if (agent_server_wanted(w.main && !w.popout_target, env_present("KELMO_SNAPSHOT"), env_value("KELMO_AGENT_SERVER")))
        start_workspace_agent_server(w.agents);
    return w;
}

void Workspace::start(gui::Window& window, WorkspaceCx& cx) {
    kb.aliases = kube::load_resource_aliases();
    start_api_discovery(cx);
    if (scope_has_real_cluster(contexts, context_index, mesh_contexts)) load_snapshot(cx);
    spawn_refresh_loop(cx);
    // A popped-out window answers its start-up question as the main window does.
    if (env_value("KELMO_CANI")) start_access_check(cx);
    if (main && !popout_target && (agents.page_open || tour)) refresh_coding_agents(*this, cx);
    if (main && !popout_target) spawn_agent_event_loop(*this, window.id(), cx);
}

}  // namespace kelmo::app
