#pragma once
// The pieces the agents page is built from: agent icons, the two-line text
// block, rows and cards, activity rows, the Off/Ask/Allow picker, the host
// rows of the Access tab and the page's action and answer buttons.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/activity_log.h"
#include "agent/policy.h"
#include "gui/div.h"
#include "gui/element.h"
#include "vault/store_file.h"

namespace kelmo::gui {
template <class T>
class Context;
}
namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

class Workspace;
struct AgentsState;
enum class ApprovalAnswer : std::uint8_t;

// 0 Claude Code, 1 Codex, 2 Ridu; any other kind the terminal icon.
gui::AnyElement agent_icon(std::uint8_t kind, float size, const ui::KelmoTheme& theme);
// The title on one line and, when given, a second line; both cut with an ellipsis.
gui::Div agent_text_block(std::string title, std::optional<std::string> detail, bool mono, const ui::KelmoTheme& theme);
gui::Div agent_row();
// Rounded and bordered, its children parted by dividers.
gui::Div agent_card(std::vector<gui::AnyElement> children, const ui::KelmoTheme& theme);

// "now", "{}m ago", "{}h ago", "{}d ago".
std::string activity_age_text(std::uint64_t at, std::int64_t now);
gui::Div render_activity_row(const agent::Entry& e, std::int64_t now, const ui::KelmoTheme& theme);

// What a picker sets.
enum class AccessPickerKind : std::uint8_t { Host, ContextRead, ContextWrite };
// Off, Ask, Allow; segment ids are `id` + "-" + the label.
gui::Div access_mode_picker(agent::AccessMode current, AccessPickerKind kind, std::string key, const std::string& id,
                            const ui::KelmoTheme& theme, gui::Context<Workspace>& cx);

struct AgentHostRow {
    std::string id, name, target;
};
// Host items only, in vault order.
std::vector<AgentHostRow> agent_host_rows(const std::vector<std::pair<vault::Uuid, vault::LocalItem>>& items);
// ASCII-lowercased, byte by byte; a prefix sorts first.
bool name_less_ci(std::string_view a, std::string_view b);

// "agents-<name>-<label>"; "Working…" and every button disabled while an action runs.
gui::Div agent_action_button(const std::string& name, const std::string& label, bool primary, std::string key,
                             bool install, const AgentsState& agents, const ui::KelmoTheme& theme,
                             gui::Context<Workspace>& cx);
// "agents-answer-<id>-<label>"; answers the front request.
gui::Div approval_answer_button(std::uint64_t request_id, const std::string& label, bool primary, ApprovalAnswer answer,
                                const ui::KelmoTheme& theme, gui::Context<Workspace>& cx);

}  // namespace kelmo::app
