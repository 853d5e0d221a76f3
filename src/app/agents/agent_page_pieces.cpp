/*
 * Builds the small parts of the agents page as element trees from the data and theme passed in,
 * and turns clicks into changes of the workspace. An activity entry flows through the icon, pill
 * and age helpers into one row; vault items flow into plain host rows. The code keeps no state of
 * its own: the access modes, the running action and the pending approvals live in the agents
 * state. Click handlers run after the builder has returned, so they capture their key, mode or
 * answer by value and get the workspace from the listener.
 */
#include "app/agents/agent_page_pieces.h"

#include <algorithm>

#include "agent/program_lookup.h"
#include "app/agents/agent_event_loop.h"
#include "app/agents/agents_page_handlers.h"
#include "app/kit/widgets/ssh_badge.h"
#include "app/kit/widgets/ssh_button.h"
#include "app/workspace/workspace.h"
#include "core/whitespace.h"
#include "gui/gui.h"
#include "ui/icons.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {


Hsla kGreen() { return rgb(0x16A34A); }
Hsla kRed() { return rgb(0xE5484D); }
Hsla grey(const ui::KelmoTheme& th) { return rgb(th.dark ? 0x3A3A40 : 0x5C6358); }

// Only A to Z change, whatever the locale, so the bytes of a multi-byte UTF-8 character pass
// through untouched.
std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Folds a detail of several lines into the row's single second line: "a", a newline and "b" become
// "a, b".
std::string joined_lines(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += ", ";
        else out += c;
    }
    return out;
}

struct VerdictPill {
    const char* label;
    Hsla fill;
};
VerdictPill verdict_pill(agent::Verdict v, const ui::KelmoTheme& th) {
    switch (v) {
    case agent::Verdict::Allowed: return {"Allowed", kGreen()};
    case agent::Verdict::Approved: return {"Approved", kGreen()};
    case agent::Verdict::ApprovedForHour: return {"Approved 1h", kGreen()};
    case agent::Verdict::Denied: return {"Denied", kRed()};
    case agent::Verdict::Blocked: return {"Blocked", kRed()};
    // Failed leaves the switch for the grey return below, which also catches a value outside the
    // enum.
    case agent::Verdict::Failed: break;
    }
    return {"Failed", grey(th)};
}

const char* mode_label(agent::AccessMode m) {
    switch (m) {
    case agent::AccessMode::Off: return "Off";
    case agent::AccessMode::Ask: return "Ask";
    case agent::AccessMode::Allow: return "Allow";
    }
    return "Off";
}

void choose_access(Workspace& w, AccessPickerKind kind, const std::string& key, agent::AccessMode mode) {
    switch (kind) {
    case AccessPickerKind::Host: w.agents.set_host_access(key, mode); break;
    // The bool picks which of a context's two modes changes: false for reading, true for writing.
    case AccessPickerKind::ContextRead: w.agents.set_context_access(key, false, mode); break;
    case AccessPickerKind::ContextWrite: w.agents.set_context_access(key, true, mode); break;
    }
}

Div mode_option(agent::AccessMode mode, agent::AccessMode current, AccessPickerKind kind, const std::string& key,
                const std::string& id, const ui::KelmoTheme& th, Context<Workspace>& cx) {
    Div seg = div()
                  .id(ElementId(id + "-" + mode_label(mode)))
                  .w(rem(2.875f))
                  .h(rem(1.375f))
                  .rounded(px(kFullyRound))
                  .flex()
                  .items_center()
                  .justify_center()
                  .content_center()
                  .text_size(rem(0.71875f))
                  .font_weight(500);
    if (mode == current) {
        const Hsla fill = mode == agent::AccessMode::Allow ? kGreen() : mode == agent::AccessMode::Ask ? rgb(0xF5C518) : grey(th);
        // The yellow of Ask is light and takes near-black text; green and grey take white.
        seg.bg(fill).text_color(mode == agent::AccessMode::Ask ? hsla(0, 0, 0.067f, 1) : white());
    } else {
        seg.text_color(th.text_faint).cursor_pointer().hover([c = th.text](Style& s) { s.text.color = c; });
    }
    return std::move(seg).child(mode_label(mode)).on_click(
        cx.listener([kind, key, mode](Workspace& w, const ClickEvent&, Window&, App&, Context<Workspace>& c) {
            choose_access(w, kind, key, mode);
            c.notify();
        }));
}

}  // namespace

