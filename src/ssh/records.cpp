#include "ssh/records.h"
#include "ssh/event_sink.h"

#include <fmt/format.h>

namespace kelmo::ssh {

std::string target_label(const std::string& address, uint16_t port) {
    port = effective_port(port);
    if (port == 22) return address;
    return fmt::format("[{}]:{}", address, port);
}

std::chrono::milliseconds keepalive_limit(uint32_t keepalive_secs, const ConnectLimits& limits) {
    if (limits.keepalive_reply) return *limits.keepalive_reply;
    return std::chrono::seconds(keepalive_secs <= 5 ? 15 : 3 * uint64_t(keepalive_secs));
}

std::string stage_text(ConnectStage stage) {
    switch (stage) {
        case ConnectStage::Resolving: return "Resolving";
        case ConnectStage::Connecting: return "Connecting";
        case ConnectStage::VerifyingHostKey: return "Verifying host key";
        case ConnectStage::Authenticating: return "Authenticating";
        case ConnectStage::Connected: return "Connected";
        case ConnectStage::Disconnected: return "Disconnected";
    }
    return {};
}

void EventSink::progress(ConnectProgress p) const {
    if (kind_ == Kind::Session) session_->send(StatusEvent{std::move(p)});
    if (kind_ == Kind::Forward && forward_progress_) forward_progress_(std::move(p));
}

bool EventSink::host_key_prompt(HostKeyPrompt p) const {
    if (kind_ == Kind::Session) return session_->send(HostKeyPromptEvent{std::move(p)});
    if (kind_ == Kind::Forward) return forward_ && forward_(std::move(p));
    return false;
}

bool EventSink::auth_prompt(AuthPrompt p) const {
    if (kind_ == Kind::Session) return session_->send(AuthPromptEvent{std::move(p)});
    return false;
}

void EventSink::output(std::string bytes) const {
    if (kind_ == Kind::Session) session_->send(OutputEvent{std::move(bytes)});
}

}  // namespace kelmo::ssh
