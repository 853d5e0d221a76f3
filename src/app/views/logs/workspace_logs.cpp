// Opening the logs of the selection and feeding stream batches into the view.
#include <algorithm>

#include "app/records/log_feed.h"
#include "app/views/logs/logs_panel.h"
#include "app/views/table/resource_table_view.h"
#include "app/workspace/inspector_state.h"
#include "app/workspace/table_rows.h"
#include "gui/clipboard.h"
#include "ui/input/kelmo_input.h"
#include "app/workspace/workspace.h"
#include "core/sleep.h"
#include "core/try_recv.h"
#include "kube/logs/log_stream.h"

namespace kelmo::app {
namespace {

using kube::LogEvent;
using kube::ResourceKind;

// A pod row yields itself without a look at the snapshot; any other row yields the snapshot's pods
// that pod_belongs_to_workload accepts. The pointers borrow from both arguments, so neither may go
// away or change while the result is in use.
std::vector<const kube::ResourceRow*> workload_pods(const kube::ClusterSnapshot& snapshot,
                                                    const kube::ResourceRow& row) {
    std::vector<const kube::ResourceRow*> out;
    if (row.kind == ResourceKind::Pods) {
        out.push_back(&row);
        return out;
    }
    for (const auto& pod : snapshot.rows(ResourceKind::Pods))
        if (pod_belongs_to_workload(pod, row)) out.push_back(&pod);
    return out;
}

}  // namespace

// Both rows must share a namespace. The owner's controller group decides first; failing that, the
// pod name must be the workload name followed by '-': for "web", "web-7f9c" matches, while
// "webhook-1" and plain "web" do not.
bool pod_belongs_to_workload(const kube::ResourceRow& pod, const kube::ResourceRow& workload) {
    if (pod.ns != workload.ns) return false;
    if (controller_group(pod.owner).key == workload.name) return true;
    return pod.name.size() > workload.name.size() && pod.name.starts_with(workload.name) &&
           pod.name[workload.name.size()] == '-';
}

// Polls instead of waking per event: each round sleeps, drains what has arrived and hands it over
// in one update, so a burst of lines costs one repaint request. It ends when the channel closes,
// when the update gives no result, or when apply_log_batch refuses the request number.
core::Task<void> feed_log_view(core::Receiver<LogEvent> events, std::uint64_t request, gui::WeakEntity<Workspace> self) {
    for (;;) {
        co_await core::sleep_for(kLogFeedInterval);
        std::vector<LogEvent> taken;
        bool closed = false;
        // The cap bounds the work of one update; events beyond it stay in the channel for the next
        // round.
        while (taken.size() < kLogFeedBatch) {
            auto next = events.try_recv();
            if (next.is_empty()) break;
            if (next.is_closed()) {
                // Events taken before the close was seen still go out with this batch, so the last
                // lines are kept.
                closed = true;
                break;
            }
            taken.push_back(std::move(*next));
        }
        // A quiet round skips the update, but an empty round that saw the close must go through,
        // as apply_log_batch then clears the loading flag.
        if (taken.empty() && !closed) continue;
        auto applied = self.update([&](Workspace& w, WorkspaceCx& cx) {
            return w.apply_log_batch(cx, std::move(taken), request, closed);
        });
        if (!applied || !*applied || closed) co_return;
    }
}

// Restarts the logs from scratch: clears the view, takes a new request number, settles the
// container, then either fills the view at once with demo lines or starts a stream with its feed.
// Changes of range, tail or container come through here too.
void Workspace::open_logs_for_selection(WorkspaceCx& cx) {
    const kube::ResourceRow* selected = selected_resource();
    if (!selected || !kind_has_logs(selected->kind)) return;
    // A copy, so the steps below do not depend on the selection pointer while the view changes.
    const kube::ResourceRow row = *selected;
    LogView& v = dock.logs;
    if (!v.target_uid || *v.target_uid != row.id) v.set_target(row);
    v.clear();
    // Raised on the demo path as well, so a batch still on its way from an earlier feed no longer
    // matches and is dropped.
    const std::uint64_t request = ++v.request_id;
    const std::string ns = row.ns.value_or("default");
    std::optional<std::string> container;
    if (!v.all_containers) {
        // The selected container counts only if this row has it, else the first one is used:
        // "proxy" selected on a row with "app" and "init" gives "app". A row without containers
        // leaves the choice empty.
        const auto named = std::find_if(row.containers.begin(), row.containers.end(), [&](const auto& c) {
            return inspector.selected_container && c.name == *inspector.selected_container;
        });
        if (named != row.containers.end()) container = named->name;
        else if (!row.containers.empty()) container = row.containers.front().name;
    }

    if (context_index >= contexts.size() || row_context_is_demo(row.id)) {
        std::vector<kube::LogLine> batch;
        for (const auto* pod : workload_pods(snapshot, row)) {
            std::vector<std::string> names;
            if (!container) {
                for (const auto& c : pod->containers) names.push_back(c.name);
            } else {
                // Pods of one workload may differ, so each falls back to its own first container;
                // a pod that lists none keeps the wanted name.
                auto same = std::find_if(pod->containers.begin(), pod->containers.end(),
                                         [&](const auto& c) { return c.name == *container; });
                names.push_back(same != pod->containers.end() ? same->name
                                : pod->containers.empty()     ? *container
                                                              : pod->containers.front().name);
            }
            // No StreamOpened events arrive on this path, so the count is set directly.
            v.source_for(pod->name).streams = static_cast<std::uint32_t>(names.size());
            for (const auto& c : names) {
                auto lines = kube::demo_log_lines(*pod, c);
                std::move(lines.begin(), lines.end(), std::back_inserter(batch));
            }
        }
        v.append(std::move(batch));
        dock.logs_loading = false;
        dock.log_task = {};
        cx.notify();
        return;
    }

    kube::LogRequest req;
    req.context = row_context_name(row.id);  // a mesh row's own cluster
    req.target.scope = row.kind == ResourceKind::Pods ? kube::LogTarget::Scope::Pod : kube::LogTarget::Scope::Workload;
    req.target.ns = ns;
    req.target.name = row.name;
    req.target.container = container;
    req.target.kind = row.kind;
    req.tail_lines = tail_lines(v.tail);
    req.since_seconds = since_seconds(v.since);
    req.previous = dock.log_previous;
    // A previous container run has already ended, so there is nothing to follow.
    req.follow = !dock.log_previous;
    // Only one branch runs, so the request is moved once.
    auto events = deps.start_log_stream ? deps.start_log_stream(std::move(req)) : kube::start_log_stream(std::move(req));
    dock.logs_loading = true;
    v.started_at = std::chrono::steady_clock::now();
    dock.log_task = cx.spawn([events = std::move(events), request](gui::WeakEntity<Workspace> self,
                                                                   gui::AsyncApp) mutable -> core::Task<> {
        auto feeding = feed_log_view(std::move(events), request, std::move(self));
        co_await std::move(feeding);
    });
    cx.notify();
}

// Drops the feed but leaves the lines already shown, as neither the view nor its request number is
// touched.
void Workspace::stop_logs() {
    dock.log_task = {};
    dock.logs_loading = false;
}

// Applies the events in arrival order and returns false for an outdated request, which tells
// feed_log_view to end. Lines gather in pending, so a run of them costs one append.
bool Workspace::apply_log_batch(WorkspaceCx& cx, std::vector<LogEvent> events, std::uint64_t request, bool closed) {
    LogView& v = dock.logs;
    if (request != v.request_id) return false;
    std::vector<kube::LogLine> pending;
    auto flush = [&] {
        // The exchange leaves pending empty and ready for the next run of lines.
        if (!pending.empty()) v.append(std::exchange(pending, {}));
    };
    for (auto& ev : events) {
        std::visit(
            [&](auto& e) {
                using T = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<T, LogEvent::Line>) {
                    // Must come before the move below, which takes the pod name along with the
                    // line.
                    if (!e.line.pod->empty()) v.source_for(*e.line.pod);
                    pending.push_back(std::move(e.line));
                } else if constexpr (std::is_same_v<T, LogEvent::StreamOpened>) {
                    auto& s = v.source_for(e.pod);
                    ++s.streams;
                    s.ended = false;
                } else if constexpr (std::is_same_v<T, LogEvent::StreamClosed>) {
                    auto& s = v.source_for(e.pod);
                    // The guard keeps a surplus close from taking the count below zero.
                    if (s.streams > 0) --s.streams;
                } else if constexpr (std::is_same_v<T, LogEvent::Terminated>) {
                    v.source_for(e.pod).ended = true;
                    // Earlier lines go in first, so the notice keeps its place: line A,
                    // Terminated, line B shows as A, the notice, B.
                    flush();
                    v.push_notice(e.pod + " terminated");
                } else if constexpr (std::is_same_v<T, LogEvent::Notice>) {
                    flush();
                    v.push_notice(std::move(e.text));
                } else {
                    v.error = std::move(e.text);
                }
            },
            ev.value);
    }
    // Appends the lines that came after the last notice.
    flush();
    if (closed) dock.logs_loading = false;
    cx.notify();
    return true;
}

