#pragma once
// The view record of one window: the Kubernetes side's state (contexts, view,
// selection, the cluster snapshot with its refresh, toasts, panes) and the
// records of the subsystems it owns. The root view renders the whole window
// from it every frame (main/root_view.cpp).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/records/agents_state.h"
#include "app/records/dock_state.h"
#include "app/records/kelmo_forwards.h"
#include "app/records/mesh_state.h"
#include "app/records/tour_state.h"
#include "app/records/app_settings.h"
#include "app/records/kubeconfig_file.h"
#include "app/records/read_only_prefs.h"
#include "app/records/settings_row.h"
#include "app/records/settings_state.h"
#include "app/updates/updater_state.h"
#include "app/workspace/action_dialog_state.h"
#include "app/workspace/extra_state.h"
#include "app/workspace/generic_delete.h"
#include "app/workspace/inspector_state.h"
#include "app/workspace/kb_state.h"
#include "app/workspace/open_popover.h"
#include "app/workspace/palette_item.h"
#include "app/workspace/popout_target.h"
#include "app/workspace/table_rows.h"
#include "app/workspace/toast.h"
#include "app/workspace/usage_history.h"
#include "app/workspace/yaml_edit_cluster.h"
#include "app/kit/code_editor/code_editor.h"
#include "core/task.h"
#include "gui/element.h"
#include "gui/entity.h"
#include "gui/focus.h"
#include "gui/input_event.h"
#include "gui/scroll_handle.h"
#include "gui/subscription.h"
#include "kube/catalog/column_sets.h"
#include "kube/catalog/api_discovery.h"
#include "kube/checks/cluster_checks.h"
#include "kube/cluster_snapshot.h"
#include "kube/context_list.h"
#include "kube/resource_row.h"
#include "kube/snapshot_loader.h"
#include "ui/input/kelmo_input.h"
#include "ui/theme.h"
#include "ui/terminal/ghostty_terminal.h"

namespace kelmo::gui {
class App;
class Window;
template <class T>
class Context;
}  // namespace kelmo::gui

namespace kelmo::app {

class Workspace;
using WorkspaceCx = gui::Context<Workspace>;
struct ExternalEdit;  // app/workspace/external_edit.h
struct HelmState;     // app/kc/helm/helm_state.h
class DemoHelmHistories;  // app/kc/helm/demo_helm_histories.h
class SshWorkspace;   // app/ssh/ssh_workspace.h

// What the workspace reaches outside itself; tests hand in fakes.
struct WorkspaceDeps {
    std::function<std::vector<kube::ContextInfo>()> list_contexts;
    std::function<kube::ClusterSnapshot()> demo_snapshot;
    // Starts one load of a context on the runtime; the load sends its
    // results into the sender and drops it when it ends. `previous` holds
    // the rows shown for that context, which the load may share objects with.
    std::function<void(std::string context, bool demo, kube::SnapshotSender sender, kube::PreviousRows previous)>
        start_load;
    // The objects of one API resource type in a context (the demo cluster's
    // from its inventory), for the checks' PodDisruptionBudgets; none: not loaded.
    std::function<core::Task<Result<kube::PdbList>>(std::string context, bool demo, kube::ApiResourceEntry type)>
        load_pdbs;
    // API discovery of a real context; none: not discovered.
    std::function<core::Task<Result<kube::DiscoveryResult>>(std::string context)> discover_api;
    // The event stream of one log request; none: the cluster's (kube::start_log_stream).
    std::function<core::Receiver<kube::LogEvent>(kube::LogRequest)> start_log_stream;
    // The server's answer to a "Can I" question; none: never asked.
    std::function<core::Task<kube::rbac::AccessReviewOutcome>(std::string context, kube::rbac::AccessQuery,
                                                               std::optional<kube::rbac::RbacSubject>)>
        review_access;
    // One object's delete for the generic Resources view; none: never deleted.
    GenericDeleteStep delete_object_of_type;
    // Whether the first-start tour is done (given the snapshot flag); none:
    // it never opens at start-up.
    std::function<bool(bool snapshot)> onboarding_done;
};
// The program's: kubeconfig contexts, the demo cluster and the client cache
// (main/window_setup.cpp).
WorkspaceDeps default_workspace_deps();

enum class PaneDrag : std::uint8_t { Sidebar = 0, Inspector = 1, Idle = 2 };

struct WorkspaceInit {
    std::optional<PopoutTarget> popout;
    std::optional<kube::ResourceRow> row;
    bool main = true;
    WorkspaceDeps deps;
};

class Workspace {
public:
    // Builds the record in its construction order and wires every feature
    // to it; never fails. The window's set-up: main/window_setup.cpp.
    static Workspace create(gui::Window& window, WorkspaceCx& cx, WorkspaceInit init);
    // Once, right after the workspace became the window's root view (main/window_setup.cpp).
    void start(gui::Window& window, WorkspaceCx& cx);
    // The root view (main/root_view.cpp).
    gui::AnyElement render(gui::Window& window, WorkspaceCx& cx);
    // The overview dashboard (views/overview/).
    gui::AnyElement render_overview(gui::Window& window, WorkspaceCx& cx);
    // The cluster tool pages (views/cluster_tools/, views/checks/, views/xray/, views/api_resources/).
    gui::AnyElement render_cluster_tools(gui::Window& window, WorkspaceCx& cx);
    gui::AnyElement render_checks(gui::Window& window, WorkspaceCx& cx);
    gui::AnyElement render_xray(gui::Window& window, WorkspaceCx& cx);
    gui::AnyElement render_api_resources(gui::Window& window, WorkspaceCx& cx);
    // Brings the checks report and its rows up to date with their inputs.
    void refresh_check_rows();
    // Opens a row of a tool page in the inspector (selection by key).
    void open_tool_row(WorkspaceCx& cx, kube::ResourceKind kind, const std::string& key);
    // Nothing while a load runs or, unless forced, while the budgets held are the current context's.
    // The budgets of every context the checks page shows (views/checks/workspace_checks.cpp).
    void load_pod_disruption_budgets(WorkspaceCx& cx, bool force);
    void load_context_budgets(WorkspaceCx& cx, const std::string& context, bool demo, bool current, bool force);
    // The side loads of every snapshot load.
    void refresh_tool_data(WorkspaceCx& cx);
    void refresh_xray_view();
    void toggle_xray_collapsed(WorkspaceCx& cx, const std::string& key);
    void select_xray_kind(WorkspaceCx& cx, kube::ResourceKind kind);
    void start_api_discovery(WorkspaceCx& cx);
    // Runs the "Can I" check of kb.can_i_text (workspace_access_check.cpp):
    // the explicit subject, else the permissions selection's (the page's default
    // when none is stored); nothing while a role is selected.
    void start_access_check(WorkspaceCx& cx, std::optional<kube::rbac::RbacSubject> subject = std::nullopt);
    void apply_access_review(WorkspaceCx& cx, std::uint64_t generation, kube::rbac::AccessReviewOutcome outcome);
    // The generic Resources view's delete (workspace_generic_delete.cpp): refused
    // with a toast while read-only or when the type has no "delete" verb.
    bool start_generic_delete(WorkspaceCx& cx, kube::ApiResourceEntry type, std::vector<GenericDeleteTarget> targets);
    void finish_generic_delete(WorkspaceCx& cx, const DeleteOutcome& outcome);
    // Drops the answers that belong to the cluster being left (with reset_cluster_state).
    void reset_browser_state();

