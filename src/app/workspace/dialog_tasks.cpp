#include "app/workspace/dialog_tasks.h"

#include <fmt/format.h>

#include "app/workspace/dialog_contents.h"
#include "app/workspace/workspace.h"
#include "core/ascii.h"
#include "core/runtime.h"
#include "gui/context.h"
#include "gui/window.h"
#include "kube/client_cache.h"
#include "kube/kube_calls.h"

namespace kelmo::app {

using kube::ResourceKind;

namespace {

const char* propagation(dialog::Cascade c) {
    switch (c) {
        case dialog::Cascade::Foreground: return "Foreground";
        case dialog::Cascade::Orphan: return "Orphan";
        default: return "Background";
    }
}

bool all_pods(const std::vector<ActionTarget>& targets) {
    return std::all_of(targets.begin(), targets.end(), [](const auto& t) { return t.kind == ResourceKind::Pods; });
}

}  // namespace

core::Task<Status> delete_target(std::string context, ActionTarget target, bool force, dialog::Cascade cascade,
                                 bool demo) {
    if (target.name.empty()) co_return Error(fmt::format("{} without a name can't be deleted", kube::view_title(target.kind)));
    if (demo) co_return Status{};
    auto path = object_path(target.kind, target.ns, target.name);
    if (!path) co_return Error(fmt::format("{} can't be deleted here", kube::view_title(target.kind)));
    auto connecting = kube::connect_context(std::move(context), false);
    auto clients = co_await std::move(connecting);
    if (!clients) co_return Error(clients.error().chain());
    kube::DeleteOptions options;
    if (force) options.grace_period_seconds = 0;
    options.propagation_policy = propagation(cascade);
    auto deleting = kube::delete_object(clients->client, std::move(*path), std::move(options));
    kube::ApiResponse r = co_await std::move(deleting);
    if (!r.body) co_return Error(r.body.error().chain());
    co_return Status{};
}

core::Task<std::vector<Status>> bulk_delete_task(std::string context, std::vector<ActionTarget> targets, bool force,
                                                 dialog::Cascade cascade, bool demo) {
    std::vector<core::JoinHandle<Status>> running;
    running.reserve(targets.size());
    for (auto& target : targets) {
        auto one = delete_target(context, target, force, cascade, demo);
        running.push_back(core::spawn(core::background_executor(), std::move(one)));
    }
    std::vector<Status> outcomes;
    outcomes.reserve(running.size());
    for (auto& handle : running) {
        std::optional<Status> done = co_await handle;
        outcomes.push_back(done ? std::move(*done) : Status(Error("the delete was stopped")));
    }
    co_return outcomes;
}

core::Task<Status> set_image_task(std::string context, SetImageRequest request, bool demo) {
    const std::string image(core::ascii_trim(request.image));
    if (image.empty()) co_return Error("image is empty");
    auto body = set_image_patch(request.kind, request.container, image, request.init);
    if (!body) co_return std::move(body).error();
    if (demo) co_return Status{};
    auto path = object_path(request.kind, request.ns, request.name);
    if (!path) co_return Error("unsupported kind");
    auto connecting = kube::connect_context(std::move(context), false);
    auto clients = co_await std::move(connecting);
    if (!clients) co_return Error(clients.error().chain());
    auto patching = kube::patch_object(clients->client, std::move(*path), kube::PatchType::StrategicMerge,
                                       std::move(*body), std::string());
    kube::ApiResponse r = co_await std::move(patching);
    if (!r.body) co_return Error(r.body.error().chain());
    co_return Status{};
}

std::string delete_outcome_title(const std::vector<ActionTarget>& targets, const std::vector<Status>& outcomes,
                                 bool kill) {
    std::size_t ok = 0;
    const Status* first_failure = nullptr;
    for (const auto& o : outcomes) {
        if (o) ++ok;
        else if (!first_failure) first_failure = &o;
    }
    const bool single = targets.size() == 1;
    if (first_failure) {
        const std::string text = first_failure->error().chain();
        if (single) return fmt::format("Delete failed: {}", text);
        return fmt::format("Deleted {}/{} ({} failed: {})", ok, targets.size(), targets.size() - ok, text);
    }
    if (single) return fmt::format("{} `{}`", kill ? "Killed" : "Deleted", targets.front().name);
    return fmt::format("{} {} {}", kill ? "Killed" : "Deleted", ok, kill ? "pods" : "resources");
}

void finish_delete(Workspace& ws, gui::Context<Workspace>& cx, const std::vector<ActionTarget>& targets,
                   const std::vector<Status>& outcomes) {
    const bool failed = std::any_of(outcomes.begin(), outcomes.end(), [](const Status& s) { return !s; });
    if (!failed && targets.size() == 1) {
        if (const auto* row = ws.selected_resource(); row && row->name == targets.front().name) ws.selected_key.reset();
    }
    ws.show_toast(cx, delete_outcome_title(targets, outcomes, all_pods(targets)));
    ws.load_snapshot(cx);
    cx.notify();
}

void finish_set_image(Workspace& ws, gui::Context<Workspace>& cx, std::uint64_t generation, const std::string& name,
                      const std::string& image, const Status& outcome) {
    auto& d = ws.action_dialogs;
    // A newer dialog is not this request's: it neither closes nor shows the error.
    if (d.action_modal_generation != generation) {
        if (outcome) {
            ws.show_toast(cx, fmt::format("Set `{}` to {}", name, image));
            ws.load_snapshot(cx);
        }
        return;
    }
    d.dialog_busy = false;
    if (!outcome) {
        d.dialog_error = outcome.error().chain();
        cx.notify();
        return;
    }
    d.closing_action_modal = std::move(d.action_modal);
    d.action_modal.reset();
    ++d.action_modal_generation;
    ws.show_toast(cx, fmt::format("Set `{}` to {}", name, image));
    ws.load_snapshot(cx);
    cx.notify();
}

namespace {

class DialogTaskEngine final : public ActionEngine {
public:
    void submit_action_modal(Workspace& ws, gui::Window& window, WorkspaceCx& cx) override {
        auto& d = ws.action_dialogs;
        if (!d.action_modal) return;
        if (ws.is_read_only(cx, d.action_modal->context) && !std::holds_alternative<dialog::PortForward>(d.action_modal->dialog)) {
            ws.show_toast(cx, "Read-only");
            return;
        }
        if (auto* del = std::get_if<dialog::Delete>(&d.action_modal->dialog)) {
            submit_delete(ws, window, cx, *del);
        } else if (auto* image = std::get_if<dialog::SetImage>(&d.action_modal->dialog)) {
            submit_set_image(ws, cx, *image);
        }
    }
    void restart_workloads(Workspace&, WorkspaceCx&, std::vector<ActionTarget>) override {}
    void run_operation(Workspace&, gui::Window&, WorkspaceCx&, RowOperation, const kube::ResourceRow&) override {}

private:
    static void submit_delete(Workspace& ws, gui::Window& window, WorkspaceCx& cx, dialog::Delete del) {
        const ActionModal modal = *ws.action_dialogs.action_modal;
        if (del.targets.size() >= 2)
            ws.show_toast(cx, all_pods(del.targets) ? fmt::format("Killing {} pods\u2026", del.targets.size())
                                                    : fmt::format("Deleting {} resources\u2026", del.targets.size()));
        ws.close_action_modal(window, cx);
        auto work = bulk_delete_task(modal.context, del.targets, del.force, del.cascade, modal.demo);
        auto running = core::spawn(core::background_executor(), std::move(work));
        cx.spawn([running = std::move(running), targets = std::move(del.targets)](
                     gui::WeakEntity<Workspace> self, gui::AsyncApp) mutable -> core::Task<> {
              std::optional<std::vector<Status>> outcomes = co_await running;
              std::vector<Status> results = outcomes ? std::move(*outcomes) : std::vector<Status>(
                                                                                  targets.size(), Error("the delete was stopped"));
              self.update([&](Workspace& w, WorkspaceCx& c) { finish_delete(w, c, targets, results); });
          })
            .detach();
    }

