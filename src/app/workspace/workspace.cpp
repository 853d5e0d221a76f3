/*
 * Holds the workspace's behaviour behind its views: input events, the refresh loop, toasts,
 * selection, table inputs, context switches, snapshot loads and pane dragging. Handlers change the
 * workspace's fields and then call notify. A load runs elsewhere and sends its results through a
 * channel; a polling task hands the newest one to apply_snapshot_result, which swaps it in, and
 * finish_load ends the load once the channel closes. snapshot_generation numbers the loads, so
 * results of an overtaken load are dropped, while snapshot_counter tells the table that the rows
 * changed. Tasks hold the workspace weakly and reach it through update.
 */
#include "app/workspace/workspace.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>

#include "app/records/env_overrides.h"
#include "app/workspace/main_page.h"
#include "app/workspace/key_bindings.h"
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

namespace {

// An index outside the list counts as demo here, so a caller for whom that case matters must check
// the bound first, as load_snapshot does.
bool index_is_demo(const std::vector<kube::ContextInfo>& contexts, std::size_t index) {
    return index >= contexts.size() || contexts[index].demo;
}

}  // namespace

// Builds the four text inputs and ties each to the workspace field that mirrors its text. The
// inputs must exist before the subscriptions below, which name them. Handlers that need the window
// capture its id and look it up when the event arrives, because the window may be gone by then.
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
            // The text is held twice, in the input and in filter_text, so clearing has to empty
            // both; otherwise the box and the filtered table would disagree.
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
            // A changed query can give different entries, so the highlight returns to the first
            // one; keeping the old index could leave Enter running an entry the user never looked
            // at.
            ++w.palette_query_generation;
            w.palette_selection = 0;
            c.notify();
        }));
    subscriptions.push_back(cx.subscribe<ui::input::InputSubmitted>(
        palette_input, [id = window.id()](Workspace& w, const Input&, const ui::input::InputSubmitted&, WorkspaceCx& c) {
            // Enter in the query runs the highlighted entry.
            if (gui::Window* win = c.app().window(id)) w.run_palette_selection(*win, c);
        }));
    // Clearing the palette closes it, unlike the resource filter, which stays in place and is
    // emptied. The query text is not touched by this handler.
    subscriptions.push_back(cx.subscribe<InputClearRequested>(
        palette_input, [](Workspace& w, const Input&, const InputClearRequested&, WorkspaceCx& c) {
            w.palette_open = false;
            c.notify();
        }));
}