    // --- mesh (mesh/workspace_mesh.cpp) ---------------------------------------------
    void load_mesh_snapshot(WorkspaceCx& cx);
    void apply_mesh_results(WorkspaceCx& cx, std::vector<std::pair<std::size_t, kube::SnapshotResult>> batch,
                            std::uint64_t generation, bool first);
    void finish_mesh_load(WorkspaceCx& cx, std::uint64_t generation);
    // The shown snapshot, the row origins and the error text from the contexts' data.
    void merge_mesh_snapshots();
    // A context option's check box: joins the context to the mesh or takes it out.
    void toggle_mesh_context(WorkspaceCx& cx, std::size_t index);
    gui::AnyElement render_context_option(WorkspaceCx& cx, std::size_t index, bool checked, const ui::KelmoTheme& theme);

    Workspace(Workspace&&) = default;
    Workspace& operator=(Workspace&&) = delete;  // `settings` is bound once

    // --- toasts -------------------------------------------------------------
    // `retry` repeats the operation that failed; without one no "Retry" is offered.
    // A toast of something done; a failure or a refusal raises show_error_toast (or says its kind here).
    // Raisers pass the kind their words used to decide: the mark guessed from the
    // words drew a success naming "error-page" red (see toast_mark).
    void show_toast(WorkspaceCx& cx, std::string title, std::optional<std::string> detail = std::nullopt,
                    std::optional<std::string_view> key = std::nullopt, ToastKind kind = ToastKind::Done,
                    std::function<void()> retry = nullptr);
    // A failure's or a refusal's toast ("Read-only"), drawn as one whatever its words.
    void show_error_toast(WorkspaceCx& cx, std::string title, std::optional<std::string> detail = std::nullopt,
                          std::function<void()> retry = nullptr) {
        show_toast(cx, std::move(title), std::move(detail), std::nullopt, ToastKind::Failure, std::move(retry));
    }
    void dismiss_toast(WorkspaceCx& cx, std::uint64_t id);
    void schedule_toast_expiry(WorkspaceCx& cx, std::uint64_t id, std::uint64_t generation, int seconds);
    // The stack's pointer-over flag; redraws when it changed.
    void set_toasts_hovered(WorkspaceCx& cx, bool over);
    void mark_toast_copied(WorkspaceCx& cx, std::uint64_t id);

