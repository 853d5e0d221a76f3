// The Access tab: the server alert, the coding-agent setup, the install
// error, then the hosts and contexts agents may use.
#include <algorithm>

#include "app/agents/agent_page_pieces.h"
#include "app/agents/agents_page.h"
#include "app/agents/agents_page_handlers.h"
#include "app/ssh/ssh_workspace.h"
#include "app/kit/widgets/ssh_badge.h"
#include "app/kit/widgets/ssh_text_blocks.h"
#include "app/records/env_overrides.h"
#include "app/workspace/workspace.h"
#include "gui/gui.h"
#include "ui/icons.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

// Fill for the badges that come without a button (Taken, Unavailable, Edited, Unknown). Both
// shades are dark enough for the white badge text, so a new one must be too.
Hsla grey(const ui::KelmoTheme& th) { return rgb(th.dark ? 0x3A3A40 : 0x5C6358); }

// A value that is not valid UTF-8 can't be shown; the default name stands in.
std::string link_name() { return env_value("KELMO_CLI_LINK").value_or("kelmo"); }

// A single faint line in the shape of a list row, used where a card would otherwise have nothing
// to list.
Div note_row(const char* text, const ui::KelmoTheme& th) {
    return agent_row().child(div().text_size(rem(0.78125f)).text_color(th.text_faint).child(text));
}

Div section_title(const char* text, const ui::KelmoTheme& th) { return div().p_t(rem(0.375f)).child(ssh_caption(text, th)); }

// Takes the remove button by value and moves it into the row, so the caller hands over a finished
// button and can't use it afterwards.
Div badge_and_remove(const char* badge, Div remove) {
    return div().flex_row().items_center().gap(rem(0.5f)).child(ssh_badge(badge, rgb(0x16A34A), white())).child(std::move(remove));
}

// The box keeps its 1.375 rem width however narrow the window gets, so the text of all setup rows
// starts at the same place whatever the icon's own width is.
Div icon_box(AnyElement icon) {
    return div().size(rem(1.375f)).flex_shrink_0().flex().items_center().justify_center().child(std::move(icon));
}

// Builds the row for the command line link from the last scan. The detail starts as the link's
// name and each state either keeps it, extends it or replaces it, while the status side gets a
// button, a badge or both. Only NotInstalled and Installed offer a button; in the other two states
// there is nothing the user can do from here.
AnyElement cli_row(agent::CliLinkState state, const std::optional<std::string>& note, const AgentsState& agents,
                   const ui::KelmoTheme& th, Context<Workspace>& cx) {
    const std::string name = link_name();
    std::string detail = name;
    AnyElement status = div();
    switch (state) {
    case agent::CliLinkState::NotInstalled:
        status = agent_action_button("cli", "Install", true, "cli", true, agents, th, cx);
        break;
    case agent::CliLinkState::Installed:
        // A link the user's PATH does not reach says so where the name stands: `kelmo` does not run yet.
        if (note) detail = name + " \u2014 " + *note;
        status = badge_and_remove("Installed", agent_action_button("cli", "Remove", false, "cli", false, agents, th, cx));
        break;
    case agent::CliLinkState::OtherProgram:
        detail = name + " belongs to another program";
        status = ssh_badge("Taken", grey(th), white());
        break;
    case agent::CliLinkState::NoCommand:
        // There is no Applications folder to move the program into here: the
        // link needs the console program shipped beside this one.
        detail = "No console program beside this copy of Kelmo";
        status = ssh_badge("Unavailable", grey(th), white());
        break;
    }
    // Only a path is set in monospace, judged by its first character. With KELMO_CLI_LINK set to
    // "/tmp/kelmo" the installed row is monospace; the plain name "kelmo" and the sentence for
    // NoCommand are not. The check must come after the switch, which may have replaced the text.
    const bool mono = !detail.empty() && detail.front() == '/';
    return agent_row()
        .child(icon_box(ui::icon("terminal", 17, th.text_muted)))
        .child(agent_text_block("Command line", std::move(detail), mono, th))
        .child(std::move(status));
}

