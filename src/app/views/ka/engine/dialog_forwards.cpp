/*
 * Runs port forwards and benchmarks in the background and brings their outcomes back to the
 * window. A dialog's fields are checked and turned into a request; a task on the window's side
 * then waits on a oneshot and either appends a forward record or reports the error. Outcomes can
 * arrive after the dialog or the forward has changed, so errors are matched to their dialog by the
 * modal generation, and benchmark results to their run by its progress object.
 */
#include "app/views/ka/engine/dialog_forwards.h"

#include <fmt/format.h>

#include <algorithm>

#include "app/workspace/dialog_contents.h"
#include "app/workspace/workspace.h"
#include "core/oneshot.h"
#include "core/runtime.h"
#include "gui/async_app.h"
#include "gui/context.h"
#include "kube/forward/forward_benchmark.h"

namespace kelmo::app {

using WorkspaceCx = gui::Context<Workspace>;

void add_pod_forward(Workspace& ws, WorkspaceCx& cx, const kube::PodForwardRequest& request, kube::PodForwardHandle handle) {
    PodForward fwd;
    // Ids come from a counter rather than from list positions, so a benchmark can find its forward
    // again after the list has changed.
    fwd.id = ws.next_pod_forward_id++;
    fwd.context = request.context;
    fwd.ns = request.ns;
    fwd.name = request.name;
    fwd.kind = request.kind;
    fwd.remote_port = request.remote_port;
    // Read from the handle and not from the request, where the port is 0 when the dialog's field
    // was left blank. It must be read before the handle is moved into the record.
    fwd.local_port = handle.local_port();
    fwd.handle = std::make_shared<kube::PodForwardHandle>(std::move(handle));
    const auto local = fwd.local_port;
    ws.action_dialogs.port_forwards->push_back(std::move(fwd));
    auto& d = ws.action_dialogs;
    if (d.action_modal && std::holds_alternative<dialog::PortForward>(d.action_modal->dialog)) {
        d.closing_action_modal = std::move(d.action_modal);
        d.action_modal.reset();
        // An outcome that remembers the older generation no longer matches, so it cannot touch the
        // busy mark or error line of a dialog opened later.
        ++d.action_modal_generation;
        d.dialog_busy = false;
    }
    ws.show_toast(cx, fmt::format("Forwarding 127.0.0.1:{} \u2192 {}", local, request.remote_port),
                  fmt::format("127.0.0.1:{}", local));
    ws.ensure_forward_ticker(cx);
    cx.notify();
}

void submit_port_forward_dialog(Workspace& ws, WorkspaceCx& cx, const ActionModal& modal, const dialog::PortForward& forward) {
    auto& d = ws.action_dialogs;
    auto local = parse_port_field(d.local_port_input.read().content(), false);
    std::optional<std::uint16_t> remote;
    bool remote_ok = true;
    // With listed ports the selected one is used, and an index past the end leaves no remote port,
    // which stops the submission below. Without a list the port comes from the text field, and
    // either a field message or a missing value stops it.
    if (!forward.ports.empty()) {
        if (forward.port_index < forward.ports.size()) remote = forward.ports[forward.port_index].port;
    } else {
        auto typed = parse_port_field(d.remote_port_input.read().content(), true);
        if (field_message(typed)) remote_ok = false;
        else remote = std::get<std::optional<std::uint16_t>>(typed);
    }
    if (field_message(local) || !remote_ok || !remote) return;  // the fields say why
    kube::PodForwardRequest request;
    request.context = modal.context;
    request.demo = modal.demo;
    request.ns = forward.ns;
    request.name = forward.name;
    request.kind = forward.kind;
    request.remote_port = *remote;
    // A blank local field holds no port and goes out as 0, while a typed 8080 goes out as 8080.
    // The std::get relies on the field_message test above, as it throws when the variant holds
    // something else.
    request.local_port = std::get<std::optional<std::uint16_t>>(local).value_or(0);
    start_pod_forward(ws, cx, std::move(request));
}

void start_pod_forward(Workspace& ws, WorkspaceCx& cx, kube::PodForwardRequest request) {
    auto& d = ws.action_dialogs;
    const bool from_dialog = d.action_modal && std::holds_alternative<dialog::PortForward>(d.action_modal->dialog);
    if (from_dialog) {
        d.dialog_busy = true;
        d.dialog_error.reset();
    }
    // Noted at the start and compared when the outcome arrives, by which time the dialog may have
    // been closed or replaced.
    const std::uint64_t generation = d.action_modal_generation;
    auto [tx, rx] = core::oneshot<Result<kube::PodForwardHandle>>();
    // The request is passed without a move because the closure below still needs it to fill the
    // forward's record.
    core::spawn(core::background_executor(), kube::run_pod_forward_task(request, std::move(tx))).detach();
    cx.spawn([request, rx = std::move(rx), generation, from_dialog](gui::WeakEntity<Workspace> self,
                                                                    gui::AsyncApp) mutable -> core::Task<> {
          auto outcome = co_await rx;
          self.update([&](Workspace& w, WorkspaceCx& c) {
              auto& dialogs = w.action_dialogs;
              // Busy mark and error line belong to the dialog that asked: a newer
              // dialog never shows another request's failure.
              const bool same_dialog = dialogs.action_modal && dialogs.action_modal_generation == generation;
              if (same_dialog) dialogs.dialog_busy = false;
              // A job that ended without an outcome says nothing; the dialog is only no longer busy.
              if (!outcome) {
                  c.notify();
                  return;
              }
              Result<kube::PodForwardHandle>& result = *outcome;
              if (result) {
                  add_pod_forward(w, c, request, std::move(*result));
                  return;
              }
              // A failure goes to the error line while the generation still matches. Otherwise it
              // becomes a toast if the request was made without the dialog, and is dropped if the
              // dialog that made it has gone.
              if (same_dialog) dialogs.dialog_error = result.error().chain();
              else if (!from_dialog) w.show_error_toast(c, result.error().chain());
              c.notify();
          });
      })
        .detach();
    cx.notify();
}

void submit_benchmark_dialog(Workspace& ws, WorkspaceCx& cx, const dialog::Benchmark& benchmark) {
    auto& d = ws.action_dialogs;
    auto [requests, concurrency, typed_path] = benchmark_params(d);
    if (field_message(requests) || field_message(concurrency)) return;  // the fields say why
    auto& list = *d.port_forwards;
    auto it = std::find_if(list.begin(), list.end(), [&](const PodForward& f) { return f.id == benchmark.forward_id; });
    // A forward has one run at a time. A finished run does not block a new one; its state, with
    // results or error, is replaced below.
    if (it == list.end() || (it->benchmark && it->benchmark->running)) return;
    const std::string path = typed_path.empty() ? std::string(1, '/') : std::move(typed_path);
    ForwardBenchmarkState state;
    state.path = path;
    state.requests = std::get<std::uint64_t>(requests);
    state.concurrency = std::get<std::uint64_t>(concurrency);
    state.running = true;
    // Copied out before the state is moved into the record. The record, the job and the closure
    // below all refer to this object, and comparing it later tells this run from a newer one on
    // the same forward.
    auto progress = state.progress;
    it->benchmark = std::move(state);
    auto [tx, rx] = core::oneshot<Result<kube::BenchmarkSummary>>();
    core::spawn(core::background_executor(),
                kube::run_forward_benchmark(kube::benchmark_url(it->local_port, path), it->benchmark->requests,
                                            it->benchmark->concurrency, progress, std::move(tx)))
        .detach();
    cx.spawn([id = benchmark.forward_id, progress, rx = std::move(rx)](gui::WeakEntity<Workspace> self,
                                                                       gui::AsyncApp) mutable -> core::Task<> {
          auto outcome = co_await rx;
          self.update([&](Workspace& w, WorkspaceCx& c) {
              auto& forwards = *w.action_dialogs.port_forwards;
              auto f = std::find_if(forwards.begin(), forwards.end(), [&](const PodForward& x) { return x.id == id; });
              // A forward stopped meanwhile, or a newer run of it: not this run's result.
              if (f == forwards.end() || !f->benchmark || f->benchmark->progress != progress) return;
              // Cleared even when no outcome came, because a set mark makes the submission refuse
              // further runs on this forward.
              f->benchmark->running = false;
              if (!outcome) {  // ended without an outcome: the run stops and says nothing
                  c.notify();
                  return;
              }
              if (*outcome) f->benchmark->results = std::move(**outcome);
              else f->benchmark->error = outcome->error().chain();
              c.notify();
          });
      })
        .detach();
    ws.ensure_forward_ticker(cx);
    cx.notify();
}

}  // namespace kelmo::app