    // --- views and selection -------------------------------------------------
    void set_view(WorkspaceCx& cx, kube::ResourceKind kind);
    void prepare_view(WorkspaceCx& cx, kube::ResourceKind kind);
    // A typed view name ("po", "svc", ...): true when handled.
    bool apply_view_query(WorkspaceCx& cx, std::string_view text);
    const kube::ResourceRow* selected_resource() const;
    void select_resource(WorkspaceCx& cx, const std::string& key);
    void clear_selection(WorkspaceCx& cx);
    // A popout window follows its target until the snapshot holds it, the
    // user selects another row, or the target is known to be gone.
    void resolve_popout_target(WorkspaceCx& cx);

    // --- table ------------------------------------------------------------------
    // Brings the prepared rows of the current view up to date (every frame).
    void rebuild_table_rows();
    // The rows of the current view that pass the namespace and the filter, sorted.
    std::vector<const kube::ResourceRow*> visible_rows() const;
    // Table interaction (workspace_table_state.cpp).
    void set_sort(WorkspaceCx& cx, const SortKey& key);
    void set_group_by(WorkspaceCx& cx, const kube::GroupBy& group_by);
    void clear_group_by(WorkspaceCx& cx) { set_group_by(cx, kube::GroupBy{}); }
    void toggle_group_by_menu(WorkspaceCx& cx);
    void toggle_group_collapsed(WorkspaceCx& cx, const std::string& group);
    void clear_filter(WorkspaceCx& cx);
    void clear_namespace_scope(WorkspaceCx& cx);
    void hide_column(WorkspaceCx& cx, kube::ResourceKind kind, const std::string& title);
    void restore_hidden_columns(WorkspaceCx& cx, kube::ResourceKind kind);
    std::size_t hidden_column_count(kube::ResourceKind kind) const;
    void first_page(WorkspaceCx& cx);
    void page_before(WorkspaceCx& cx, std::uint64_t n);
    void page_after(WorkspaceCx& cx, std::uint64_t n);
    void set_page_size(WorkspaceCx& cx, std::uint64_t size);
    // The row pointer handlers: press, move with the button held, plain release, right press.
    void row_press(WorkspaceCx& cx, const std::string& key, std::uint64_t position, bool ctrl, bool shift);
    void row_drag_over(WorkspaceCx& cx, std::uint64_t position);
    void row_release(WorkspaceCx& cx, const std::string& key, std::uint64_t position);
    void open_row_menu(WorkspaceCx& cx, const std::string& key, std::uint64_t position, gui::Point at);
    // A left release outside the rows ends a press or drag.
    void end_row_press();
    // Empties the ticked rows and forgets the range anchor.
    void clear_checked(WorkspaceCx& cx);

    // --- row actions and the action dialog (workspace_action_modal.cpp) -------------
    // The context a dialog or a bulk action addresses: the action cluster in a
    // table of several clusters, else the current context. What acts on one row
    // (the inspector, a row's menu entry) takes that row's own context instead.
    std::string acting_context_name() const;
    bool acting_context_is_demo() const;
    // The demo flag of the context of that name; true when no context has it.
    bool context_is_demo(const std::string& name) const;
    // The context a row of the shown snapshot belongs to: in a mesh its own
    // cluster, else the current context (none, "no-context", outside the list).
    const kube::ContextInfo* row_context(const std::string& key) const;
    std::string row_context_name(const std::string& key) const;
    bool row_context_is_demo(const std::string& key) const;
    // In a table of several clusters, the clusters of the ticked rows and the
    // selection (none for a key of no cluster); empty otherwise.
    std::set<std::optional<std::size_t>> ticked_clusters() const;
    // The context a bulk action on the ticked rows addresses when they are of
    // one cluster, else the acting context.
    std::string ticked_context_name() const;
    bool check_single_cluster(WorkspaceCx& cx);
    // The context index a mesh row came from; none outside a mesh or for an unknown key.
    std::optional<std::size_t> row_cluster(const std::string& key) const;
    void set_action_cluster_from_row(const std::string& key);
    // `ticked`: the targets are ticked rows (the bulk bar, the bulk menu); in a
    // table of several clusters the ticked rows must then be of one cluster,
    // which the delete addresses, however many targets remain.
    void confirm_delete(gui::Window& window, WorkspaceCx& cx, std::vector<ActionTarget> targets, bool ticked = false);
    // The delete of one row (the inspector's, a row menu's, a script's), on that row's own cluster.
    void confirm_row_delete(gui::Window& window, WorkspaceCx& cx, const kube::ResourceRow& row);
    void run_row_action(gui::Window& window, WorkspaceCx& cx, ActionKind action, const std::string& key);
    void open_set_image_modal(gui::Window& window, WorkspaceCx& cx, const kube::ResourceRow& row,
                              std::optional<std::string> container);
    void open_port_forward_modal(gui::Window& window, WorkspaceCx& cx, const kube::ResourceRow& row,
                                 std::optional<std::string> container);
    void open_action_modal(gui::Window& window, WorkspaceCx& cx, ActionDialog dialog);
    // The Benchmark dialog as its openers show it (the forwards list, a script
    // step): the forward's last run's figures, else empty inputs.
    void open_benchmark_dialog(gui::Window& window, WorkspaceCx& cx, std::uint64_t forward_id);
    void close_action_modal(gui::Window& window, WorkspaceCx& cx);
    // The primary button, `enter` and NavConfirm: hands the open dialog to the action engine.
    void submit_action_modal(gui::Window& window, WorkspaceCx& cx);

