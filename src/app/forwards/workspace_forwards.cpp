// The workspace's forward operations: .kelmo forwards from objects and
// namespaces, their rows and redraw ticker, the name rule setup, and pod
// forwards on 127.0.0.1.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "app/records/kelmo_forwards.h"
#include "app/views/ka/engine/dialog_forwards.h"
#include "app/workspace/workspace.h"
#include "core/blocking.h"
#include "core/executor.h"
#include "core/oneshot.h"
#include "core/sleep.h"
#include "gui/async_app.h"
#include "gui/context.h"
#include "kube/forward/local_names.h"
#include "kube/forward/pod_forward.h"
#include "platform/name_rule.h"
#include "platform/process.h"
#include "ui/time_ago.h"

namespace kelmo::app {

using kube::ResourceKind;
using namespace std::chrono_literals;

namespace {

// Forwards started together wait for one answer of the name rule, asked on the
// blocking pool: the system's resolver may be slow to answer, or stall.
struct AwaitingNameRule {
    struct Row {
        std::uint64_t id;
        bool announce;
    };
    std::vector<Row> rows;
};

void begin_service_forward(Workspace& ws, WorkspaceCx& cx, ServiceForward& row, bool announce);

void ask_name_rule(Workspace& ws, WorkspaceCx& cx, std::uint64_t id, bool announce) {
    auto& awaiting = ws.extras.get<AwaitingNameRule>().rows;
    awaiting.push_back({id, announce});
    if (awaiting.size() > 1) return;  // the question is already out
    cx.spawn([rule = ws.kelmo_forwards.rule](gui::WeakEntity<Workspace> self, gui::AsyncApp) -> core::Task<> {
          auto asking = core::spawn_blocking([rule] { return rule && rule->present(); });
          const bool present = co_await std::move(asking);
          self.update([&](Workspace& w, WorkspaceCx& c) {
              w.kelmo_forwards.names_ready = present;
              auto waiting = std::exchange(w.extras.get<AwaitingNameRule>().rows, {});
              for (const auto& r : waiting) {
                  auto& rows = w.kelmo_forwards.rows();
                  auto it = std::find_if(rows.begin(), rows.end(), [&](const ServiceForward& f) { return f.id == r.id; });
                  if (it != rows.end()) begin_service_forward(w, c, *it, r.announce);  // else stopped meanwhile
              }
              c.notify();
          });
      }).detach();
}

void begin_service_forward(Workspace& ws, WorkspaceCx& cx, ServiceForward& row, bool announce) {
    auto& f = ws.kelmo_forwards;
    if (f.names_ready) row.lease = kube::claim_forward_address();
    if (row.lease) {
        row.address = row.lease->address();
        auto responder = f.start_responder();
        // Said once: otherwise the row shows a name nothing answers for.
        if (!responder && !f.responder_failure_shown) {
            f.responder_failure_shown = true;
            ws.show_error_toast(cx, responder.error().message());
        }
    }
    const std::uint64_t id = row.id;
    auto [tx, rx] = core::oneshot<Result<kube::RunningServiceForward>>();
    // The forward's own context says whether the demo cluster answers: a restart
    // keeps each row's context, whichever row was acted on last.
    kube::ServiceForwardRequest request(row.context, row.spec, row.lease, ws.context_is_demo(row.context));
    auto running = kube::run_service_forward(std::move(request), std::move(tx));
    core::spawn(core::background_executor(), std::move(running)).detach();
    cx.spawn([id, announce, rx = std::move(rx)](gui::WeakEntity<Workspace> self, gui::AsyncApp) mutable -> core::Task<> {
          auto outcome = co_await rx;
          if (!outcome) co_return;
          self.update([&](Workspace& w, WorkspaceCx& c) { w.apply_service_forward_result(c, id, announce, std::move(*outcome)); });
      }).detach();
}

}  // namespace

// Reached from the row menu. Not from the inspector, whose own list of actions has
// no such entry where the forward's description names one (see action_target.cpp).
bool Workspace::forward_resource(WorkspaceCx& cx, ResourceKind kind, const kube::Json& object) {
    return forward_resource_on(cx, kind, object, acting_context_name());  // a mesh row's own cluster
}

bool Workspace::forward_resource_on(WorkspaceCx& cx, ResourceKind kind, const kube::Json& object,
                                    const std::string& context) {
    auto spec = kube::forward_spec_from_object(kind, object);
    if (!spec) {
        show_error_toast(cx, spec.error().message());
        return false;
    }
    const std::string name = spec->host_name();
    for (const auto& row : kelmo_forwards.rows()) {
        if (row.context == context && row.spec.host_name() == name) {
            show_toast(cx, fmt::format("Already forwarding {}", name));
            return false;
        }
    }
    start_service_forward(cx, std::move(*spec), context, true);
    return true;
}

void Workspace::forward_namespace(WorkspaceCx& cx, const std::string& ns, std::optional<std::size_t> cluster) {
    const bool mesh_on = mesh_contexts.size() >= 2;
    int started = 0;
    for (const auto* row : namespace_service_rows(snapshot.rows(ResourceKind::Services), ns)) {
        // A namespace row of a mesh stands for its own cluster's namespace only.
        if (mesh_on && cluster && row_cluster(row->id) != cluster) continue;
        if (!kube::forward_spec_from_object(ResourceKind::Services, row->object)) continue;
        // Each Service is forwarded from the cluster it was listed in, through the one forward operation: a
        // duplicate says "Already forwarding …" first, and each forward started announces itself once up. The
        // count below is the batch's own report, not the only toast: the forward operation's rules are the
        // more specific, and the page's button says the same (forwards_page.cpp).
        if (forward_resource_on(cx, ResourceKind::Services, row->object, row_context_name(row->id))) ++started;
    }
    // Nothing to forward is a plain notice: nothing failed.
    std::string count = started == 0   ? fmt::format("No services to forward in {}", ns)
                        : started == 1 ? fmt::format("Forwarding 1 service in {}", ns)
                                       : fmt::format("Forwarding {} services in {}", started, ns);
    // Shown before the forwards are up: four of their own announcements push it out, as any oldest toast.
    show_toast(cx, count);
}

void Workspace::start_service_forward(WorkspaceCx& cx, kube::ForwardSpec spec, std::string context, bool announce) {
    auto& f = kelmo_forwards;
    ServiceForward row;
    row.id = f.next_id++;
    row.spec = std::move(spec);
    row.context = std::move(context);
    const std::uint64_t id = row.id;
    f.rows().push_back(std::move(row));
    ensure_kelmo_forward_ticker(cx);
    // The row shows at once; it starts once the rule has said whether it gets a name.
    ask_name_rule(*this, cx, id, announce);
    cx.notify();
}

void Workspace::apply_service_forward_result(WorkspaceCx& cx, std::uint64_t id, bool announce,
                                             Result<kube::RunningServiceForward> outcome) {
    auto& rows = kelmo_forwards.rows();
    auto it = std::find_if(rows.begin(), rows.end(), [&](const ServiceForward& r) { return r.id == id; });
    if (it == rows.end()) return;  // stopped meanwhile: the report closes its listeners as it goes
    if (!outcome) {
        it->start_error = outcome.error().chain();
        cx.notify();
        return;
    }
    it->running.emplace(std::move(*outcome));
    // the listener may have moved to another address than the one asked for
    if (it->running->lease) {
        it->lease = it->running->lease;
        it->address = it->lease->address();
        if (auto a = kube::parse_ipv4(it->address)) {
            kube::process_name_table()->register_name(it->spec.host_name(), *a);
            it->named = true;
        }
    }
    if (announce) {
        std::optional<std::string> shown;
        if (auto url = service_forward_open_url(*it)) shown = url->substr(url->find("://") + 3);
        else if (auto links = service_forward_port_links(*it); !links.empty()) shown = links.front().text;
        if (shown) show_toast(cx, fmt::format("Forwarding {}", *shown));
    }
    cx.notify();
}

void Workspace::stop_service_forward(WorkspaceCx& cx, std::uint64_t id) {
    auto& rows = kelmo_forwards.rows();
    auto it = std::find_if(rows.begin(), rows.end(), [&](const ServiceForward& r) { return r.id == id; });
    if (it != rows.end()) {
        ServiceForward row = std::move(*it);
        rows.erase(it);
        forget_service_forward_name(row);
    }
    cx.notify();
}

void Workspace::ensure_kelmo_forward_ticker(WorkspaceCx& cx) {
    auto& f = kelmo_forwards;
    if (!f.ticker.is_finished()) return;
    f.ticker = cx.spawn([](gui::WeakEntity<Workspace> self, gui::AsyncApp) -> core::Task<> {
        for (;;) {
            co_await core::sleep_for(1s);
            const bool go_on = self.update([](Workspace& w, WorkspaceCx& c) {
                                       if (w.kelmo_forwards.rows().empty()) return false;
                                       if (w.view == ResourceKind::KelmoForwards) c.notify();
                                       return true;
                                   }).value_or(false);
            if (!go_on) co_return;
        }
    });
}

void Workspace::enable_kelmo_names(WorkspaceCx& cx) {
    auto& f = kelmo_forwards;
    if (f.setup_running) return;
    f.setup_running = true;
    cx.notify();
    auto rule = f.rule;
    const std::uint16_t port = kube::name_responder_port();
    cx.spawn([rule, port](gui::WeakEntity<Workspace> self, gui::AsyncApp) -> core::Task<> {
          auto setup = core::spawn_blocking([rule, port] {
              return rule ? rule->enable(kube::kNameResponderAddress, port) : Status(Error("no name rule here"));
          });
          auto outcome = co_await std::move(setup);
          // Asked again rather than assumed: the button goes only once the system routes the names.
          bool ready = false;
          if (outcome.ok()) {
              // A named task, as everywhere here: the awaited temporary corrupted the heap under g++ 12.
              auto asked = core::spawn_blocking([rule] { return rule && rule->present(); });
              ready = co_await std::move(asked);
          }
          self.update([&](Workspace& w, WorkspaceCx& c) {
              w.kelmo_forwards.setup_running = false;
              if (!outcome.ok()) {
                  // declining the consent prompt is no failure to report
                  if (outcome.error().message() != "cancelled")
                      w.show_error_toast(c, fmt::format("Setup failed: {}", outcome.error().message()));
              } else if (!ready) {
                  // The setup ended but the system still does not send the names here: restarting
                  // the forwards would only cut their connections, and no toast may say it worked.
                  w.kelmo_forwards.names_ready = false;
                  w.show_error_toast(c, "Setup ran, but .kelmo names still do not resolve");
              } else {
                  w.kelmo_forwards.names_ready = true;
                  w.restart_kelmo_forwards(c);
              }
              c.notify();
          });
      }).detach();
}

void Workspace::restart_kelmo_forwards(WorkspaceCx& cx) {
    auto& f = kelmo_forwards;
    struct Copy {
        kube::ForwardSpec spec;
        std::string context;
        std::uint64_t id;
    };
    // Only the forwards that run without a name of their own (on 127.0.0.1)
    // start again; the named ones keep their addresses and connections.
    std::vector<Copy> copies;
    for (const auto& r : f.rows())
        if (r.address == "127.0.0.1" && !r.named) copies.push_back(Copy{r.spec, r.context, r.id});
    for (auto& c : copies) {
        stop_service_forward(cx, c.id);
        start_service_forward(cx, std::move(c.spec), std::move(c.context), false);
    }
    show_toast(cx, "Forwards now have .kelmo names");
}

// --- pod forwards ----------------------------------------------------------------------

void Workspace::start_pod_forward(WorkspaceCx& cx, ResourceKind kind, std::string ns, std::string name,
                                  std::uint16_t remote_port, std::optional<std::uint16_t> local_port) {
    kube::PodForwardRequest request;
    request.context = acting_context_name();
    request.ns = std::move(ns);
    request.name = std::move(name);
    request.remote_port = remote_port;
    request.local_port = local_port.value_or(0);
    request.demo = acting_context_is_demo();
    request.kind = kind;
    app::start_pod_forward(*this, cx, std::move(request));
}

void Workspace::stop_pod_forward(gui::Window& window, WorkspaceCx& cx, std::uint64_t id) {
    auto& list = *action_dialogs.port_forwards;
    auto it = std::find_if(list.begin(), list.end(), [&](const PodForward& f) { return f.id == id; });
    if (it == list.end()) return;
    // Taken out first: the dialog closes before the handle stops the forward.
    PodForward stopped = std::move(*it);
    list.erase(it);
    const auto& modal = action_dialogs.action_modal;
    if (modal)
        if (const auto* bench = std::get_if<dialog::Benchmark>(&modal->dialog); bench && bench->forward_id == id)
            close_action_modal(window, cx);
    cx.notify();
}

void Workspace::open_forward_url(std::uint64_t id) {
    for (const auto& f : *action_dialogs.port_forwards) {
        if (f.id != id) continue;
        (void)platform::open_with_default(ui::forward_browser_url(f.local_port));
        return;
    }
}

void Workspace::ensure_forward_ticker(WorkspaceCx& cx) {
    if (!pod_forward_ticker.is_finished()) return;
    pod_forward_ticker = cx.spawn([](gui::WeakEntity<Workspace> self, gui::AsyncApp) -> core::Task<> {
        for (;;) {
            co_await core::sleep_for(500ms);
            const bool go_on = self.update([](Workspace& w, WorkspaceCx& c) {
                                       if (w.action_dialogs.port_forwards->empty()) return false;
                                       // The Benchmark dialog's progress moves too, over any view.
                                       const auto& modal = w.action_dialogs.action_modal;
                                       const bool bench_open =
                                           modal && std::holds_alternative<dialog::Benchmark>(modal->dialog);
                                       if (w.view == ResourceKind::PortForwards || bench_open) c.notify();
                                       return true;
                                   }).value_or(false);
            if (!go_on) co_return;
        }
    });
}

}  // namespace kelmo::app