// Wakes at the configured interval and leaves the decision to load to refresh_due. The interval is
// read anew in each round, so a changed setting takes effect after the current sleep. Both the
// interval waited and the one now set are passed on, since the setting can change during the
// sleep.
void Workspace::spawn_refresh_loop(WorkspaceCx& cx) {
    refresh_task = cx.spawn([](gui::WeakEntity<Workspace> self, gui::AsyncApp) -> core::Task<> {
        for (;;) {
            const std::uint32_t secs =
                self.update([](Workspace& w, WorkspaceCx&) { return w.settings.refresh_secs; }).value_or(8);
            // An interval of 0 still wakes every 3 seconds, so a later change from 0 is noticed.
            // The widening comes before the multiplication because a 32-bit product would wrap
            // above 4,294,967 seconds.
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
    // The list decides what is replaced and which toasts exceed the limit; this method carries
    // that out with fades and timers. The toast keeps key as a view, so the caller must pass text
    // that outlives the toast, such as a literal.
    auto shown = toasts.show(std::move(title), std::move(detail), key, kind == ToastKind::Failure, std::move(retry));
    for (auto id : shown.dismiss) dismiss_toast(cx, id);
    // The timer carries the generation as well as the id, so on_expiry can tell a timer that has
    // been overtaken from the current one. Old timers are therefore left to run out rather than
    // cancelled.
    schedule_toast_expiry(cx, shown.expiry.id, shown.expiry.generation, shown.expiry.seconds);
    cx.notify();
}

// Starts the fade and removes the toast 240 ms later. begin_dismiss accepts a toast once, so an
// expiry and a click that fall together start a single removal timer and the second call does
// nothing.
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

// Waits, then asks the list for a verdict. Recheck starts another wait with the same id and
// generation but only one second long: a toast shown for 5 seconds that gets Recheck twice and
// then Dismiss begins to fade after about 7. Stale ends the chain without touching the toast.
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
    // The toast may have been removed between the click and this call, in which case find gives
    // null and there is nothing to mark.
    if (Toast* t = toasts.find(id)) t->copied = true;
    cx.notify();
}

// --- views and selection -------------------------------------------------------------

void Workspace::set_view(WorkspaceCx& cx, ResourceKind kind) {
    // This comes before the check for an unchanged view, so in a narrow window choosing the view
    // already shown still puts the sidebar away.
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
    // Sorting by age or by a kind's own column is not carried into another view, and Events always
    // starts with age. Any other sort key survives the switch together with its direction.
    if (kind == ResourceKind::Events || sort.key == SortKey::Key::Age || sort.key == SortKey::Key::Column) {
        sort = SortKey{};
        if (kind == ResourceKind::Events) sort.key = SortKey::Key::Age;
        sort_ascending = true;
    }
    const auto choices = kube::group_by_choices(kind);
    // Grouping survives only if the new kind offers the same choice. Grouping by cluster is
    // accepted separately, as long as at least two contexts are shown together.
    const bool keep = std::find(choices.begin(), choices.end(), group_by) != choices.end() ||
                      (group_by.tag == kube::GroupBy::Tag::Cluster && mesh_contexts.size() >= 2);
    if (!keep) {
        group_by = kube::GroupBy{};
        group_by_label = "None";
    }
    collapsed_groups.clear();
    opening_group.reset();
    selection_anchor.reset();
    // The generation goes into the inputs of rebuild_table_rows and marks the table's state as
    // belonging to a new view. The page and scroll position are reset alongside it, because an old
    // page number means nothing in another list.
    ++view_generation;
    page_index = 0;
    table_scroll.scroll_to_top();
    open_popover = OpenPopover::None;
    prepare_view(cx, kind);
    cx.notify();
}

// Returns false only when the text is unknown although the API resources held are those of the
// current context. While they belong to another context the text is stored in pending_view_query
// and the answer is true, which means accepted, not necessarily opened.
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

// The pointer leads into the snapshot or into details_cache, so it must not be kept across a
// snapshot swap or a change of the cache. Null means that nothing is selected or that the selected
// id is not among the current rows.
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

// Fetches the full copy of a selected row that is only held slimmed, for selected_resource to
// return later. Rows without the slim marker need nothing. It is called on selection and again
// after each new snapshot, so it has to be cheap when repeated.
void Workspace::request_selection_details(WorkspaceCx& cx) {
    const kube::ResourceRow* row = selected_resource();
    if (!row || !row->object->is_object() || !row->object->contains(kSlimMarker)) return;
    std::string key = resource_version_key(*row);
    // The cache is checked first; then the insert both tests and records that a request is
    // running. A second call for the same key before the first finishes therefore stops here.
    if (details_cache.contains(key) || !details_requested.insert(key).second) return;
    const std::size_t index = mesh_contexts.size() >= 2 && selected_cluster ? *selected_cluster : context_index;
    const bool demo = index_is_demo(contexts, index);
    const std::string context = index < contexts.size() ? contexts[index].name : std::string("no-context");
    // The full object comes with the row itself: the details step hands it back as it is.
    auto task = [](std::string, bool, kube::ResourceRow copy) -> core::Task<Result<kube::ResourceRow>> {
        // The row was passed by value, so the coroutine owns its copy and does not depend on the
        // snapshot, which may be swapped before this runs.
        co_return copy;
    }(context, demo, *row);
    auto running = std::make_shared<core::JoinHandle<Result<kube::ResourceRow>>>(
        core::spawn(core::background_executor(), std::move(task)));
    cx.spawn([running, key = std::move(key)](gui::WeakEntity<Workspace> self, gui::AsyncApp) -> core::Task<> {
          auto result = co_await *running;
          self.update([&](Workspace& w, WorkspaceCx& c) {
              // The mark is removed before the result is examined, so a failed request can be made
              // again at the next selection or snapshot.
              w.details_requested.erase(key);
              if (result && *result) {
                  const kube::ResourceRow* selected = w.selected_resource();
                  // Keeps the cache small: entries other than the new key and those bearing the
                  // selected row's name are dropped. The selected pointer may itself lead into
                  // this cache, but its own entry matches by name and so outlasts the sweep.
                  std::erase_if(w.details_cache, [&](const auto& entry) {
                      return entry.first != key && !(selected && entry.second.name == selected->name);
                  });
                  w.details_cache.insert_or_assign(key, std::move(**result));
              }
              c.notify();
          });
      }).detach();
}

// The key and cluster must be set before request_selection_details, which reads both. Choosing the
// current key again returns at once, so a caller that wants the full sequence for it has to reset
// selected_key first.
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

namespace {

// Two rules meet here: "-" in KELMO_POPOUT gives a target with no namespace, and a target whose
// object is not found gets the "no longer exists" card, which takes no namespace for a cluster-scoped
// object. For a namespaced kind that card would call a pod that is plainly there deleted, so the
// target names its object by name alone: the one row of that name, in whatever namespace. A name held
// in several namespaces stays unresolved, and its card names them.
template <class Rows>
auto only_row_named(const Rows& rows, const std::string& name) {
    auto first = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.name == name; });
    if (first == rows.end()) return first;
    auto second = std::find_if(std::next(first), rows.end(), [&](const auto& r) { return r.name == name; });
    return second == rows.end() ? first : rows.end();
}

}  // namespace