    // --- forwards (forwards/workspace_forwards.cpp, forwards/*_page.cpp) ----------
    // "Forward as .kelmo": refuses duplicates per context and host name.
    bool forward_resource(WorkspaceCx& cx, kube::ResourceKind kind, const kube::Json& object);
    bool forward_resource_on(WorkspaceCx& cx, kube::ResourceKind kind, const kube::Json& object,
                             const std::string& context);
    // Every Service of `ns`, each on its own cluster; given a cluster (the mesh
    // row the user chose), that cluster's Services only.
    void forward_namespace(WorkspaceCx& cx, const std::string& ns, std::optional<std::size_t> cluster = std::nullopt);
    void start_service_forward(WorkspaceCx& cx, kube::ForwardSpec spec, std::string context, bool announce);
    void apply_service_forward_result(WorkspaceCx& cx, std::uint64_t id, bool announce,
                                      Result<kube::RunningServiceForward> outcome);
    void stop_service_forward(WorkspaceCx& cx, std::uint64_t id);
    void ensure_kelmo_forward_ticker(WorkspaceCx& cx);
    void enable_kelmo_names(WorkspaceCx& cx);
    void restart_kelmo_forwards(WorkspaceCx& cx);
    // A pod forward on 127.0.0.1 (local port none: the system's choice).
    void start_pod_forward(WorkspaceCx& cx, kube::ResourceKind kind, std::string ns, std::string name,
                           std::uint16_t remote_port, std::optional<std::uint16_t> local_port);
    // Ends the forward and closes its Benchmark dialog when that is open.
    void stop_pod_forward(gui::Window& window, WorkspaceCx& cx, std::uint64_t id);
    void open_forward_url(std::uint64_t id);
    void ensure_forward_ticker(WorkspaceCx& cx);
    gui::AnyElement render_forwards_page(gui::Window& window, WorkspaceCx& cx);
    gui::AnyElement render_port_forwards_page(gui::Window& window, WorkspaceCx& cx);

    // --- contexts and modes -----------------------------------------------------
    void select_context(WorkspaceCx& cx, std::size_t index);
    void reset_cluster_state();
    // The SSH side on or off (ssh/ssh_mode.cpp).
    void set_ssh_mode(WorkspaceCx& cx, bool on);
    void explain_ssh_off(WorkspaceCx& cx);
    void record_usage_sample(bool append);
    // The full object of a slimmed selected row, fetched once per change key.
    void request_selection_details(WorkspaceCx& cx);
    // The current context's name, "no-context" outside the list.
    std::string current_context_name() const;
    // The name a context is shown by: its look's name when set, else its own.
    std::string context_label(const std::string& context) const;
    // The current context's name; with a mesh its two labels joined by " + ",
    // or the number of its contexts followed by " clusters".
    std::string scope_label() const;
    bool current_is_demo() const;
    // The guard of every change to a cluster: KELMO_READ_ONLY in this window,
    // else the process-wide switch of the context.
    bool is_read_only(gui::App& app, std::optional<std::string_view> context) const;

    // --- snapshot ---------------------------------------------------------------
    void load_snapshot(WorkspaceCx& cx);
    // A load the user asked for (Retry, the refresh key, the palette's and the menu's Refresh): its failure
    // is shown again even while the last one is held, else the ask would look unanswered. The periodic
    // refresh and the reloads after actions stay quiet while the error lasts.
    void reload_snapshot(WorkspaceCx& cx);
    // The user's refresh: aliases read again, a new discovery even for a
    // context already answered, and the snapshot loaded again.
    void reload_context_data(WorkspaceCx& cx);
    // One message of a load's channel, landing for generation `generation`.
    void apply_snapshot_result(WorkspaceCx& cx, std::uint64_t generation, kube::SnapshotResult result, bool first);
    void finish_load(WorkspaceCx& cx, std::uint64_t generation);

