/*
 * Builds the title, body and buttons for whichever dialog variant is given, reading typed text
 * from the workspace's shared inputs and choices from the dialog value itself. render_action_modal
 * picks the builder by the variant's type, and that builder fills one ActionModalContent. Clicks
 * inside a body go through on_dialog or a similar listener, which changes the open dialog in the
 * workspace and calls notify; the builders keep no state of their own. The primary button's state
 * is worked out here from the same field checks that turn the fields red.
 */
#include "app/views/ka/dialogs/action_modal_view.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "app/kit/widgets/ssh_controls.h"
#include "app/views/forwards/benchmark_results.h"
#include "app/views/ka/dialogs/drain_progress_view.h"
#include "app/kit/widgets/ssh_form_field.h"
#include "app/kit/widgets/ssh_option_row.h"
#include "app/kit/widgets/ssh_text_blocks.h"
#include "app/workspace/dialog_contents.h"
#include "app/workspace/workspace.h"
#include "gui/context.h"
#include "gui/gui.h"
#include "gui/window.h"
#include "kube/actions/node_shell.h"
#include "ui/icons.h"
#include "ui/motion.h"
#include "ui/theme.h"
#include "ui/pill.h"

namespace kelmo::app {

using namespace gui;
using kube::ResourceKind;
using Input = ActionDialogState::Input;

namespace {

// Changes only the bytes A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through as they are.
std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Kinds without a case of their own read as "Resource", so a new kind still gets a usable
// subtitle.
std::string_view singular_kind(ResourceKind k) {
    switch (k) {
        case ResourceKind::Pods: return "Pod";
        case ResourceKind::Deployments: return "Deployment";
        case ResourceKind::DaemonSets: return "DaemonSet";
        case ResourceKind::StatefulSets: return "StatefulSet";
        case ResourceKind::ReplicaSets: return "ReplicaSet";
        case ResourceKind::Services: return "Service";
        default: return "Resource";
    }
}

// Relies on the workload kinds having the consecutive byte values 5 to 10. Renumbering the kinds
// changes which deletes offer a cascade choice and which subtitle they get.
bool is_workload(ResourceKind k) { return kube::kind_byte(k) >= 5 && kube::kind_byte(k) <= 10; }

// Changes the open dialog when it is still of variant T; always clears the error.
template <class T, class F>
auto on_dialog(WorkspaceCx& cx, F f) {
    // f is captured by value because the listener runs long after the call that built it has
    // returned. It must not hold references to the frame's locals either.
    return cx.listener([f](Workspace& w, const ClickEvent&, Window& win, App&, WorkspaceCx& c) {
        auto& d = w.action_dialogs;
        // The dialog is looked up again at click time. If it was closed or replaced by another
        // variant since the frame was drawn, get_if gives null or isn't reached, and f is skipped.
        if (d.action_modal)
            if (auto* v = std::get_if<T>(&d.action_modal->dialog)) f(*v, w, win, c);
        d.dialog_error.reset();
        c.notify();
    });
}

// A container row of the set-image dialog. The row carries its own image: a
// click that lands after the dialog was replaced still fills the input, and
// never indexes the containers of another dialog.
void select_image_container(Workspace& w, WorkspaceCx& c, const std::string& image, std::size_t index) {
    auto& d = w.action_dialogs;
    d.image_input.update([&](ui::input::KelmoInput& in, ui::input::KelmoInput::Cx& icx) { in.set_text(image, icx); });
    if (d.action_modal)
        if (auto* v = std::get_if<dialog::SetImage>(&d.action_modal->dialog)) v->container_index = index;
    d.dialog_error.reset();
    c.notify();
}

// A field whose text breaks its rule only turns red: the dialogs write no
// message under their fields.
AnyElement field(const Input& input, std::string_view icon, const std::optional<std::string>& error, Window& window,
                 const ui::KelmoTheme& theme) {
    return text_input_box(input, icon, error.has_value(), input.read().focus_handle().is_focused(window), theme);
}

// Draws the switch from the value passed in and keeps none itself: on_click has to flip the option
// in the dialog, and the next frame shows it. The text column may shrink to nothing, which leaves
// the toggle its room in a narrow card.
template <class L>
Div switch_row(ElementId id, const char* label, const char* description, bool on, Window& window,
               const ui::KelmoTheme& theme, L on_click) {
    return div()
        .flex_row()
        .items_center()
        .justify_between()
        .gap(rem(0.75f))
        .child(div()
                   .flex_col()
                   .min_w(px(0))
                   .gap(rem(0.125f))
                   .child(div().text_size(rem(0.8125f)).text_color(theme.color(5)).child(label))
                   .child(div().text_size(rem(0.71875f)).text_color(theme.color(7)).child(description)))
        .child(ssh_toggle(std::move(id), on, window, theme).on_click(std::move(on_click)));
}

// Null means the port was accepted. The optional inside the result type lets an accepted field
// carry no port number.
const std::string* message_of(const FieldResult<std::optional<std::uint16_t>>& r) { return field_message(r); }

// Copies the message out only when it may be shown. The nullopt otherwise keeps the field from
// turning red, while callers still use the unfiltered message to hold back the primary button.
std::optional<std::string> shown(const std::string* message, bool show) {
    if (message && show) return *message;
    return std::nullopt;
}

// The remote side takes one of two forms: a list to choose from when the target's ports are known,
// or a typed port when they aren't. The local port is typed in both cases.
void port_forward(ActionModalContent& c, Workspace& ws, const dialog::PortForward& pf, Window& window, WorkspaceCx& cx,
                  const ui::KelmoTheme& theme) {
    auto& d = ws.action_dialogs;
    c.title = fmt::format("Forward {}", pf.name);
    c.subtitle = fmt::format("{} on 127.0.0.1", singular_kind(pf.kind));
    auto body = div().flex_col().gap(rem(0.625f));
    // Stays true when there is a port list, since a listed port needs no check of typed text.
    bool remote_ok = true;
    if (!pf.ports.empty()) {
        auto list = div().flex_col().gap(rem(0.25f));
        for (std::size_t i = 0; i < pf.ports.size(); ++i) {
            const auto& p = pf.ports[i];
            // A named port reads "http · 8080", an unnamed one just "8080".
            std::string label = p.name ? fmt::format("{} \u00b7 {}", *p.name, p.port) : std::to_string(p.port);
            // The row index serves as the element id, as the mark of the chosen row and, captured
            // by value, as the new port_index.
            list.child(ssh_option_row(ElementId("ka-pf-port", static_cast<std::int64_t>(i)), "plug-connected", std::nullopt,
                                      std::move(label), p.detail, i == pf.port_index, theme)
                           .on_click(on_dialog<dialog::PortForward>(cx, [i](dialog::PortForward& v, auto&, auto&, auto&) {
                               v.port_index = i;
                           })));
        }
        body.child(std::move(list));
    } else {
        const std::string text = d.remote_port_input.read().content();
        auto remote = parse_port_field(text, true);
        // Validity is taken from the parse result, not from what is shown: an empty field that
        // nobody has tried to submit stays uncoloured, yet a message for it already disables
        // Forward.
        remote_ok = !message_of(remote);
        body.child(ssh_form_field("Remote port",
                                  field(d.remote_port_input, "plug-connected",
                                        shown(message_of(remote), d.attempted || !text.empty()), window, theme),
                                  theme));
    }
    // The local port's error shows at once, without waiting for attempted or for typed text.
    auto local = parse_port_field(d.local_port_input.read().content(), false);
    body.child(ssh_form_field("Local port",
                              field(d.local_port_input, "device-desktop", shown(message_of(local), true), window, theme),
                              theme));
    // An error kept in the workspace is drawn below the fields until something resets it, which a
    // click on a port row does through on_dialog.
    if (d.dialog_error) body.child(ssh_error_text(*d.dialog_error));
    c.body = AnyElement(std::move(body));
    c.primary_label = "Forward";
    c.primary_variant = SshButtonVariant::Positive;
    // Both ports have to pass. The && binds tighter than the ?:, so the whole condition picks the
    // state.
    c.primary = !message_of(local) && remote_ok ? ActionModalContent::Primary::Enabled
                                                : ActionModalContent::Primary::Disabled;
    c.width = 400;
}

// Edits one container's image. The text lives in the shared image_input and the choice in
// container_index; clicking a container row sets both, so the field always starts from the image
// of the row just clicked.
void set_image(ActionModalContent& c, Workspace& ws, const dialog::SetImage& si, Window& window, WorkspaceCx& cx,
               const ui::KelmoTheme& theme) {
    auto& d = ws.action_dialogs;
    c.title = fmt::format("Set image on {}", si.name);
    // Null when the index lies outside the list, which includes an empty list. The lines below
    // test the pointer instead of indexing again.
    const ContainerChoice* chosen = si.container_index < si.containers.size() ? &si.containers[si.container_index] : nullptr;
    c.subtitle = chosen ? fmt::format("{} {}", chosen->init ? "Init container" : "Container", chosen->name) : "";
    const std::string text = d.image_input.read().content();
    const auto problem = validate_image(text);
    auto body = div().flex_col().gap(rem(0.625f));
    // A single container needs no choice, so the list is left out and the subtitle alone names it.
    if (si.containers.size() > 1) {
        auto list = div().flex_col().gap(rem(0.25f));
        for (std::size_t i = 0; i < si.containers.size(); ++i) {
            const auto& ctr = si.containers[i];
            // The listener takes copies of the index and the image, because the loop's references
            // don't outlive this call.
            list.child(ssh_option_row(ElementId("ka-img-ctr", static_cast<std::int64_t>(i)), ctr.init ? "bolt" : "cube",
                                      std::nullopt, ctr.name, ctr.image, i == si.container_index, theme)
                           .on_click(cx.listener([i, image = ctr.image](Workspace& w, const ClickEvent&, Window&, App&,
                                                                         WorkspaceCx& c) {
                               select_image_container(w, c, image, i);
                           })));
        }
        body.child(std::move(list));
    }
    // The problem colours the field only after a submit attempt or once there is text. The button
    // check further down uses the problem without that delay.
    body.child(field(d.image_input, "package", problem && (d.attempted || !text.empty()) ? problem : std::nullopt, window,
                     theme));
    if (d.dialog_error) body.child(ssh_error_text(*d.dialog_error));
    c.body = AnyElement(std::move(body));
    c.primary_label = "Update";
    c.primary_variant = SshButtonVariant::Primary;
    // Update needs a real change. The text is compared after trimmed_image, so whatever that
    // strips doesn't count as one; without a chosen container it is compared with an empty string.
    const bool changed = trimmed_image(text) != (chosen ? chosen->image : std::string());
    c.primary = !problem && changed ? ActionModalContent::Primary::Enabled : ActionModalContent::Primary::Disabled;
    c.width = 440;
}

// Covers one target or many. Its wording comes from the title and subtitle functions below, while
// the body holds the cascade choice, for workloads only, and the force switch.
void delete_dialog(ActionModalContent& c, Workspace& ws, const dialog::Delete& del, Window& window, WorkspaceCx& cx,
                   const ui::KelmoTheme& theme) {
    const bool pods = std::all_of(del.targets.begin(), del.targets.end(),
                                  [](const auto& t) { return t.kind == ResourceKind::Pods; });
    const bool workloads = std::all_of(del.targets.begin(), del.targets.end(), [](const auto& t) { return is_workload(t.kind); });
    c.title = delete_dialog_title(del);
    c.subtitle = delete_dialog_subtitle(del, ws.snapshot.rows(ResourceKind::Pods));
    auto body = div().flex_col().gap(rem(0.75f));
    // all_of is true for an empty list, so without targets both flags are set. Testing !pods as
    // well then hides the cascade row.
    if (workloads && !pods) {
        // The chosen segment's background is the highlight sliding under it,
        // not a fill of its own, so a new choice moves it instead of jumping.
        const auto chosen = static_cast<int>(del.cascade);
        // Counted in sixteenths of a rem: a segment is 6 rem wide, which is 96. For the third
        // choice x settles at 192, and the mark's left edge is (2 + 192) / 16 = 12.125 rem, two
        // segments plus the 0.125 rem padding.
        const float x = ui::tween_value(window, ElementId("ka-cascade-x"), chosen * 96.f, chosen * 96.f,
                                        ui::ease_out_quick(std::chrono::milliseconds(140)));
        auto segments = div()
                            .relative_pos()
                            .flex_row()
                            .p(rem(0.125f))
                            .rounded(ui::pill_radius())
                            .bg(theme.color(1))
                            .child(div()
                                       .id("ka-cascade-mark")
                                       .absolute()
                                       .top(rem(0.125f))
                                       .bottom(rem(0.125f))
                                       .left(rem((2 + x) / 16))
                                       .w(rem(6))
                                       .rounded(ui::pill_radius())
                                       .bg(theme.dark ? hsla(0.6667f, 0.0545f, 0.2157f, 1) : theme.color(3)));
        // The order has to match the values of dialog::Cascade, because the index is cast to it on
        // a click and compared with it for the text colour.
        const char* names[] = {"Background", "Foreground", "Orphan"};
        for (int i = 0; i < 3; ++i)
            segments.child(div()
                               .id(ElementId("ka-cascade", i))
                               .relative_pos()
                               .w(rem(6))
                               .h(rem(1.625f))
                               .flex_row()
                               .items_center()
                               .justify_center()
                               .cursor_pointer()
                               .text_size(rem(0.75f))
                               .font_weight(500)
                               .text_color(theme.color(i == chosen ? 5 : 7))
                               .child(names[i])
                               .on_click(on_dialog<dialog::Delete>(cx, [i](dialog::Delete& v, auto&, auto&, auto&) {
                                   v.cascade = static_cast<dialog::Cascade>(i);
                               })));
        body.child(div()
                       .flex_row()
                       .items_center()
                       .justify_between()
                       .child(div().text_size(rem(0.8125f)).text_color(theme.color(5)).child("Cascade"))
                       .child(std::move(segments)));
    }
    body.child(switch_row("ka-del-force", "Force", "Skip graceful shutdown (grace period 0).", del.force, window, theme,
                          on_dialog<dialog::Delete>(cx, [](dialog::Delete& v, auto&, auto&, auto&) { v.force = !v.force; })));
    c.body = AnyElement(std::move(body));
    // The button follows the title's wording: pods are killed, everything else is deleted.
    c.primary_label = pods ? "Kill" : "Delete";
    c.primary_variant = SshButtonVariant::Danger;
    // There are no typed fields to check, so the button is held back only by the busy flag, which
    // the card applies.
    c.primary = ActionModalContent::Primary::Enabled;
    c.width = 420;
}

// Shows the options before a drain starts. The switches change the dialog's DrainOptions; the two
// numbers stay as text in the workspace's inputs and are parsed again on each build.
void drain(ActionModalContent& c, Workspace& ws, const dialog::Drain& dr, Window& window, WorkspaceCx& cx,
           const ui::KelmoTheme& theme) {
    auto& d = ws.action_dialogs;
    c.title = fmt::format("Drain {}?", dr.node);
    c.subtitle = "Cordons it, then evicts its pods. Disruption budgets are respected.";
    auto body = div().flex_col().gap(rem(0.75f));
    // A pointer to member lets one loop both read an option for drawing and flip it on a click.
    // Another boolean option needs just one more row.
    struct Row {
        const char* label;
        const char* description;
        const char* id;
        bool DrainOptions::*option;
    };
    // The click handler copies r.option and not r: the rows are temporaries that are gone when the
    // loop ends, but a member pointer stays valid.
    for (const Row& r : {Row{"Ignore DaemonSets", "Leave DaemonSet pods on the node.", "ka-drain-ds", &DrainOptions::ignore_daemonsets},
                         Row{"Delete emptyDir data", "Evict pods with local scratch volumes.", "ka-drain-empty",
                             &DrainOptions::delete_emptydir_data},
                         Row{"Force", "Also evict pods no controller will recreate.", "ka-drain-force", &DrainOptions::force}})
        body.child(switch_row(r.id, r.label, r.description, dr.options.*r.option, window, theme,
                              on_dialog<dialog::Drain>(cx, [opt = r.option](dialog::Drain& v, auto&, auto&, auto&) {
                                  v.options.*opt = !(v.options.*opt);
                              })));
    auto grace = drain_grace_period(d.drain_grace_input.read().content());
    auto timeout = parse_count_field(d.drain_timeout_input.read().content(), 300, 1, 86400);
    // Unlike shown, this has no condition: a bad grace period or timeout turns its field red
    // straight away.
    auto opt = [](const std::string* m) { return m ? std::optional<std::string>(*m) : std::nullopt; };
    body.child(div()
                   .flex_row()
                   .gap(rem(0.625f))
                   .child(div().flex_1().min_w(px(0)).flex_col().child(ssh_form_field(
                       "Grace period (s)", field(d.drain_grace_input, "clock", opt(field_message(grace)), window, theme), theme)))
                   .child(div().flex_1().min_w(px(0)).flex_col().child(ssh_form_field(
                       "Timeout (s)", field(d.drain_timeout_input, "history", opt(field_message(timeout)), window, theme),
                       theme))));
    c.body = AnyElement(std::move(body));
    c.primary_label = "Drain";
    c.primary_variant = SshButtonVariant::Danger;
    // One rejected number is enough to disable Drain.
    c.primary = !field_message(grace) && !field_message(timeout) ? ActionModalContent::Primary::Enabled
                                                                  : ActionModalContent::Primary::Disabled;
    c.width = 440;
}

// One dialog serves to set up a run, to follow it and to read its outcome. It finds the forward by
// id on each build and then draws whatever that forward's benchmark holds.
void benchmark_dialog(ActionModalContent& c, Workspace& ws, const dialog::Benchmark& b, Window& window,
                      const ui::KelmoTheme& theme) {
    auto& d = ws.action_dialogs;
    const auto& list = *d.port_forwards;
    // The dialog keeps an id, not a pointer or index, because the list of forwards can change
    // while it is open.
    auto it = std::find_if(list.begin(), list.end(), [&](const PodForward& f) { return f.id == b.forward_id; });
    c.width = 460;
    // A forward that is gone leaves the body unset and the primary button at None, so the card
    // shows the text and Cancel alone.
    if (it == list.end()) {
        c.title = "Benchmark";
        c.subtitle = "This forward was stopped.";
        return;
    }
    const PodForward& fwd = *it;
    c.title = fmt::format("Benchmark {}", fwd.name);
    c.subtitle = fmt::format("127.0.0.1:{} \u2192 {}", fwd.local_port, fwd.remote_port);
    const auto params = benchmark_params(d);
    const auto& requests = params.requests;
    const auto& concurrency = params.concurrency;
    auto body = div().flex_col().gap(rem(0.625f));
    // Requests and Concurrency turn red only once a submit was attempted, though a rejected value
    // disables Run before that. The path is never marked.
    body.child(ssh_form_field("Requests", field(d.bench_requests_input, "", shown(field_message(requests), d.attempted), window, theme), theme));
    body.child(ssh_form_field("Concurrency",
                              field(d.bench_concurrency_input, "", shown(field_message(concurrency), d.attempted), window, theme),
                              theme));
    body.child(ssh_form_field("Path", field(d.bench_path_input, "", std::nullopt, window, theme), theme));
    bool running = false;
    // The order matters: a run in progress hides an error or results, and an error hides results.
    if (const auto& run = fwd.benchmark) {
        if (run->running) {
            running = true;
            // The counter is read once, so the bar and the "of" text agree within a frame even if
            // the run advances meanwhile.
            const std::uint64_t done = run->progress->load();
            // A request count of 0 is taken as 1 to avoid dividing by zero. With 50 of 200 done
            // the fraction is 0.25, and the clamp below holds the bar at full width if the counter
            // passes the total.
            const std::uint64_t total = run->requests == 0 ? 1 : run->requests;
            const float fraction = std::clamp(static_cast<float>(done) / static_cast<float>(total), 0.f, 1.f);
            const float eased = tween_value(window, ElementId("ka-bench-bar"), 0, fraction,
                                            TweenSpec{std::chrono::milliseconds(240), 0.16f, 1, 0.3f, 1});
            body.child(div()
                           .flex_row()
                           .items_center()
                           .gap(rem(0.5f))
                           .child(ui::spinner(12.5f, theme.color(7), window))
                           .child(div()
                                      .id("ka-bench-count")
                                      .text_size(rem(0.75f))
                                      .text_color(theme.color(6))
                                      .child(fmt::format("{} of {}", done, run->requests))));
            body.child(div().w_full().h(px(6)).rounded_full().bg(theme.color(2)).child(
                div().id("ka-bench-bar").h_full().w(relative(eased)).rounded_full().bg(theme.color(19))));
        } else if (run->error) {
            body.child(ssh_error_text(*run->error));
        } else if (run->results) {
            body.child(render_benchmark_results(*run->results, theme, window));
        }
    }
    c.body = AnyElement(std::move(body));
    // Only a run that left results or an error counts as an earlier one, so a first run in
    // progress still reads "Run".
    const bool ran_before = fwd.benchmark && (fwd.benchmark->results || fwd.benchmark->error);
    c.primary_label = ran_before ? "Run again" : "Run";
    c.primary_variant = SshButtonVariant::Primary;
    // Testing running keeps a second benchmark from being started over the one in progress.
    c.primary = !field_message(requests) && !field_message(concurrency) && !running ? ActionModalContent::Primary::Enabled
                                                                                    : ActionModalContent::Primary::Disabled;
    c.cancel_label = "Close";
    c.width = 500;
}

// For dialogs that only ask a question. It sets no body, so a caller that wants one adds it
// afterwards, as the node shell dialog does.
void confirmation(ActionModalContent& c, std::string title, const char* subtitle, const char* primary,
                  SshButtonVariant variant, float width) {
    c.title = std::move(title);
    c.subtitle = subtitle;
    c.primary_label = primary;
    c.primary_variant = variant;
    c.primary = ActionModalContent::Primary::Enabled;
    c.width = width;
}

}  // namespace

// One target is named, as in "Kill web-0?"; several are counted, as in "Kill 3 pods?". For several
// targets that aren't all pods, the plural comes from the first target's kind, lowercased from its
// view title.
std::string delete_dialog_title(const dialog::Delete& d) {
    const bool pods = std::all_of(d.targets.begin(), d.targets.end(), [](const auto& t) { return t.kind == ResourceKind::Pods; });
    if (d.targets.size() == 1)
        return fmt::format("{} {}?", d.targets.front().kind == ResourceKind::Pods ? "Kill" : "Delete", d.targets.front().name);
    if (pods) return fmt::format("Kill {} pods?", d.targets.size());
    const auto kind = d.targets.empty() ? ResourceKind::Overview : d.targets.front().kind;
    return fmt::format("Delete {} {}?", d.targets.size(), lower_ascii(kube::view_title(kind)));
}

// Warns about what the delete leaves behind or can't bring back. The pod rows are consulted only
// when all targets are pods; for other targets the answer depends on kind and cascade.
std::string delete_dialog_subtitle(const dialog::Delete& d, const std::vector<kube::ResourceRow>& pods) {
    const bool all_pods =
        std::all_of(d.targets.begin(), d.targets.end(), [](const auto& t) { return t.kind == ResourceKind::Pods; });
    if (all_pods) {
        // A single target without an owner is enough for the warning. Name and namespace are both
        // compared, as pods in different namespaces may share a name. A target missing from the
        // rows raises no warning.
        for (const auto& t : d.targets)
            for (const auto& row : pods)
                if (row.name == t.name && row.ns == t.ns && !row.owner) return "Pods without a controller don't come back.";
        return "Their controller starts replacements.";
    }
    // Background and Foreground share one text, since the pods go in both cases; only Orphan
    // leaves them running.
    if (std::all_of(d.targets.begin(), d.targets.end(), [](const auto& t) { return is_workload(t.kind); }))
        return d.cascade == dialog::Cascade::Orphan ? "Its pods and replica sets are left running."
                                                    : "Its pods go with it. This can't be undone.";
    return "This can't be undone.";
}

ActionModalContent render_action_modal(Workspace& ws, const ActionModal& modal, Window& window, WorkspaceCx& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    ActionModalContent c;
    // Set before the variant is chosen, so all dialogs show the busy state without handling it
    // themselves.
    c.busy = ws.action_dialogs.dialog_busy;
    // The type tests run at compile time, and the last else takes whatever is left. A new dialog
    // type without a branch of its own would compile and be drawn as drain progress.
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, dialog::PortForward>) port_forward(c, ws, v, window, cx, theme);
            else if constexpr (std::is_same_v<T, dialog::SetImage>) set_image(c, ws, v, window, cx, theme);
            else if constexpr (std::is_same_v<T, dialog::Delete>) delete_dialog(c, ws, v, window, cx, theme);
            else if constexpr (std::is_same_v<T, dialog::Drain>) drain(c, ws, v, window, cx, theme);
            else if constexpr (std::is_same_v<T, dialog::TriggerJob>)
                confirmation(c, fmt::format("Run {} now?", v.name), "Starts a job from its template, outside the schedule.",
                             "Run", SshButtonVariant::Positive, 400);
            else if constexpr (std::is_same_v<T, dialog::Suspend>)
                confirmation(c, fmt::format("Suspend {}?", v.name),
                             "No new jobs start until it's resumed. Running jobs continue.", "Suspend",
                             SshButtonVariant::Warning, 400);
            else if constexpr (std::is_same_v<T, dialog::Cordon>)
                confirmation(c, fmt::format("Cordon {}?", v.node), "New pods won't be scheduled on it. Running pods stay.",
                             "Cordon", SshButtonVariant::Warning, 400);
            else if constexpr (std::is_same_v<T, dialog::DebugNode>) {
                confirmation(c, fmt::format("Open a shell on {}?", v.node),
                             "Runs a privileged pod on the node. It's deleted when the shell ends.", "Open",
                             SshButtonVariant::Primary, 420);
                // Names the image and namespace from the same constants the node shell code
                // declares, so the text follows when they change.
                c.body = AnyElement(div()
                                        .flex_row()
                                        .items_center()
                                        .gap(rem(0.375f))
                                        .child(ui::icon("package", 13, theme.color(7)))
                                        .child(div()
                                                   .font_family("Consolas")
                                                   .text_size(rem(0.75f))
                                                   .text_color(theme.color(6))
                                                   .child(fmt::format("{} in {}", kube::kNodeShellImage,
                                                                      kube::kNodeShellNamespace))));
            } else if constexpr (std::is_same_v<T, dialog::Benchmark>) {
                benchmark_dialog(c, ws, v, window, theme);
            } else {
                draining_dialog(c, ws, window, theme);
            }
        },
        modal.dialog);
    return c;
}

}  // namespace kelmo::app