// Tries to match the popout's target with a row, and may be called again until popout_resolved is
// set. The id is tried first, then name with namespace, then the name alone if the target has no
// namespace. Success and a confirmed absence both set the flag, after which later snapshots no
// longer move the selection.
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
    if (it == rows.end() && !t.ns) it = only_row_named(rows, t.name);
    if (it != rows.end()) {
        popout_resolved = true;
        // Without this reset, select_resource would return early when the key is already selected
        // and would skip the cluster, the details and the inspector.
        selected_key.reset();
        const std::string key = it->id;
        const auto kind = t.view;
        // The popout shows its object as the selection of its own view.
        if (view != kind) view = kind;
        select_resource(cx, key);
        return;
    }
    // The target cannot be called missing yet while a load is running or this kind has no list. An
    // empty list that is present does count as an answer; an absent one does not.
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
        // The counter has to rise here because it is the generation handed to the table; the rows
        // have changed although no snapshot arrived.
        snapshot.lists[ResourceKind::Dynamic] = kb.dynamic_rows;
        ++snapshot_counter;
    }
    // The inputs point at the workspace's own lists and collapsed groups rather than copying them,
    // so this struct is meant for the call below and must not outlive it.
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

// Applies namespace, filter and sort but neither grouping nor paging, so it covers the rows of all
// pages. The pointers lead into the snapshot and end with it.
std::vector<const kube::ResourceRow*> Workspace::visible_rows() const {
    return app::visible_rows(snapshot.rows(view), namespace_selection, filter_text, sort, sort_ascending);
}

// --- contexts and modes --------------------------------------------------------------

std::string Workspace::current_context_name() const {
    return context_index < contexts.size() ? contexts[context_index].name : std::string("no-context");
}

// A custom name that is blank after trimming is ignored, so a name of three spaces shows the
// context's own name instead of an empty label.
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

// Leaves the old context completely before loading the new one. mesh_contexts must be empty by the
// time load_snapshot runs, or that call would take the path for several contexts. The saved list
// is cleared too, but settings are written only if several contexts were in use.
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
    // Choosing the context already shown keeps its rows on screen during the reload. For another
    // context the snapshot is emptied at once, so rows of the old cluster are not shown under the
    // new name.
    if (contexts[index].name != snapshot.summary.context) {
        snapshot = kube::ClusterSnapshot{};
        ++snapshot_generation;
        reset_cluster_state();
    }
    // Cleared before the load so that a failure in the new context counts as a first error and
    // raises its toast.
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

// The app:: prefix is needed because this member hides the free function of the same name.
void Workspace::record_usage_sample(bool append) { app::record_usage_sample(usage_samples, snapshot, append); }

// --- snapshot ---------------------------------------------------------------------------

void Workspace::reload_context_data(WorkspaceCx& cx) {
    kb.aliases = kube::load_resource_aliases();
    start_api_discovery(cx);
    reload_snapshot(cx);
}

// For loads someone asked for, as opposed to the refresh loop's. load_snapshot raises the
// generation, so it is read afterwards; apply_snapshot_result compares against it and reports a
// failure of this load even when an error is already standing.
void Workspace::reload_snapshot(WorkspaceCx& cx) {
    load_snapshot(cx);
    asked_load_generation = snapshot_generation;
}

namespace {

// A big cluster's rows take long to free: the shown snapshot is swapped and
// the old one goes on the blocking pool, which then gives the pages back.
void release_in_background(kube::ClusterSnapshot old) {
    // std::function requires a callable that can be copied, and the shared pointer provides that
    // without copying the rows.
    auto held = std::make_shared<kube::ClusterSnapshot>(std::move(old));
    // Moved in, not copied: a copy left here would free the rows on this thread
    // whenever the pool's thread drops its own first.
    core::spawn_blocking(std::function<void()>([held = std::move(held)]() mutable {
        // The rows must be freed first, or there would be no pages yet to give back.
        held.reset();
        core::return_free_memory();
    }));
}

}  // namespace