    // --- settings and appearance -----------------------------------------------
    void apply_theme(gui::Window& window, WorkspaceCx& cx);
    void set_tint(gui::Window& window, WorkspaceCx& cx, std::uint8_t tint);
    // The look editor's setters; a look left with nothing set is removed.
    void set_cluster_name(WorkspaceCx& cx, const std::string& context, const std::string& name);
    void set_cluster_icon(WorkspaceCx& cx, const std::string& context, std::optional<std::string> icon);
    void set_cluster_color(WorkspaceCx& cx, const std::string& context, std::optional<std::string> color);
    void set_cluster_icon_and_color(WorkspaceCx& cx, const std::string& context, std::string icon, std::string color);
    void set_cluster_look(WorkspaceCx& cx, const std::string& context, std::optional<std::string> name,
                          std::optional<std::string> icon, std::optional<std::string> color);
    // "Restore defaults" of the open settings section, then a toast.
    void restore_settings_defaults(gui::Window& window, WorkspaceCx& cx);
    void select_settings_section(WorkspaceCx& cx, std::uint8_t section);
    // Closes the settings window and forgets its search, dropdown and look editor.
    void close_settings(gui::Window& window, WorkspaceCx& cx);
    // Escape or Enter in the look name: remembers which context closed when.
    void close_cluster_look_editor(gui::Window& window, WorkspaceCx& cx);
    // Typing a look name names the edited context (trimmed); with no editor open nothing changes.
    void on_look_name_changed(WorkspaceCx& cx, const std::string& text);
    void on_settings_search_changed(WorkspaceCx& cx, const std::string& text);
    // Escape in an empty search closes the window, in a non-empty one clears it.
    void on_settings_search_escape(gui::Window& window, WorkspaceCx& cx);
    // The settings window (settings/settings_window.cpp, settings_pages.cpp, workspace_settings.cpp).
    gui::AnyElement render_settings(gui::Window& window, WorkspaceCx& cx);
    std::vector<SettingsRow> settings_rows(gui::Window& window, WorkspaceCx& cx);
    // Without a section toggles the window; with one opens it on that page.
    void open_settings(gui::Window& window, WorkspaceCx& cx, std::optional<SettingsSection> section = std::nullopt);
    void leave_settings_page(WorkspaceCx& cx);
    void toggle_settings_dropdown(WorkspaceCx& cx, const std::string& id, std::chrono::nanoseconds now);
    void dismiss_settings_dropdown(WorkspaceCx& cx, const std::string& id, std::chrono::nanoseconds now);
    // Look editor, then dropdown, then (narrow) the page, then the window.
    bool settings_escape(gui::Window& window, WorkspaceCx& cx, bool narrow);
    void set_kube_only(gui::Window& window, WorkspaceCx& cx, bool on);
    void check_now(WorkspaceCx& cx);
    // KELMO_SETTINGS (a page), with KELMO_SETTINGS_QUERY and KELMO_SETTINGS_DROPDOWN.
    void apply_settings_overrides(gui::Window& window);
    // Stores the SSH side's terminal font size and applies it (9 to 24 px) to
    // the inspector's terminal.
    void apply_terminal_font_size(WorkspaceCx& cx, float px);

    // --- inspector (views/inspector/, workspace_inspector.cpp there) -------------
    void select_inspector_tab(WorkspaceCx& cx, InspectorTab tab);
    void stop_exec_session();
    // Stops the old session first; nothing starts for a row without a terminal.
    void start_exec_session(WorkspaceCx& cx);
    bool exec_allowed(gui::App& app, const kube::ResourceRow& row) const;
    // The output's credits stay with it in the terminal until it is parsed.
    void apply_exec_batch(WorkspaceCx& cx, bool connected, ui::terminal::CreditedOutput output, bool ended,
                          const std::optional<std::string>& error, bool closed);
    void on_inspector_terminal_event(WorkspaceCx& cx, const ui::terminal::TerminalEvent& e);
    // After a selection change: masks, session and the tab's fallback or reload.
    void reset_inspector_for_selection(WorkspaceCx& cx);
    void close_inspector(gui::Window& window, WorkspaceCx& cx);
    void copy_kv_value(WorkspaceCx& cx, const std::string& key, const std::string& value);
    void load_crd_instances(WorkspaceCx& cx);

    // --- YAML edit (workspace_yaml_edit.cpp, views/inspector/yaml_edit_view.cpp) ----
    void init_yaml_edit(gui::Window& window, WorkspaceCx& cx);
    void begin_yaml_edit(const kube::ResourceRow& row, gui::Window& window, WorkspaceCx& cx);
    void fetch_edit_source(WorkspaceCx& cx, nlohmann::ordered_json row_object);
    void finish_edit_fetch(WorkspaceCx& cx, const std::string& key, Result<std::string> result);
    void apply_yaml_edit(WorkspaceCx& cx);
    void finish_edit_apply(WorkspaceCx& cx, const std::string& key, const std::string& name, EditApplyResult result);
    void reload_edit_source(WorkspaceCx& cx);
    void cancel_yaml_edit(gui::Window& window, WorkspaceCx& cx);
    void handle_yaml_editor_event(gui::Window* window, WorkspaceCx& cx, code_editor::CodeEditorEvent e);