// The choice is stored before the restart because open_logs_for_selection reads it; leaving
// all_containers set would make it ignore the name.
void Workspace::pick_container(WorkspaceCx& cx, const std::string& name, bool logs_menu) {
    // One container choice serves the logs and the shell alike.
    inspector.selected_container = name;
    dock.log_previous = false;
    if (logs_menu) {
        dock.logs.all_containers = false;
        open_logs_for_selection(cx);
    } else if (inspector_tab == kTabExec) {
        start_exec_session(cx);
    } else {
        cx.notify();
    }
}

// Returns a half-open range of positions in v.visible, not line numbers. It walks down from the
// list's top item, or up from the last row when top lies past the end.
std::pair<std::size_t, std::size_t> log_visible_range(const LogView& v) {
    const std::size_t c = v.visible.size();
    if (c == 0) return {0, 0};
    const auto vp = v.list.viewport();
    const float top_edge = vp.origin.y, bottom_edge = vp.origin.y + vp.size.height;
    auto intersects = [&](std::size_t i) {
        // An item without bounds counts as off screen, and so does one that only touches an edge:
        // with the viewport starting at 100, a row from 80 to 100 is out.
        auto b = v.list.bounds_for_item(i);
        return b && b->origin.y + b->size.height > top_edge && b->origin.y < bottom_edge;
    };
    const std::size_t top = v.top();
    const std::size_t s = std::min(top, c - 1);
    if (top < c) {
        std::size_t i = s;
        while (i < c && intersects(i)) ++i;
        // Holds at least the top row: with top 4 and rows 4 to 6 showing the result is {4, 7}, and
        // with no bounds known it is {4, 5}.
        return {s, std::min(c, std::max(s + 1, i))};
    }
    // The last row is taken as shown: of 10 rows with 7 to 9 on screen, f goes from 9 to 7 and the
    // result is {7, 10}.
    std::size_t f = c - 1;
    while (f > 0 && intersects(f - 1)) --f;
    return {f, c};
}