AnyElement agent_icon(std::uint8_t kind, float size, const ui::KelmoTheme& th) {
    switch (kind) {
    case 0: return ui::icon("agent-claude", size, rgb(0xD97757));
    case 1: return ui::icon("agent-codex", size, th.dark ? white() : black());
    case 2: return ui::icon("agent-muse", size, rgb(0x0866FF));
    default: return ui::icon("terminal", size, th.text_muted);
    }
}

Div agent_text_block(std::string title, std::optional<std::string> detail, bool mono, const ui::KelmoTheme& th) {
    // Without the zero minimum width a flex child would not shrink below its text, and a long line
    // would push its neighbours instead of being cut.
    Div col = div().flex_col().flex_1().min_w(px(0)).gap(rem(0.0625f));
    col.child(div().text_size(rem(0.8125f)).font_weight(500).text_color(th.text).truncate().child(std::move(title)));
    if (detail) {
        Div line = div().text_color(th.text_faint).truncate();
        if (mono) line.font_family("Consolas").text_size(rem(0.6875f));
        else line.text_size(rem(0.71875f));
        col.child(std::move(line).child(std::move(*detail)));
    }
    return col;
}

Div agent_row() {
    return div().flex_row().items_center().gap(rem(0.625f)).min_h(rem(2.75f)).p_y(rem(0.375f)).p_x(rem(0.75f));
}

Div agent_card(std::vector<AnyElement> children, const ui::KelmoTheme& th) {
    Div card = div().flex_col().rounded(rem(0.625f)).border(1).border_color(th.border).bg(th.color(3)).overflow_hidden();
    const std::size_t n = children.size();
    for (std::size_t i = 0; i < n; ++i) {
        Div box = div().flex_col();
        // The last child gets no divider: of three children the first two do. Written as i + 1 <
        // n, the test needs no n - 1.
        if (i + 1 < n) box.border_b(1).border_color(th.border);
        card.child(std::move(box).child(std::move(children[i])));
    }
    return card;
}

std::string activity_age_text(std::uint64_t at, std::int64_t now) {
    if (now < 0) return "now";
    const auto n = static_cast<std::uint64_t>(now);
    // An entry stamped ahead of the clock counts as age 0; the unsigned subtraction would
    // otherwise wrap to a huge age.
    const std::uint64_t age = at > n ? 0 : n - at;
    if (age < 60) return "now";
    // Each division rounds down and each bound belongs to the next unit: 3599 seconds give "59m
    // ago", 3600 give "1h ago" and 172799 give "1d ago".
    if (age < 3600) return std::to_string(age / 60) + "m ago";
    if (age < 86400) return std::to_string(age / 3600) + "h ago";
    return std::to_string(age / 86400) + "d ago";
}

Div render_activity_row(const agent::Entry& e, std::int64_t now, const ui::KelmoTheme& th) {
    const auto kind = agent::parse_agent_id(e.agent_id);
    // An id that does not parse becomes 255, which falls to the terminal icon in agent_icon.
    const std::uint8_t icon_kind = kind ? static_cast<std::uint8_t>(*kind) : 255;
    // The escapes are the UTF-8 bytes of a middle dot here and of a dash on the next line. Without
    // a target or a detail its separator is left out too, so neither line ends in one.
    std::string title = e.target.empty() ? e.op : e.op + " \xC2\xB7 " + e.target;
    std::string second = e.detail.empty() ? e.agent : e.agent + " \xE2\x80\x94 " + joined_lines(e.detail);
    const auto pill = verdict_pill(e.verdict, th);
    return agent_row()
        .child(div().size(rem(1.375f)).flex().items_center().justify_center().flex_shrink_0().child(
            agent_icon(icon_kind, 16, th)))
        .child(agent_text_block(std::move(title), std::move(second), false, th))
        .child(ssh_badge(pill.label, pill.fill, white()))
        // On one line: an age longer than the box ("20818d ago") widens it, the title gives way.
        .child(div()
                   .min_w(rem(3.25f))
                   .flex_shrink_0()
                   .whitespace_nowrap()
                   .flex_row()
                   .justify_end()
                   .text_size(rem(0.71875f))
                   .text_color(th.text_faint)
                   .child(activity_age_text(e.at, now)));
}