    // --- browser chrome (views/chrome/, workspace_chrome.cpp there) ------------
    gui::AnyElement render_topbar(gui::Window& window, WorkspaceCx& cx);
    gui::AnyElement render_sidebar(gui::Window& window, WorkspaceCx& cx);
    // The context and namespace pickers while one is open (views/chrome/topbar_popovers.cpp).
    gui::AnyElement render_topbar_popovers(gui::Window& window, WorkspaceCx& cx);
    // The current context's picture (or the mesh's), `size` px, outlined in `outline`.
    gui::AnyElement render_context_badges(gui::Window& window, WorkspaceCx& cx, float size, gui::Hsla outline);
    // Opens `which`, or closes it when it is the one open.
    void toggle_popover(WorkspaceCx& cx, OpenPopover which);
    void close_popover(WorkspaceCx& cx);
    // Opens the command palette with an empty query and focuses its input.
    void open_palette(gui::Window& window, WorkspaceCx& cx);
    // A closed palette hands the keys back to what held them when it opened.
    void give_back_palette_keys(gui::Window& window);
    void toggle_sidebar_section(WorkspaceCx& cx, std::uint8_t section);
    // The brand mark: the overview, or the SSH side's hosts list.
    void go_home(WorkspaceCx& cx);
    // Flips the current context's switch, saves it and says so in a toast.
    void toggle_read_only(WorkspaceCx& cx);
    // Flips "Read-only by default" from the value the control was drawn with.
    void toggle_read_only_default(WorkspaceCx& cx, bool drawn_default);
    // What a switch turned on takes away: an exec session in the inspector.
    void drop_changes_for_read_only();
    void click_restart_to_update(gui::App& app, WorkspaceCx& cx);

    // --- keys (workspace_key_actions.cpp, key_bindings.h) -----------------------
    // The root element's listeners of the 51 workspace actions and the ":" key.
    gui::Div with_action_handlers(gui::Div root, WorkspaceCx& cx);
    // +1 in, -1 out, 0 back to 100 %, with a toast; stored in the settings.
    void change_zoom(WorkspaceCx& cx, int step);
    // Light when dark, else dark; stored as an explicit choice.
    void toggle_theme(WorkspaceCx& cx);
    // The profile menu's switch: as toggle_theme, with a "Switched to … mode" toast.
    void switch_theme_from_menu(WorkspaceCx& cx);
    gui::AnyElement render_profile_menu(gui::Window& window, WorkspaceCx& cx);
    // The visible row before (-1) or after (+1) the selected one; the first without one.
    void move_row_selection(WorkspaceCx& cx, int delta);
    // The log filter while the inspector shows logs, else the resource filter.
    void focus_filter(gui::Window& window, WorkspaceCx& cx);
    // "Close or back": one layer per press.
    void escape_all(gui::Window& window, WorkspaceCx& cx);
    // A shortcut captured (text), removed ("") or reset (nullopt): saved, keymap rebuilt.
    void set_keybinding(WorkspaceCx& cx, const std::string& id, const std::optional<std::string>& value);
    // A k9s plugin shortcut (on the selected row) or hotkey pressed on the
    // bare workspace; true when one matched.
    bool dispatch_hotkey(const gui::KeyDownEvent& e, gui::Window& window, WorkspaceCx& cx);
    // Runs dispatch_hotkey on this window's presses before the keymap resolves them.
    gui::Subscription intercept_plugin_keys(gui::Window& window, WorkspaceCx& cx);
    // ":" (or Shift-;) on the bare workspace: the palette's command key, which no plugin key takes.
    bool palette_command_key(const gui::KeyDownEvent& e, const gui::Window& window) const;
    // ":" on the bare workspace opens the palette in command mode; true when taken.
    bool start_palette_command(const gui::KeyDownEvent& e, gui::Window& window, WorkspaceCx& cx);

    // --- palette (views/chrome/workspace_palette.cpp, palette_overlay.cpp) -------
    // The entries for the current query, in display order; rebuilt on every call.
    std::vector<PaletteItem> palette_entries() const;
    PaletteRowFacts palette_row_facts() const;
    // The entries the palette draws (the first kPaletteRowsShown).
    std::size_t palette_item_count(gui::Window& window, WorkspaceCx& cx);
    // Enter: runs the highlighted entry when there is one among those drawn.
    void run_palette_selection(gui::Window& window, WorkspaceCx& cx);
    // Closes the palette, then does what the entry names.
    void run_palette_item(PaletteItem item, gui::Window& window, WorkspaceCx& cx);
    // A built-in type's view, else the listed type's own table.
    void open_resource_type(WorkspaceCx& cx, const kube::ApiResourceEntry& type);
    // The objects of the chosen type (kb.dynamic_resource), as the server's table;
    // nothing without a chosen type (workspace_dynamic_resources.cpp).
    void load_dynamic_resources(WorkspaceCx& cx);
    // A kind typed before the catalogue was known, once it is: its view, or a toast.
    void apply_pending_kind_query(WorkspaceCx& cx);
    // A window of its own for one object (popouts.cpp).
    void open_popout(WorkspaceCx& cx, const kube::ResourceRow& row, InspectorTab tab = 0);
    gui::AnyElement render_palette(gui::Window& window, WorkspaceCx& cx);