void Workspace::copy_log_lines(gui::App& app, WorkspaceCx& cx, bool on_screen) {
    const auto& v = dock.logs;
    auto [from, to] = on_screen ? log_visible_range(v) : std::pair<std::size_t, std::size_t>{0, v.visible.size()};
    std::string text;
    bool first = true;
    for (std::size_t p = from; p < to; ++p) {
        const auto n = v.visible[p];
        // A position can name a line outside the range the view holds, which must not reach
        // v.line.
        if (n < v.first_line || n >= v.end_line()) continue;
        // A flag rather than a test for empty text, so an empty first line still gets its line
        // break.
        if (!first) text += '\n';
        first = false;
        text += log_line_text(v, v.line(n), log_timestamps);
    }
    gui::write_clipboard_text(app, text);
    show_toast(cx, "Copied " + format_thousands(to >= from ? to - from : 0) + " lines");
}

// The filter text and the input widget each hold the query, so both are cleared; focus then
// returns to the workspace.
void Workspace::close_log_search(gui::Window& window, WorkspaceCx& cx) {
    dock.log_search_open = false;
    logs_filter_text.clear();
    logs_filter_input.update([](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) { in.clear_input(icx); });
    focus_handle.focus(window);
    cx.notify();
}

// The range is stored first because the restart reads it from the view; the old lines are cleared
// and fetched anew.
void Workspace::set_log_since(WorkspaceCx& cx, LogSince since) {
    dock.logs.since = since;
    open_logs_for_selection(cx);
}

void Workspace::set_log_tail(WorkspaceCx& cx, LogTail tail) {
    dock.logs.tail = tail;
    open_logs_for_selection(cx);
}

}  // namespace kelmo::app