// Builds one coding agent's row. The agent's program decides first: without one the row has a
// faded icon, "Not installed" and an empty status, whatever the state says. With one, the state
// picks the button or badge.
AnyElement install_row(const AgentInstall& a, const AgentsState& agents, const ui::KelmoTheme& th,
                       Context<Workspace>& cx) {
    // The program name serves both as the button's id and as the action's key, so it has to differ
    // between the agents listed here and from "cli", the key of the command line row.
    const std::string key(agent::program_name(a.kind));
    AnyElement status = div();
    if (a.program) {
        // The state is a SkillState stored as a plain number, so these cases depend on that enum's
        // order. Updating uses the same install action as state 0, only with another label. An
        // edited skill gets a badge and no button, so it can't be overwritten or removed from this
        // row.
        switch (a.state) {
        case 0: status = agent_action_button(key, "Install", true, key, true, agents, th, cx); break;
        case 1:
            status = badge_and_remove("Installed", agent_action_button(key, "Remove", false, key, false, agents, th, cx));
            break;
        case 2: status = agent_action_button(key, "Update", true, key, true, agents, th, cx); break;
        case 3: status = ssh_badge("Edited", grey(th), white()); break;
        default: status = ssh_badge("Unknown", grey(th), white()); break;
        }
    }
    Div icon = icon_box(agent_icon(static_cast<std::uint8_t>(a.kind), 17, th));
    // Has to happen before the icon is moved into the row below.
    if (!a.program) icon.opacity(0.45f);
    return agent_row()
        .child(std::move(icon))
        .child(agent_text_block(a.name, a.program ? a.program->string() : std::string("Not installed"),
                                a.program.has_value(), th))
        .child(std::move(status));
}

// Lists the vault's hosts with their access pickers. The policy is the caller's copy, so no lock
// is needed here and every row is drawn from the same state.
Div hosts_card(Workspace& w, const agent::Policy& policy, const ui::KelmoTheme& th, Context<Workspace>& cx) {
    const auto& ssh = w.ssh_workspace.read();
    std::vector<AnyElement> rows;
    // A vault with no account counts as locked: nothing of it can be read.
    if (!std::holds_alternative<vault::StatusUnlocked>(ssh.vault_status)) {
        rows.push_back(note_row("Unlock the vault to see its hosts", th));
        // Returning here keeps the locked vault apart from an empty one: "No hosts in the vault
        // yet" is said only when the vault could be read.
        return agent_card(std::move(rows), th);
    }
    auto hosts = agent_host_rows(ssh.items);
    // The sort ignores case and is stable, so hosts whose names compare equal keep the vault's
    // order and don't swap places between redraws.
    std::stable_sort(hosts.begin(), hosts.end(),
                     [](const AgentHostRow& a, const AgentHostRow& b) { return name_less_ci(a.name, b.name); });
    if (hosts.empty()) rows.push_back(note_row("No hosts in the vault yet", th));
    for (auto& h : hosts) {
        // A host without an entry of its own shows the policy's default, the same fallback
        // access_lowered uses when it compares two policies. Looking it up with find leaves the
        // map alone; a host gets no entry merely by being drawn.
        auto it = policy.hosts.find(h.id);
        const auto mode = it == policy.hosts.end() ? policy.default_host : it->second;
        // Built from the host's id rather than its name, since two hosts may share a name and
        // element ids must not clash.
        const std::string id = "agents-host-" + h.id;
        rows.push_back(agent_row()
                           .child(agent_text_block(h.name, h.target, false, th))
                           .child(access_mode_picker(mode, AccessPickerKind::Host, h.id, id, th, cx)));
    }
    return agent_card(std::move(rows), th);
}

// A fixed width that doesn't shrink, so the Read and Write pickers line up from row to row.
Div picker_caption(const char* text, const ui::KelmoTheme& th) {
    return div().w(rem(2.375f)).flex_shrink_0().text_size(rem(0.71875f)).text_color(th.text_faint).child(text);
}

// Lists the contexts in the order given, which agent_page_context_names has already settled, with
// one picker for reading and one for writing.
Div contexts_card(const std::vector<std::string>& names, bool showing_demo, const agent::Policy& policy,
                  const ui::KelmoTheme& th, Context<Workspace>& cx) {
    std::vector<AnyElement> rows;
    // Beside the demo cluster in the window, the line says why it is not
    // listed: agents are never given it.
    if (names.empty())
        rows.push_back(note_row(showing_demo ? "No contexts in the kubeconfig. Agents can't use the demo cluster."
                                             : "No contexts in the kubeconfig",
                                th));
    for (const auto& name : names) {
        // The default applies to a context as a whole: an entry always holds both halves, so read
        // and write come either both from the entry or both from the default.
        auto it = policy.contexts.find(name);
        const agent::KubeAccess access = it == policy.contexts.end() ? policy.default_kube : it->second;
        // The two pickers of a context need different ids, hence the "r" and "w": context "prod"
        // gives "agents-ctx-r-prod" and "agents-ctx-w-prod".
        rows.push_back(agent_row()
                           .child(agent_text_block(name, std::nullopt, false, th))
                           .child(picker_caption("Read", th))
                           .child(access_mode_picker(access.read, AccessPickerKind::ContextRead, name,
                                                     "agents-ctx-r-" + name, th, cx))
                           .child(div().w(rem(0.375f)).flex_shrink_0())
                           .child(picker_caption("Write", th))
                           .child(access_mode_picker(access.write, AccessPickerKind::ContextWrite, name,
                                                     "agents-ctx-w-" + name, th, cx)));
    }
    return agent_card(std::move(rows), th);
}