    // --- logs panel (views/logs/workspace_logs.cpp) ----------------------------
    // Resets the log view for the selection and starts its lines (demo) or its stream.
    void open_logs_for_selection(WorkspaceCx& cx);
    // Drops the feed, which stops the request's streams.
    void stop_logs();
    // False when the batch belongs to an older request (the feed then stops).
    bool apply_log_batch(WorkspaceCx& cx, std::vector<kube::LogEvent> events, std::uint64_t request, bool closed);
    void pick_container(WorkspaceCx& cx, const std::string& name, bool logs_menu);
    void set_log_since(WorkspaceCx& cx, LogSince since);
    void set_log_tail(WorkspaceCx& cx, LogTail tail);
    // The shown lines as export text to the clipboard (all, or those on screen), with a toast.
    void copy_log_lines(gui::App& app, WorkspaceCx& cx, bool on_screen);
    // Closes the search row: text emptied, field cleared, focus back to the workspace.
    void close_log_search(gui::Window& window, WorkspaceCx& cx);

    // --- panes --------------------------------------------------------------------
    void press_pane_handle(WorkspaceCx& cx, PaneDrag pane, float pointer_x, int click_count);
    void drag_pane(WorkspaceCx& cx, float pointer_x);
    void release_pane(WorkspaceCx& cx);

    // --- state ------------------------------------------------------------------
    WorkspaceDeps deps;
    bool main = true;
    gui::WindowId window_id = 0;  // the window this workspace is the root view of

    std::vector<kube::ContextInfo> contexts;
    std::size_t context_index = 0;
    std::vector<std::size_t> mesh_contexts;
    MeshState mesh;
    kube::ClusterSnapshot snapshot;
    std::uint64_t snapshot_counter = 1;
    std::uint64_t snapshot_generation = 0;
    std::optional<std::string> snapshot_error;
    std::uint64_t asked_load_generation = 0;  // the generation of the last load the user asked for
    bool loading = true;
    bool refresh_in_flight = false;
    bool live_refresh = true;
    std::vector<UsageSample> usage_samples;

    kube::ResourceKind view = kube::ResourceKind::Overview;
    SortKey sort;  // Name; Age for events
    bool sort_ascending = true;
    kube::GroupBy group_by;
    std::string group_by_label = "None";
    std::string filter_text;
    std::uint64_t page_size = 100;
    std::uint64_t page_index = 0;
    // Advanced by sort, grouping, page and page-size changes and by closing a
    // group: replays the rows' reorganisation, not a refresh. Opening a group
    // animates only its rows (`opening_group`).
    std::uint64_t rows_version = 0;
    std::uint64_t view_generation = 0;
    std::optional<std::string> namespace_selection;
    std::string logs_filter_text;
    bool palette_open = false;
    gui::FocusHandle palette_return_focus;  // what had the keys when the palette opened
    std::string palette_query;
    std::uint64_t palette_query_generation = 0;
    std::size_t palette_selection = 0;

    std::set<std::uint8_t> collapsed_sections;  // sidebar sections folded in this window

    std::optional<std::string> selected_key;
    // In a table of several clusters: the context the selected row came from.
    std::optional<std::size_t> selected_cluster;
    // Full copies of slimmed rows by change key, and the keys being fetched.
    std::map<std::string, kube::ResourceRow> details_cache;
    std::set<std::string> details_requested;
    TableRows table_rows;
    std::set<std::string> collapsed_groups;
    std::set<std::string> checked_rows;
    // Hidden column titles per view kind.
    std::map<kube::ResourceKind, std::set<std::string>> hidden_columns;
    OpenPopover open_popover = OpenPopover::None;
    // Row selection: the shift-range anchor and the press in progress.
    std::optional<std::uint64_t> selection_anchor;
    bool press_active = false;
    bool dragging = false;
    std::optional<std::uint64_t> pressed_row;
    std::optional<std::string> row_menu_key;
    std::optional<gui::Point> row_menu_position;
    // Advanced by every change of grouping: the group-by label's cross-fade.
    std::uint64_t group_by_changes = 0;
    // The group expanded last and its own counter (its rows' opening animation).
    std::optional<std::pair<std::string, std::uint64_t>> opening_group;
    std::uint64_t group_openings = 0;
    // Tables of several clusters: the cluster the next action addresses (the
    // rows' own clusters are `mesh.row_origins`).
    std::optional<std::size_t> action_cluster;
    gui::ScrollHandle table_scroll;
    InspectorTab inspector_tab = 0;
    std::optional<kube::ResourceRow> inspector_row;
    std::uint64_t inspector_row_counter_ = 0;  // the snapshot the copy was taken from
    InspectorState inspector;
    std::optional<PopoutTarget> popout_target;
    std::optional<kube::ResourceRow> popout_row;
    bool popout_resolved = false;

