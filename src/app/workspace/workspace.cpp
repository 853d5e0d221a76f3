#include "app/ssh/ssh_chrome.h"
#include "app/workspace/workspace.h"
#include "app/agents/agent_event_loop.h"
#include "app/agents/agents_page_handlers.h"
#include "app/agents/approval_card.h"
#include "core/utf8.h"
#include "app/agents/agent_server_start.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>

#include "app/dock/dock_tabs.h"
#include "app/kc/helm/helm_state.h"
#include "app/ssh/account/account_sync.h"
#include "app/main/snapshot_driver.h"
#include "app/views/inspector/inspector_view.h"
#include "app/views/main_content.h"
#include "app/ssh/settings.h"
#include "app/ssh/terminal/terminal_tab.h"
#include "app/dock/dock_tabs.h"
#include "app/views/chrome/topbar_popovers.h"
#include "app/onboarding/tour.h"
#include "app/settings/keybinding_recording.h"
#include "app/settings/kubeconfig_files.h"
#include "app/settings/shared_settings.h"
#include "app/workspace/env_overrides.h"
#include "app/workspace/key_bindings.h"
#include "app/views/ka/script/script_player.h"
#include "app/workspace/snapshot_refresh.h"
#include "app/workspace/startup_overrides.h"
#include "core/free_memory.h"
#include "core/log.h"
#include "core/runtime.h"
#include "core/sleep.h"
#include "core/whitespace.h"
#include "gui/async_app.h"
#include "gui/context.h"
#include "gui/window.h"
#include "kube/catalog/resource_table.h"
#include "kube/demo/demo_snapshot.h"
#include "kube/catalog/api_resource.h"
#include "kube/catalog/resource_names.h"
#include "kube/kubeconfig.h"
#include "kube/dynamic_delete.h"
#include "kube/rbac/access_review.h"
#include "ui/reduce_motion.h"
#include "ui/text_selection.h"
#include "ui/theme.h"