Div access_mode_picker(agent::AccessMode current, AccessPickerKind kind, std::string key, const std::string& id,
                       const ui::KelmoTheme& th, Context<Workspace>& cx) {
    Div pill = div().flex_row().items_center().gap(rem(0.125f)).p(rem(0.125f)).rounded(px(kFullyRound)).bg(th.fill_subtle).flex_shrink_0();
    // Each segment keeps its own copy of the key for its handler, so the key must not be moved
    // inside this loop.
    for (auto mode : {agent::AccessMode::Off, agent::AccessMode::Ask, agent::AccessMode::Allow})
        pill.child(mode_option(mode, current, kind, key, id, th, cx));
    return pill;
}

std::vector<AgentHostRow> agent_host_rows(const std::vector<std::pair<vault::Uuid, vault::LocalItem>>& items) {
    std::vector<AgentHostRow> rows;
    for (const auto& [id, item] : items) {
        const auto* h = std::get_if<vault::Host>(&item.item);
        if (!h) continue;
        AgentHostRow row;
        row.id = id.text();
        // Trimming only decides whether the label is blank: a label of two spaces gives the
        // address, while one with text is shown untrimmed.
        row.name = core::trim_whitespace(h->label).empty() ? h->address : h->label;
        row.target = h->username.empty() ? h->address : h->username + "@" + h->address;
        rows.push_back(std::move(row));
    }
    return rows;
}

// Names that differ only in case, such as "Web" and "web", are neither less than the other, so a
// sort treats them as equal and sets no order between them.
bool name_less_ci(std::string_view a, std::string_view b) { return lower_ascii(a) < lower_ascii(b); }

Div agent_action_button(const std::string& name, const std::string& label, bool primary, std::string key, bool install,
                        const AgentsState& agents, const ui::KelmoTheme& th, Context<Workspace>& cx) {
    // The key is compared here, before the handler below moves it away.
    const bool working = agents.running_action && *agents.running_action == key;
    const bool enabled = !agents.running_action;
    Div b = ssh_button(ElementId("agents-" + name + "-" + label), working ? "Working\xE2\x80\xA6" : label, {},
                       primary ? SshButtonVariant::Primary : SshButtonVariant::Secondary, enabled, th);
    b.h(rem(1.625f));
    // A disabled button is returned without a handler, so a click on it cannot start a second
    // action.
    if (!enabled) return b;
    return std::move(b).on_click(
        cx.listener([key = std::move(key), install](Workspace& w, const ClickEvent&, Window&, App&, Context<Workspace>& c) {
            run_agent_action(w, key, install, c);
        }));
}

Div approval_answer_button(std::uint64_t request_id, const std::string& label, bool primary, ApprovalAnswer answer,
                           const ui::KelmoTheme& th, Context<Workspace>& cx) {
    // The request id keeps the element ids of two requests' buttons apart even when their labels
    // match.
    Div b = ssh_button(ElementId("agents-answer-" + std::to_string(request_id) + "-" + label), label, {},
                       primary ? SshButtonVariant::Primary : SshButtonVariant::Secondary, true, th);
    return std::move(b).flex_1().on_click(
        cx.listener([answer](Workspace& w, const ClickEvent&, Window&, App&, Context<Workspace>& c) {
            answer_pending_approval(w.agents, answer, c.app().now());
            c.notify();
        }));
}

}  // namespace kelmo::app