    bool ssh_mode = false;
    bool kube_only = false;
    bool kube_only_fixed = false;

    // The program's settings, one record for all windows (shared_settings.h);
    // `settings` names it, so it is never null nor rebound.
    const std::shared_ptr<AppSettings> settings_store = std::make_shared<AppSettings>();
    AppSettings& settings = *settings_store;
    SettingsState settings_state;
    float zoom = 1.0f;
    bool sidebar_visible = true;
    float sidebar_width = 236.0f;
    float inspector_width = 520.0f;
    bool was_narrow = false;
    PaneDrag pane_drag = PaneDrag::Idle;
    float drag_start_x = 0;
    float drag_start_width = 0;
    bool hide_managed_fields = true;
    bool log_timestamps = true;
    std::optional<TourState> tour;  // empty while the tour is closed
    // The Clusters page's kubeconfig files, rebuilt when the settings window opens.
    std::vector<KubeconfigFile> kubeconfig_files;

    gui::Entity<SshWorkspace> ssh_workspace;
    KbState kb;
    AgentsState agents;
    UpdaterState updater;
    core::JoinHandle<> update_checks;  // the periodic check; dropping it stops it
    ActionDialogState action_dialogs;
    KelmoForwardsState kelmo_forwards;
    std::uint64_t next_pod_forward_id = 0;
    core::JoinHandle<> pod_forward_ticker;
    std::optional<std::uint64_t> copied_forward;  // its row shows the check mark for 1.4 s
    std::uint64_t copied_forward_generation = 0;
    DockState dock;

    ToastList toasts;
    gui::FocusHandle focus_handle;
    gui::Entity<ui::input::KelmoInput> filter_input;
    gui::Entity<ui::input::KelmoInput> palette_input;
    gui::Entity<ui::input::KelmoInput> logs_filter_input;
    // The "Can I" question of the permissions page (kb.can_i_text holds its text).
    gui::Entity<ui::input::KelmoInput> access_query_input;
    gui::Entity<ui::terminal::GhosttyTerminal> inspector_terminal;
    std::optional<YamlEditSession> yaml_edit;
    // The object open in an external editor (external_edit.h); dropping it
    // ends the watch and deletes the file, unless the file was kept on disk.
    std::shared_ptr<ExternalEdit> external_edit;
    // The Release tab's section, values mode, history and running action; made on first use.
    std::shared_ptr<HelmState> helm;
    // The demo cluster's Helm state, one for the whole program (demo_helm_histories.h); every demo
    // snapshot built here shows the revisions it holds.
    std::shared_ptr<DemoHelmHistories> demo_helm;
    gui::Entity<code_editor::CodeEditor> yaml_editor;

    // Regions drawn by subsystems that plug into the root view; empty ones
    // are not drawn.
    std::function<gui::AnyElement(Workspace&, gui::Window&, WorkspaceCx&)> sidebar_content;
    std::function<gui::AnyElement(Workspace&, gui::Window&, WorkspaceCx&)> inspector_content;
    // The SSH side's palette entries (hosts, snippets, tunnels, commands).
    std::function<std::vector<PaletteItem>()> ssh_palette_items;
    // The SSH side's vault switcher in the top bar.
    std::function<gui::AnyElement(Workspace&, gui::Window&, WorkspaceCx&)> vault_switcher;

    std::vector<gui::Subscription> subscriptions;
    core::JoinHandle<> refresh_task;
    core::JoinHandle<> landing_task;
    core::JoinHandle<> snapshot_driver;

    // Features' own per-window state (last, so it goes first).
    ExtraState extras;

private:
    explicit Workspace(std::shared_ptr<AppSettings> shared) : settings_store(std::move(shared)) {}
    // Closes the open settings dropdown, saves the settings and redraws.
    void save_settings(WorkspaceCx& cx);
    // Empties the settings search and its input.
    void clear_settings_search();
    template <class F>
    void change_look(WorkspaceCx& cx, const std::string& context, F change);
    void create_inputs(gui::Window& window, WorkspaceCx& cx);
    void spawn_refresh_loop(WorkspaceCx& cx);
    std::vector<PaletteItem> colon_lookup(const std::string& s) const;
    std::vector<PaletteItem> popout_palette_list(const std::string& q, const PaletteRowFacts& facts) const;
    std::vector<PaletteItem> default_palette_list(const std::string& q, std::vector<PaletteItem> ssh_items,
                                                  const PaletteRowFacts& facts) const;
};

// Lengths of the start-up choices shared with tests.
inline constexpr float kMinZoom = 0.7f;
inline constexpr float kMaxZoom = 1.6f;
// One zoom step from z: to the nearest tenth, within kMinZoom..kMaxZoom; step 0 is 1.0.
float next_zoom(float z, int step);
inline constexpr std::uint64_t kLandingPollMs = 40;

}  // namespace kelmo::app