namespace kelmo::app {

using kube::ResourceKind;
using std::chrono::milliseconds;

WorkspaceDeps default_workspace_deps() {
    WorkspaceDeps deps;
    deps.list_contexts = kube::list_contexts;
    deps.demo_snapshot = kube::demo::demo_snapshot;
    deps.start_load = [](std::string context, bool demo, kube::SnapshotSender sender) {
        kube::SnapshotDeps load_deps;
        load_deps.connect = kube::connect_with_client_cache;
        load_deps.demo_snapshot = kube::demo::demo_snapshot;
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

namespace {

bool index_is_demo(const std::vector<kube::ContextInfo>& contexts, std::size_t index) {
    return index >= contexts.size() || contexts[index].demo;
}

}  // namespace

// --- construction ---------------------------------------------------------------

Workspace Workspace::create(gui::Window& window, WorkspaceCx& cx, WorkspaceInit init) {
    Workspace w(shared_settings(cx.app()));
    w.deps = std::move(init.deps);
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

    // Coming back to the window brings the vault up to date with the service.
    w.subscriptions.push_back(w.intercept_plugin_keys(window, cx));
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
    const bool demo_built = index_is_demo(w.contexts, w.context_index);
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
    // empty ones dropped, so "prod, staging" names both.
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

void Workspace::create_inputs(gui::Window& window, WorkspaceCx& cx) {
    using ui::input::InputChanged;
    using ui::input::InputClearRequested;
    using ui::input::KelmoInput;
    using Input = gui::Entity<KelmoInput>;
    auto make = [&](const char* placeholder) {
        return cx.new_entity<KelmoInput>([&](KelmoInput::Cx& icx) { return KelmoInput(placeholder, window, icx); });
    };
    auto clear = [](const Input& input) {
        input.update([](KelmoInput& in, KelmoInput::Cx& icx) { in.set_text("", icx); });
    };
    filter_input = make("Filter resources\u2026");
    filter_input.update([](KelmoInput& in, KelmoInput::Cx&) { in.bare = true; });  // the search box draws the frame
    palette_input = make("Type a cluster, view, pod, or command\u2026");
    palette_input.update([](KelmoInput& in, KelmoInput::Cx&) { in.bare = true; });  // the palette's pill row is its frame
    logs_filter_input = make("Filter logs\u2026");
    // The search row of the dark logs panel is its surface: no box of its own, console colours.
    logs_filter_input.update([](KelmoInput& in, KelmoInput::Cx&) {
        in.bare = true;
        in.console = true;
    });
    access_query_input = make("get pods -n default");
    access_query_input.update([](KelmoInput& in, KelmoInput::Cx&) { in.bare = true; });  // its field draws the frame

    subscriptions.push_back(cx.subscribe<InputChanged>(
        filter_input, [](Workspace& w, const Input&, const InputChanged& e, WorkspaceCx& c) {
            w.filter_text = e.text;
            c.notify();
        }));
    subscriptions.push_back(cx.subscribe<InputClearRequested>(
        filter_input, [clear](Workspace& w, const Input& input, const InputClearRequested&, WorkspaceCx& c) {
            w.filter_text.clear();
            clear(input);
            c.notify();
        }));
    subscriptions.push_back(cx.subscribe<InputChanged>(
        logs_filter_input, [](Workspace& w, const Input&, const InputChanged& e, WorkspaceCx& c) {
            w.logs_filter_text = e.text;
            c.notify();
        }));
    // Escape in the log search ends it: the box closes and the keys go back to the workspace.
    subscriptions.push_back(cx.subscribe<InputClearRequested>(
        logs_filter_input,
        [clear, id = window.id()](Workspace& w, const Input& input, const InputClearRequested&, WorkspaceCx& c) {
            w.logs_filter_text.clear();
            clear(input);
            w.dock.log_search_open = false;
            if (gui::Window* win = c.app().window(id)) w.focus_handle.focus(*win);
            c.notify();
        }));
    subscriptions.push_back(cx.subscribe<InputChanged>(
        access_query_input, [](Workspace& w, const Input&, const InputChanged& e, WorkspaceCx& c) {
            w.kb.can_i_text = e.text;
            c.notify();
        }));
    subscriptions.push_back(cx.subscribe<ui::input::InputSubmitted>(
        access_query_input,
        [](Workspace& w, const Input&, const ui::input::InputSubmitted&, WorkspaceCx& c) { w.start_access_check(c); }));
    subscriptions.push_back(cx.subscribe<InputChanged>(
        palette_input, [](Workspace& w, const Input&, const InputChanged& e, WorkspaceCx& c) {
            w.palette_query = e.text;
            ++w.palette_query_generation;
            w.palette_selection = 0;
            c.notify();
        }));
    subscriptions.push_back(cx.subscribe<ui::input::InputSubmitted>(
        palette_input, [id = window.id()](Workspace& w, const Input&, const ui::input::InputSubmitted&, WorkspaceCx& c) {
            // Enter in the query runs the highlighted entry.
            if (gui::Window* win = c.app().window(id)) w.run_palette_selection(*win, c);
        }));
    subscriptions.push_back(cx.subscribe<InputClearRequested>(
        palette_input, [](Workspace& w, const Input&, const InputClearRequested&, WorkspaceCx& c) {
            w.palette_open = false;
            c.notify();
        }));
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

void Workspace::spawn_refresh_loop(WorkspaceCx& cx) {
    refresh_task = cx.spawn([](gui::WeakEntity<Workspace> self, gui::AsyncApp) -> core::Task<> {
        for (;;) {
            const std::uint32_t secs =
                self.update([](Workspace& w, WorkspaceCx&) { return w.settings.refresh_secs; }).value_or(8);
            co_await core::sleep_for(milliseconds(secs == 0 ? 3000 : std::uint64_t{secs} * 1000));
            self.update([&](Workspace& w, WorkspaceCx& c) {
                RefreshInputs in;
                in.waited_secs = secs;
                in.current_secs = w.settings.refresh_secs;
                in.live_refresh = w.live_refresh;
                in.loading = w.loading;
                in.in_flight = w.refresh_in_flight;
                in.real_cluster = scope_has_real_cluster(w.contexts, w.context_index, w.mesh_contexts);
                if (refresh_due(in)) w.load_snapshot(c);
            });
        }
    });
}

// --- toasts -----------------------------------------------------------------------

void Workspace::show_toast(WorkspaceCx& cx, std::string title, std::optional<std::string> detail,
                           std::optional<std::string_view> key, ToastKind kind, std::function<void()> retry) {
    auto shown = toasts.show(std::move(title), std::move(detail), key, kind == ToastKind::Failure, std::move(retry));
    for (auto id : shown.dismiss) dismiss_toast(cx, id);
    schedule_toast_expiry(cx, shown.expiry.id, shown.expiry.generation, shown.expiry.seconds);
    cx.notify();
}

void Workspace::dismiss_toast(WorkspaceCx& cx, std::uint64_t id) {
    if (!toasts.begin_dismiss(id)) return;
    cx.spawn([id](gui::WeakEntity<Workspace> self, gui::AsyncApp) -> core::Task<> {
          co_await core::sleep_for(milliseconds(ToastList::kFadeMs));
          self.update([&](Workspace& w, WorkspaceCx& c) {
              w.toasts.remove(id);
              c.notify();
          });
      }).detach();
    cx.notify();
}

void Workspace::schedule_toast_expiry(WorkspaceCx& cx, std::uint64_t id, std::uint64_t generation, int seconds) {
    cx.spawn([id, generation, seconds](gui::WeakEntity<Workspace> self, gui::AsyncApp) -> core::Task<> {
          co_await core::sleep_for(milliseconds(std::int64_t{seconds} * 1000));
          self.update([&](Workspace& w, WorkspaceCx& c) {
              switch (w.toasts.on_expiry(id, generation)) {
                  case ToastList::ExpiryVerdict::Stale: break;
                  case ToastList::ExpiryVerdict::Recheck:
                      w.schedule_toast_expiry(c, id, generation, ToastList::kHoverRecheckSeconds);
                      break;
                  case ToastList::ExpiryVerdict::Dismiss: w.dismiss_toast(c, id); break;
              }
          });
      }).detach();
}

void Workspace::set_toasts_hovered(WorkspaceCx& cx, bool over) {
    if (toasts.set_pointer_over(over)) cx.notify();
}

void Workspace::mark_toast_copied(WorkspaceCx& cx, std::uint64_t id) {
    if (Toast* t = toasts.find(id)) t->copied = true;
    cx.notify();
}

// --- views and selection -------------------------------------------------------------

void Workspace::set_view(WorkspaceCx& cx, ResourceKind kind) {
    if (was_narrow) sidebar_visible = false;
    if (kind == view) {
        cx.notify();
        return;
    }
    view = kind;
    selected_key.reset();
    inspector.reveal_secrets = false;
    stop_logs();  // the inspector's log stream goes with its row
    stop_exec_session();
    checked_rows.clear();
    if (kind == ResourceKind::Events || sort.key == SortKey::Key::Age || sort.key == SortKey::Key::Column) {
        sort = SortKey{};
        if (kind == ResourceKind::Events) sort.key = SortKey::Key::Age;
        sort_ascending = true;
    }
    const auto choices = kube::group_by_choices(kind);
    const bool keep = std::find(choices.begin(), choices.end(), group_by) != choices.end() ||
                      (group_by.tag == kube::GroupBy::Tag::Cluster && mesh_contexts.size() >= 2);
    if (!keep) {
        group_by = kube::GroupBy{};
        group_by_label = "None";
    }
    collapsed_groups.clear();
    opening_group.reset();
    selection_anchor.reset();
    ++view_generation;
    page_index = 0;
    table_scroll.scroll_to_top();
    open_popover = OpenPopover::None;
    prepare_view(cx, kind);
    cx.notify();
}

bool Workspace::apply_view_query(WorkspaceCx& cx, std::string_view text) {
    const auto resolved = kube::resolve_resource_alias(text, kb.api_resources, kb.aliases);
    if (resolved.view) {
        set_view(cx, *resolved.view);
        return true;
    }
    if (resolved.resource) {
        open_resource_type(cx, *resolved.resource);
        return true;
    }
    if (kb.api_context == current_context_name()) return false;
    kb.pending_view_query = std::string(text);
    return true;
}

const kube::ResourceRow* Workspace::selected_resource() const {
    if (!selected_key) return nullptr;
    // A tool page shows rows of other kinds in the inspector.
    const bool tool_row = main_page_for(false, false, view) == MainPage::ClusterTools && kb.tool_row_kind != ResourceKind::Other;
    for (const auto& row : snapshot.rows(tool_row ? kb.tool_row_kind : view)) {
        if (row.id != *selected_key) continue;
        // A slimmed row gives way to its full copy once that is here.
        if (row.object->is_object() && row.object->contains(kSlimMarker))
            if (auto full = details_cache.find(resource_version_key(row)); full != details_cache.end()) return &full->second;
        return &row;
    }
    return nullptr;
}

void Workspace::request_selection_details(WorkspaceCx& cx) {
    const kube::ResourceRow* row = selected_resource();
    if (!row || !row->object->is_object() || !row->object->contains(kSlimMarker)) return;
    std::string key = resource_version_key(*row);
    if (details_cache.contains(key) || !details_requested.insert(key).second) return;
    const std::size_t index = mesh_contexts.size() >= 2 && selected_cluster ? *selected_cluster : context_index;
    const bool demo = index_is_demo(contexts, index);
    const std::string context = index < contexts.size() ? contexts[index].name : std::string("no-context");
    // The full object comes with the row itself: the details step hands it back as it is.
    auto task = [](std::string, bool, kube::ResourceRow copy) -> core::Task<Result<kube::ResourceRow>> {
        co_return copy;
    }(context, demo, *row);
    auto running = std::make_shared<core::JoinHandle<Result<kube::ResourceRow>>>(
        core::spawn(core::background_executor(), std::move(task)));
    cx.spawn([running, key = std::move(key)](gui::WeakEntity<Workspace> self, gui::AsyncApp) -> core::Task<> {
          auto result = co_await *running;
          self.update([&](Workspace& w, WorkspaceCx& c) {
              w.details_requested.erase(key);
              if (result && *result) {
                  const kube::ResourceRow* selected = w.selected_resource();
                  std::erase_if(w.details_cache, [&](const auto& entry) {
                      return entry.first != key && !(selected && entry.second.name == selected->name);
                  });
                  w.details_cache.insert_or_assign(key, std::move(**result));
              }
              c.notify();
          });
      }).detach();
}

void Workspace::select_resource(WorkspaceCx& cx, const std::string& key) {
    if (selected_key == key) return;
    selected_key = key;
    selected_cluster = mesh_contexts.size() >= 2 ? row_cluster(key) : std::nullopt;
    // The inspector's sessions, logs and actions address the row's own cluster.
    set_action_cluster_from_row(key);
    request_selection_details(cx);
    reset_inspector_for_selection(cx);
    cx.notify();
}

void Workspace::resolve_popout_target(WorkspaceCx& cx) {
    if (!popout_target || popout_resolved) return;
    const PopoutTarget& t = *popout_target;
    const std::string target_key = popout_row ? popout_row->id : t.name;
    if (selected_key && *selected_key != target_key && selected_resource()) {
        popout_resolved = true;  // the user has moved on
        return;
    }
    const auto& rows = snapshot.rows(t.view);
    auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.id == target_key; });
    if (it == rows.end())
        it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.name == t.name && r.ns == t.ns; });
    if (it != rows.end()) {
        popout_resolved = true;
        selected_key.reset();
        const std::string key = it->id;
        const auto kind = t.view;
        // The popout shows its object as the selection of its own view.
        if (view != kind) view = kind;
        select_resource(cx, key);
        return;
    }
    if (loading || refresh_in_flight || !snapshot.lists.contains(t.view)) return;
    if (snapshot.summary.context != t.context && !current_is_demo()) return;  // still another context's data
    popout_resolved = true;
    cx.notify();
}

void Workspace::clear_selection(WorkspaceCx& cx) {
    selected_key.reset();
    inspector.reveal_secrets = false;
    stop_logs();
    stop_exec_session();
    cx.notify();
}

// --- table ------------------------------------------------------------------------------

void Workspace::rebuild_table_rows() {
    // A new snapshot has no list of the generic view: it takes the one held.
    if (view == ResourceKind::Dynamic && kb.dynamic_resource && !kb.dynamic_rows.empty() &&
        !snapshot.lists.contains(ResourceKind::Dynamic)) {
        snapshot.lists[ResourceKind::Dynamic] = kb.dynamic_rows;
        ++snapshot_counter;
    }
    TableRowsInputs in;
    in.rows_by_kind = &snapshot.lists;
    in.snapshot_generation = snapshot_counter;
    in.view_generation = view_generation;
    in.view_kind = view;
    in.namespace_scope = namespace_selection;
    in.filter_text = filter_text;
    in.sort = sort;
    in.ascending = sort_ascending;
    in.group_by = group_by;
    in.collapsed = &collapsed_groups;
    in.page_size = page_size;
    if (mesh_contexts.size() >= 2)
        in.cluster_label = [this](std::string_view key) -> std::optional<std::string> {
            const auto i = row_cluster(std::string(key));
            if (!i || *i >= contexts.size()) return std::nullopt;
            return context_label(contexts[*i].name);
        };
    if (table_rows.rebuild(in, page_index).page_reset) table_scroll.scroll_to_top();
}

std::vector<const kube::ResourceRow*> Workspace::visible_rows() const {
    return app::visible_rows(snapshot.rows(view), namespace_selection, filter_text, sort, sort_ascending);
}

// --- contexts and modes --------------------------------------------------------------

std::string Workspace::current_context_name() const {
    return context_index < contexts.size() ? contexts[context_index].name : std::string("no-context");
}

std::string Workspace::context_label(const std::string& context) const {
    auto it = settings.cluster_looks.find(context);
    if (it != settings.cluster_looks.end() && it->second.name) {
        const auto name = core::trim_whitespace(*it->second.name);
        if (!name.empty()) return std::string(name);
    }
    return context;
}

bool Workspace::current_is_demo() const { return index_is_demo(contexts, context_index); }

bool Workspace::is_read_only(gui::App& app, std::optional<std::string_view> context) const {
    if (action_dialogs.all_read_only) return true;
    // Read again at every guard: a switch flipped in any window holds here at once.
    return read_only_switches(app).prefs.is_read_only(context.value_or(std::string_view{}));
}

void Workspace::select_context(WorkspaceCx& cx, std::size_t index) {
    if (index >= contexts.size()) return;
    if (mesh_contexts.size() >= 2) {
        settings.mesh_contexts.clear();
        settings.save();
        if (group_by.tag == kube::GroupBy::Tag::Cluster) {
            group_by = kube::GroupBy{};
            group_by_label = "None";
        }
    }
    mesh_contexts.clear();
    mesh = MeshState{};
    action_cluster.reset();
    context_index = index;
    namespace_selection.reset();
    selected_key.reset();
    selected_cluster.reset();
    stop_exec_session();
    checked_rows.clear();
    selection_anchor.reset();
    opening_group.reset();
    usage_samples.clear();
    for (auto id : toasts.live_with_key("cluster-error")) dismiss_toast(cx, id);
    if (contexts[index].name != snapshot.summary.context) {
        snapshot = kube::ClusterSnapshot{};
        ++snapshot_generation;
        reset_cluster_state();
    }
    snapshot_error.reset();
    load_snapshot(cx);
}

void Workspace::reset_cluster_state() {
    inspector_row.reset();
    reset_browser_state();
    // A dialog raised for the cluster being left goes at once, without its fade.
    action_dialogs.action_modal.reset();
    action_dialogs.closing_action_modal.reset();
    // The log view starts over: a new request number drops the old stream's batches.
    stop_logs();
    ++dock.logs.request_id;
    dock.logs.clear();
    dock.logs.target_uid.reset();
    inspector.selected_container.reset();
    dock.log_search_open = false;
    logs_filter_text.clear();
    logs_filter_input.update([](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) { in.set_text("", icx); });
}

void Workspace::set_ssh_mode(WorkspaceCx& cx, bool on) {
    if (on) {
        if (kube_only) {
            explain_ssh_off(cx);
            return;
        }
        if (ssh_mode) return;
        ssh_mode = true;
        if (!settings.last_ssh) {
            settings.last_ssh = true;
            settings.save();
        }
    } else {
        if (!ssh_mode) return;
        ssh_mode = false;
        if (settings.last_ssh) {
            settings.last_ssh = false;
            settings.save();
        }
    }
    open_popover = OpenPopover::None;
    if (gui::Window* window = cx.app().window(window_id)) {
        if (!on) {
            focus_handle.focus(*window);
        } else {
            // The SSH side takes the keys: its active terminal when the terminal page shows.
            ssh_workspace.update([&](SshWorkspace& s, gui::Context<SshWorkspace>& sc) {
                if (s.view == SshView::Terminal) s.focus_active_terminal(*window, sc);
                else s.focus_handle.focus(*window);
            });
        }
    }
    cx.notify();
}

void Workspace::explain_ssh_off(WorkspaceCx& cx) {
    show_toast(cx,
               kube_only_fixed ? "SSH is off: this Kelmo is Kubernetes-only"
                               : "SSH is off: Kubernetes-only is on in Settings",
               std::nullopt, "kube-only", ToastKind::Failure);
}

void Workspace::record_usage_sample(bool append) { app::record_usage_sample(usage_samples, snapshot, append); }

// --- snapshot ---------------------------------------------------------------------------

void Workspace::reload_context_data(WorkspaceCx& cx) {
    kb.aliases = kube::load_resource_aliases();
    start_api_discovery(cx);
    load_snapshot(cx);
}

namespace {

// A big cluster's rows take long to free: the shown snapshot is swapped and
// the old one goes on the blocking pool, which then gives the pages back.
void release_in_background(kube::ClusterSnapshot old) {
    auto held = std::make_shared<kube::ClusterSnapshot>(std::move(old));
    // Moved in, not copied: a copy left here would free the rows on this thread
    // whenever the pool's thread drops its own first.
    core::spawn_blocking(std::function<void()>([held = std::move(held)]() mutable {
        held.reset();
        core::return_free_memory();
    }));
}

}  // namespace

void Workspace::load_snapshot(WorkspaceCx& cx) {
    // An index past a context list that shrank names no context: it is not
    // the demo cluster, and nothing is loaded or asked for until a context is chosen.
    if (mesh_contexts.size() < 2 && context_index >= contexts.size()) return;
    refresh_tool_data(cx);
    if (mesh_contexts.size() >= 2) return load_mesh_snapshot(cx);
    ++snapshot_generation;
    if (current_is_demo()) {
        // The demo cluster is built at once, and a load still running for
        // another context lands on an old generation.
        snapshot = deps.demo_snapshot();
        show_kept_demo_revisions(*this);  // a rollback done here outlives the rebuilt rows
        ++snapshot_counter;
        loading = false;
        refresh_in_flight = false;
        snapshot_error.reset();
        landing_task = {};
        record_usage_sample(true);
        cx.notify();
        return;
    }
    loading = true;
    refresh_in_flight = true;
    const std::uint64_t generation = snapshot_generation;
    auto [tx, rx] = core::channel<kube::SnapshotResult>();
    deps.start_load(current_context_name(), false, std::move(tx));
    landing_task = cx.spawn([rx = std::move(rx), generation](gui::WeakEntity<Workspace> self,
                                                            gui::AsyncApp) mutable -> core::Task<> {
        bool first = true;
        for (;;) {
            co_await core::sleep_for(milliseconds(kLandingPollMs));
            // A burst of results costs one update: only the newest is kept.
            std::optional<kube::SnapshotResult> last;
            bool closed = false;
            for (;;) {
                auto item = rx.try_recv();
                if (!item.has_value()) {
                    closed = item.is_closed();
                    break;
                }
                // A result overtaken in the same poll is freed off this thread too.
                if (last && *last) release_in_background(std::move(**last));
                last.emplace(std::move(*item));
            }
            if (last) {
                self.update([&](Workspace& w, WorkspaceCx& c) {
                    w.apply_snapshot_result(c, generation, std::move(*last), first);
                });
                first = false;
            }
            if (closed) {
                self.update([&](Workspace& w, WorkspaceCx& c) { w.finish_load(c, generation); });
                co_return;
            }
        }
    });
    cx.notify();
}


void Workspace::apply_snapshot_result(WorkspaceCx& cx, std::uint64_t generation, kube::SnapshotResult result,
                                      bool first) {
    if (generation != snapshot_generation) return;
    loading = false;
    if (!result) {
        std::string text = result.error().chain();
        const bool had_error = snapshot_error.has_value();
        snapshot_error = text;
        if (!had_error) {
            show_toast(cx, fmt::format("Couldn't connect to {}", context_label(current_context_name())),
                       std::move(text), "cluster-error", ToastKind::Failure, [weak = cx.weak_entity()] {
                           weak.update([](Workspace& w, WorkspaceCx& c) { w.load_snapshot(c); });
                       });
        }
        cx.notify();
        return;
    }
    kube::ClusterSnapshot next = std::move(*result);
    if (next.summary.context == snapshot.summary.context) carry_over_missing(snapshot, next);
    std::swap(snapshot, next);
    release_in_background(std::move(next));
    ++snapshot_counter;
    KELMO_LOG_INFO("kelmo::workspace", "snapshot of {} shown: load {}, {} kinds, {} pods", snapshot.summary.context,
                   generation, snapshot.lists.size(), snapshot.rows(ResourceKind::Pods).size());
    request_selection_details(cx);
    if (snapshot_error) {
        snapshot_error.reset();
        for (auto id : toasts.live_with_key("cluster-error")) dismiss_toast(cx, id);
    }
    record_usage_sample(first);
    cx.notify();
}

void Workspace::finish_load(WorkspaceCx& cx, std::uint64_t generation) {
    if (generation != snapshot_generation) return;
    refresh_in_flight = false;
    loading = false;
    cx.notify();
}

// --- settings and appearance ---------------------------------------------------------

void Workspace::apply_theme(gui::Window& window, WorkspaceCx& cx) {
    gui::App& app = cx;
    const auto tint = ui::parse_tint(env_value("KELMO_TINT").value_or(settings.tint));
    if (!app.has_global<ui::KelmoTheme>() || ui::KelmoTheme::global(app).tint != static_cast<std::uint8_t>(tint))
        ui::set_theme_tint(app, tint);
    if (env_present("KELMO_MODE")) return;  // start-up chose the mode from it
    const bool dark = settings.theme == ThemePref::Dark ||
                      (settings.theme == ThemePref::System && window.appearance() == gui::Appearance::Dark);
    if (ui::KelmoTheme::global(app).dark != dark) ui::set_theme_mode(app, dark);
}

void Workspace::set_tint(gui::Window& window, WorkspaceCx& cx, std::uint8_t tint) {
    settings.tint = std::string(ui::tint_name(static_cast<ui::Tint>(tint)));
    save_settings(cx);
    apply_theme(window, cx);
}

void Workspace::save_settings(WorkspaceCx& cx) {
    settings_state.open_settings_dropdown.reset();
    settings.save();
    cx.notify();
    cx.app().refresh_windows();  // the other windows show the same settings
}

template <class F>
void Workspace::change_look(WorkspaceCx& cx, const std::string& context, F change) {
    auto& look = settings.cluster_looks[context];
    change(look);
    if (look.empty()) settings.cluster_looks.erase(context);
    save_settings(cx);
}

void Workspace::set_cluster_name(WorkspaceCx& cx, const std::string& context, const std::string& name) {
    change_look(cx, context, [&](ClusterLook& l) {
        if (name.empty()) l.name.reset();
        else l.name = name;
    });
}

void Workspace::set_cluster_icon(WorkspaceCx& cx, const std::string& context, std::optional<std::string> icon) {
    change_look(cx, context, [&](ClusterLook& l) {
        // Icon and colour are cleared together.
        if (!icon) l.color.reset();
        l.icon = std::move(icon);
    });
}

// The swatch that calls this is named by its colour ("ctx-color-#16a34a"), as the
// clusters page names every choice tile by its value; the handler needs only the colour.
void Workspace::set_cluster_color(WorkspaceCx& cx, const std::string& context, std::optional<std::string> color) {
    change_look(cx, context, [&](ClusterLook& l) { l.color = std::move(color); });
}

void Workspace::set_cluster_icon_and_color(WorkspaceCx& cx, const std::string& context, std::string icon,
                                           std::string color) {
    change_look(cx, context, [&](ClusterLook& l) {
        l.icon = std::move(icon);
        l.color = std::move(color);
    });
}

void Workspace::set_cluster_look(WorkspaceCx& cx, const std::string& context, std::optional<std::string> name,
                                 std::optional<std::string> icon, std::optional<std::string> color) {
    // The picture stays: a look given as text (the script's "look" step) cannot
    // name one, and clearing it would strand the imported file in the data folder.
    change_look(cx, context, [&](ClusterLook& l) {
        l.name = std::move(name);
        l.icon = std::move(icon);
        l.color = std::move(color);
    });
}

void Workspace::restore_settings_defaults(gui::Window& window, WorkspaceCx& cx) {
    static constexpr std::array<const char*, 9> kSections = {"General",  "Appearance",  "Keybindings",
                                                             "Clusters", "Logs",        "Terminal",
                                                             "Connections", "Account",  "About"};
    const AppSettings defaults;
    switch (settings_state.settings_section) {
        case 0:
            settings.launch_mode = defaults.launch_mode;
            settings.kube_only = false;
            settings.auto_update = true;
            save_settings(cx);
            kube_only = kube_only_fixed;
            if (kube_only && ssh_mode) {
                ssh_mode = false;
                if (settings.last_ssh) {
                    settings.last_ssh = false;
                    save_settings(cx);
                }
                open_popover = OpenPopover::None;
                focus_handle.focus(window);
                if (settings_state.settings_open) settings_state.settings_focus.focus(window);
            }
            break;
        case 1:
            settings.theme = ThemePref::System;
            settings.tint = "graphite";
            settings.zoom = 1.0f;
            settings.reduce_motion = false;
            settings.sidebar_at_launch = true;
            save_settings(cx);
            ui::set_reduce_motion(false);
            zoom = 1.0f;
            apply_theme(window, cx);
            break;
        case 2:
            // A running recording stays; the map is rebuilt from the defaults.
            settings.keybindings.clear();
            save_settings(cx);
            rebuild_keymap(cx, settings.keybindings);
            break;
        case 3: {
            settings.start_view = StartView::Overview;
            settings.refresh_secs = 8;
            settings.page_size = 100;
            settings.hide_managed_fields = true;
            save_settings(cx);
            page_size = 100;
            page_index = 0;
            ++rows_version;
            hide_managed_fields = true;
            // Switches set to read-only stay; everything else goes back to writable.
            gui::App& app = cx;
            app.update_global<ReadOnlySwitches>([](ReadOnlySwitches& s, gui::App&) {
                s.prefs.default_on = false;
                std::erase_if(s.prefs.contexts, [](const auto& entry) { return !entry.second; });
                s.prefs.save();
            });
            break;
        }
        case 4:
            settings.log_tail = 500;
            settings.log_timestamps = true;
            settings.log_wrap = false;
            save_settings(cx);
            log_timestamps = true;
            dock.logs.wrap = false;
            dock.logs.tail = LogTail::Lines500;
            break;
        case 5:
            settings.shell.reset();
            save_settings(cx);
            apply_terminal_font_size(cx, 12);
            break;
        case 6:
        case 7: {
            std::optional<std::string> failure;
            const bool connections = settings_state.settings_section == 6;
            ssh_workspace.update([&](SshWorkspace& ssh, gui::Context<SshWorkspace>& scx) {
                if (connections) {
                    ssh.prefs.default_keepalive_secs = 30;
                    ssh.prefs.grid_layout = false;
                } else {
                    ssh.prefs.auto_lock_mins = 15;
                }
                if (auto saved = serialize_ssh_prefs(ssh.prefs, ssh.prefs_path); !saved)
                    failure = "Saving preferences failed: " + saved.error().chain();
                scx.notify();
            });
            if (failure) show_error_toast(cx, std::move(*failure));
            break;
        }
        default: break;
    }
    if (settings_state.settings_section < kSections.size())
        show_toast(cx, std::string(kSections[settings_state.settings_section]) + " restored to defaults");
    cx.notify();
}

namespace {

// A terminal takes a size (clamped to 9..24) only when it differs from its own.
void give_font_size(gui::Entity<ui::terminal::GhosttyTerminal>& view, float px) {
    const float clamped = std::clamp(px, 9.0f, 24.0f);
    view.update([&](ui::terminal::GhosttyTerminal& term, gui::Context<ui::terminal::GhosttyTerminal>& tcx) {
        if (std::abs(term.model().font_px() - clamped) > std::numeric_limits<float>::epsilon()) {
            term.set_font_px(clamped, tcx);
            tcx.notify();
        }
    });
}

}  // namespace

void Workspace::apply_terminal_font_size(WorkspaceCx& cx, float px) {
    settings_state.open_settings_dropdown.reset();
    // The SSH side stores the size, gives it to its terminal tabs and reports a failed write itself.
    ssh_workspace.update([&](SshWorkspace& ssh, gui::Context<SshWorkspace>& scx) { ssh.apply_terminal_font_size(px, scx); });
    give_font_size(inspector_terminal, px);
    if (dock.tabs)
        for (auto& tab : dock.tabs->tabs)
            if (auto* body = std::get_if<DockTerminalBody>(&tab.body)) give_font_size(body->view, px);
    cx.notify();
}

void Workspace::select_settings_section(WorkspaceCx& cx, std::uint8_t section) {
    auto& st = settings_state;
    st.settings_page_open = true;
    st.settings_section = section;
    st.open_settings_dropdown.reset();
    end_keybinding_recording(*this);
    if (!st.settings_query.empty()) clear_settings_search();
    cx.notify();
}

void Workspace::clear_settings_search() {
    settings_state.settings_query.clear();
    settings_state.settings_search_input.update(
        [](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) { in.set_text("", icx); });
}

void Workspace::close_settings(gui::Window& window, WorkspaceCx& cx) {
    // The section, the page flag and the search stay for the next opening;
    // only what is transient on the pages ends.
    auto& st = settings_state;
    end_keybinding_recording(*this);
    st.editing_look.reset();
    st.settings_open = false;
    st.open_settings_dropdown.reset();
    focus_handle.focus(window);
    cx.notify();
}

void Workspace::close_cluster_look_editor(gui::Window& window, WorkspaceCx& cx) {
    auto& st = settings_state;
    if (!st.editing_look) return;
    st.last_closed_look = ClosedLook{std::move(*st.editing_look), cx.app().now()};
    st.editing_look.reset();
    // The settings window is drawn inside the main view: its own handle takes
    // the focus back, else its keys (the next Escape) would reach the main view.
    st.settings_focus.focus(window);
    cx.notify();
}

void Workspace::on_look_name_changed(WorkspaceCx& cx, const std::string& text) {
    if (!settings_state.editing_look) return;
    const std::string context = *settings_state.editing_look;
    set_cluster_name(cx, context, std::string(core::trim_whitespace(text)));
}

void Workspace::on_settings_search_changed(WorkspaceCx& cx, const std::string& text) {
    settings_state.settings_query = text;
    settings_state.open_settings_dropdown.reset();
    cx.notify();
}

void Workspace::on_settings_search_escape(gui::Window& window, WorkspaceCx& cx) {
    // The field takes Escape before the window does: a query with text is
    // emptied, the window stays. The window's own order (settings_escape)
    // would close it with the query kept; the two rules disagree for the
    // focused search field, and this one, written for exactly that field,
    // wins there. An open editor or menu, or an empty query, leave it to the
    // window's order, which also holds while the focus is elsewhere in it.
    const auto& st = settings_state;
    if (st.settings_query.empty() || st.editing_look || st.open_settings_dropdown) {
        settings_escape(window, cx, was_narrow);
        return;
    }
    clear_settings_search();
    settings_state.settings_focus.focus(window);
    cx.notify();
}

// --- panes ------------------------------------------------------------------------------

void Workspace::press_pane_handle(WorkspaceCx& cx, PaneDrag pane, float pointer_x, int click_count) {
    if (click_count >= 2) {
        if (pane == PaneDrag::Sidebar) sidebar_width = 236;
        else inspector_width = 520;
        pane_drag = PaneDrag::Idle;
    } else {
        drag_start_x = pointer_x;
        drag_start_width = pane == PaneDrag::Sidebar ? sidebar_width : inspector_width;
        pane_drag = pane;
    }
    cx.notify();
}

void Workspace::drag_pane(WorkspaceCx& cx, float pointer_x) {
    if (pane_drag == PaneDrag::Idle) return;
    const float delta = (pointer_x - drag_start_x) / zoom;
    if (pane_drag == PaneDrag::Sidebar) sidebar_width = std::clamp(drag_start_width + delta, 170.0f, 420.0f);
    else inspector_width = std::clamp(drag_start_width - delta, 320.0f, 900.0f);
    cx.notify();
}

void Workspace::release_pane(WorkspaceCx& cx) {
    if (pane_drag == PaneDrag::Idle) return;
    pane_drag = PaneDrag::Idle;
    cx.notify();
}

}  // namespace kelmo::app