Div alert_line(const char* badge, const std::string& text, bool wrap, const ui::KelmoTheme& th) {
    // The zero minimum width lets the text become narrower than its content; without it a long
    // message would push past the card's edge instead of being cut or wrapped.
    Div words = div().flex_1().min_w(px(0)).text_size(rem(0.75f)).text_color(th.text_faint);
    if (wrap) words.whitespace_normal();
    else words.truncate();
    return div()
        .flex_row()
        .items_center()
        .gap(rem(0.5f))
        .child(ssh_badge(badge, rgb(0xE5484D), white()))
        .child(std::move(words).child(text));
}

// Copies the policy while holding its lock, as it is shared through the backend. The copy is
// complete before the guard lets go, so the caller can draw at leisure without holding up an edit.
agent::Policy policy_snapshot(const AgentsState& agents) {
    std::lock_guard guard(agents.backend->policy_lock);
    return agents.backend->policy;
}

}  // namespace

AnyElement render_agents_access(Workspace& w, Window&, Context<Workspace>& cx) {
    const ui::KelmoTheme th = ui::KelmoTheme::global(cx.app());
    const auto& agents = w.agents;
    // Taken once for the whole tab, so the hosts and contexts cards can't show two different
    // policies in one frame.
    const agent::Policy policy = policy_snapshot(agents);
    Div root = div().flex_col().gap(rem(0.625f));
    if (agents.server_error) root.child(alert_line("Not listening", *agents.server_error, false, th));
    // The owner's unreadable file keeps access off until a change here saves a new one; when it cannot be
    // kept aside, changes are held here but not saved over it.
    if (const auto& b = *agents.backend; b.policy_problem) {
        // The alert names only the file, without its folder, to keep the sentence readable.
        const std::string copy = b.policy_copy.filename().string();
        if (b.policy_copy_failure)
            root.child(alert_line("Not saved", *b.policy_problem + ". It can't be kept as " + copy + " (" + *b.policy_copy_failure +
                                                   "), so your changes here are not saved.",
                                  true, th));
        else
            root.child(alert_line("Access off", *b.policy_problem + ". Agent access stays off; your next change here starts a new file and keeps this one as " + copy + ".",
                                  true, th));
    }
    root.child(ssh_caption("Setup", th));

    std::vector<AnyElement> setup;
    // Until a first scan has finished there is no result to draw, and a placeholder stands in.
    // During a later scan the old result is still there, so the rows stay instead of flickering
    // back to the placeholder.
    const auto* page = w.extras.find<AgentsPageExtras>();
    if (!page || !page->agent_scan) {
        setup.push_back(note_row("Looking for agents\xE2\x80\xA6", th));
    } else {
        setup.push_back(cli_row(page->agent_scan->cli_link, page->agent_scan->cli_note, agents, th, cx));
        for (const auto& a : page->agent_scan->agents) setup.push_back(install_row(a, agents, th, cx));
    }
    root.child(agent_card(std::move(setup), th));
    // Holds the failure text of the last action. It stays below the setup card until the next
    // action starts and clears it, or a later failure replaces it.
    if (agents.action_message)
        root.child(div().text_size(rem(0.75f)).text_color(rgb(0xE5484D)).whitespace_normal().child(*agents.action_message));

    root.child(section_title("Hosts", th)).child(hosts_card(w, policy, th, cx));
    root.child(section_title("Kubernetes", th)).child(contexts_card(agents.contexts, w.current_is_demo(), policy, th, cx));
    root.child(div().p_t(rem(0.125f)).text_size(rem(0.71875f)).text_color(th.text_faint).child(
        "Writes are apply, delete, scale, restart, exec and revealing secrets."));
    return root;
}

}  // namespace kelmo::app