    static void submit_set_image(Workspace& ws, WorkspaceCx& cx, const dialog::SetImage& image) {
        auto& d = ws.action_dialogs;
        const std::string text = d.image_input.read().content();
        if (validate_image(text)) return;  // the field shows why; nothing is sent
        if (image.container_index >= image.containers.size()) return;
        const auto& container = image.containers[image.container_index];
        d.dialog_busy = true;
        d.dialog_error.reset();
        const std::uint64_t generation = d.action_modal_generation;
        const std::string name = image.name;
        const std::string trimmed(core::ascii_trim(text));
        SetImageRequest request(image.kind, image.ns, image.name, container.name, container.init, text);
        auto work = set_image_task(d.action_modal->context, std::move(request), d.action_modal->demo);
        auto running = core::spawn(core::background_executor(), std::move(work));
        cx.spawn([running = std::move(running), generation, name, trimmed](gui::WeakEntity<Workspace> self,
                                                                          gui::AsyncApp) mutable -> core::Task<> {
              std::optional<Status> outcome = co_await running;
              Status result = outcome ? std::move(*outcome) : Status(Error("the update was stopped"));
              self.update([&](Workspace& w, WorkspaceCx& c) { finish_set_image(w, c, generation, name, trimmed, result); });
          })
            .detach();
    }
};

}  // namespace

std::shared_ptr<ActionEngine> dialog_task_engine() { return std::make_shared<DialogTaskEngine>(); }

}  // namespace kelmo::app