void Workspace::load_snapshot(WorkspaceCx& cx) {
    // An index past a context list that shrank names no context: it is not
    // the demo cluster, and nothing is loaded or asked for until a context is chosen.
    if (mesh_contexts.size() < 2 && context_index >= contexts.size()) return;
    // Runs ahead of the split below, so tool data is refreshed for a single context and for
    // several alike.
    refresh_tool_data(cx);
    if (mesh_contexts.size() >= 2) return load_mesh_snapshot(cx);
    ++snapshot_generation;
    if (current_is_demo()) {
        // The demo cluster is built at once, and a load still running for
        // another context lands on an old generation.
        snapshot = deps.demo_snapshot();  // with the demo's Helm state (Workspace::create)
        ++snapshot_counter;
        loading = false;
        refresh_in_flight = false;
        snapshot_error.reset();
        landing_task = {};
        record_usage_sample(true);
        cx.notify();
        return;
    }
    // The two flags end at different times: loading is cleared by the first result, so rows can be
    // shown, while refresh_in_flight lasts until the channel closes.
    loading = true;
    refresh_in_flight = true;
    const std::uint64_t generation = snapshot_generation;
    auto [tx, rx] = core::channel<kube::SnapshotResult>();
    // The rows shown for this context: the load shares its unchanged objects with them.
    kube::PreviousRows previous;
    // Rows of another context or of the demo cluster are not offered for sharing, since their
    // objects do not belong to this load.
    if (snapshot.summary.context == current_context_name() && !snapshot.summary.demo) previous = snapshot.lists;
    deps.start_load(current_context_name(), false, std::move(tx), std::move(previous));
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
            // The last result and the close can be found in the same poll. The result is applied
            // first and the load finished afterwards, so the final rows are not lost.
            if (last) {
                self.update([&](Workspace& w, WorkspaceCx& c) {
                    w.apply_snapshot_result(c, generation, std::move(*last), first);
                });
                // One load adds one usage sample: with three successful results arriving in
                // separate polls, the first appends and the other two replace it.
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
    // If load 7 is still sending when load 8 begins, the results of 7 stop here and change
    // nothing, not even the loading flag.
    if (generation != snapshot_generation) return;
    loading = false;
    if (!result) {
        std::string text = result.error().chain();
        const bool had_error = snapshot_error.has_value();
        snapshot_error = text;
        // A cluster that stays unreachable would otherwise raise a toast at every refresh. The
        // first failure is reported and the repeats are silent, until a load succeeds or someone
        // asks for one.
        if (!had_error || generation == asked_load_generation) {
            show_toast(cx, fmt::format("Couldn't connect to {}", context_label(current_context_name())),
                       std::move(text), "cluster-error", ToastKind::Failure, [weak = cx.weak_entity()] {
                           // The workspace owns the toast and the toast owns this callback, so a
                           // strong handle here would form a cycle and keep the workspace alive.
                           weak.update([](Workspace& w, WorkspaceCx& c) { w.reload_snapshot(c); });
                       });
        }
        cx.notify();
        return;
    }
    kube::ClusterSnapshot next = std::move(*result);
    // What the new snapshot lacks is taken from the old one only within the same context. It must
    // happen before the swap, while the old lists are still in place.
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

// Clears loading as well, because a load may close its channel without having sent any result. The
// generation check keeps an overtaken load from ending its successor.
void Workspace::finish_load(WorkspaceCx& cx, std::uint64_t generation) {
    if (generation != snapshot_generation) return;
    refresh_in_flight = false;
    loading = false;
    cx.notify();
}

// --- settings and appearance ---------------------------------------------------------

void Workspace::apply_theme(gui::Window& window, WorkspaceCx& cx) {
    gui::App& app = cx;
    // The environment value wins over the saved tint, so while it is set a choice made in the
    // settings is stored but not shown.
    const auto tint = ui::parse_tint(env_value("KELMO_TINT").value_or(settings.tint));
    if (!app.has_global<ui::KelmoTheme>() || ui::KelmoTheme::global(app).tint != static_cast<std::uint8_t>(tint))
        ui::set_theme_tint(app, tint);
    if (env_present("KELMO_MODE")) return;  // start-up chose the mode from it
    const bool dark = settings.theme == ThemePref::Dark ||
                      (settings.theme == ThemePref::System && window.appearance() == gui::Appearance::Dark);
    if (ui::KelmoTheme::global(app).dark != dark) ui::set_theme_mode(app, dark);
}

void Workspace::set_tint(gui::Window& window, WorkspaceCx& cx, std::uint8_t tint) {
    // Stored as a name, which apply_theme parses back, so the setting must be assigned before that
    // call.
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

// --- panes ------------------------------------------------------------------------------

void Workspace::press_pane_handle(WorkspaceCx& cx, PaneDrag pane, float pointer_x, int click_count) {
    // A double click restores the default width, 236 or 520, and cancels the drag that its first
    // press had started.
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
    // Pointer distance is divided by the zoom to get layout units: at zoom 2, moving 100 to the
    // right is 50 units, which takes the sidebar from 236 to 286 and the inspector from 520 to
    // 470. The width is computed from where the drag began, so a pointer that overshoots a limit
    // must come back to it before the pane moves again.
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
