#pragma once
// An open terminal tab: one terminal view joined to one interactive SSH
// session, with the tab strip's records around it.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/task.h"
#include "gui/color.h"
#include "gui/entity.h"
#include "gui/subscription.h"
#include "ssh/records.h"
#include "ssh/session.h"
#include "ui/terminal/ghostty_terminal.h"
#include "vault/uuid.h"

namespace kelmo::app {

struct TabStatus {
    enum class Kind : std::uint8_t { Resolving = 0, Connecting, VerifyingHostKey, Authenticating, Connected, Disconnected };
    Kind kind = Kind::Resolving;
    std::string text;  // Disconnected only: why; empty for a clean end
    friend bool operator==(const TabStatus&, const TabStatus&) = default;

    bool live() const { return kind != Kind::Disconnected; }
    static TabStatus disconnected(std::string why) { return TabStatus{Kind::Disconnected, std::move(why)}; }
};
// "Resolving", "Connecting", "Verifying host key", "Authenticating"; empty when connected.
std::string_view tab_status_label(TabStatus::Kind kind);
TabStatus tab_status_from(const ssh::ConnectProgress& progress);

// The control side of a running session; dropping it ends the session.
struct SessionControl {
    explicit SessionControl(ssh::SessionHandle h) : handle(std::move(h)) {}
    SessionControl(const SessionControl&) = delete;
    SessionControl& operator=(const SessionControl&) = delete;
    ssh::SessionHandle handle;
    ~SessionControl() { handle.close.send(true); }
    void send_input(std::string bytes) const { handle.input.send(std::move(bytes)); }
    void send_size(std::uint16_t cols, std::uint16_t rows) const { handle.resize.send({cols, rows}); }
    void send_answers(std::vector<std::string> answers) const { handle.answers.send(std::move(answers)); }
};

struct TerminalTab {
    std::uint64_t id = 0;
    std::optional<vault::Uuid> host_id;
    std::string label;
    std::optional<gui::Hsla> color;
    gui::Entity<ui::terminal::GhosttyTerminal> terminal;
    gui::Subscription terminal_subscription;
    TabStatus status;
    std::optional<std::chrono::nanoseconds> latency;
    std::optional<ssh::AuthPrompt> auth_prompt;
    std::optional<std::string> startup_command;
    std::shared_ptr<SessionControl> session;
    std::uint64_t generation = 0;
    core::JoinHandle<> event_pump;
};

struct ClosingTab {
    std::uint64_t id = 0;
    std::string label;
    std::string icon;
    float width = 0;
    float left = 0;
    std::optional<gui::Hsla> color;
};

// A host-key question waiting for the user; first in, first out.
struct PromptQueueEntry {
    enum class Owner : std::uint8_t { Tab = 0, Tunnel = 1 };
    std::string label;
    ssh::HostKeyPrompt question;
    Owner owner = Owner::Tab;
    std::uint64_t owner_tab = 0;
    vault::Uuid owner_tunnel;
    void answer(bool trust) {
        if (question.reply) question.reply->send(trust);
        question.reply.reset();
    }
};

struct TabDrag {
    bool dragging = false;
    std::uint64_t id = 0;
    float grab = 0;
    float left = 0;
};

// clamp(7 n + 96, 120, 196) px for a label of n characters.
float terminal_tab_width(std::string_view label);
// Left edges with a 2 px gap, in strip order.
std::vector<float> terminal_tab_lefts(const std::vector<TerminalTab>& tabs);
// The insertion index and clamped left edge of a tab dragged to `x` among the others.
struct TabDrop {
    std::size_t index = 0;
    float left = 0;
};
TabDrop tab_drop_place(const std::vector<float>& widths, std::size_t dragged, float x);

}  // namespace kelmo::app
