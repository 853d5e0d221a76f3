#pragma once
// Internal: where connection work reports.
#include <functional>
#include <optional>
#include <string>

#include "core/channel.h"
#include "ssh/records.h"

namespace kelmo::ssh {

// Where connection work reports: a terminal session, a forward, or nobody.
class EventSink {
public:
    static EventSink none() { return EventSink(); }
    static EventSink session(core::Sender<SessionEvent> s) {
        EventSink e;
        e.session_.emplace(std::move(s));
        e.kind_ = Kind::Session;
        return e;
    }
    // A forward takes the progress of its connection and host-key questions; `prompt` is false when nobody
    // is there.
    static EventSink forward(std::function<void(ConnectProgress)> progress, std::function<bool(HostKeyPrompt)> prompt) {
        EventSink e;
        e.forward_progress_ = std::move(progress);
        e.forward_ = std::move(prompt);
        e.kind_ = Kind::Forward;
        return e;
    }
    enum class Kind { None, Session, Forward };
    Kind kind() const { return kind_; }

    void progress(ConnectProgress p) const;
    // Whether somebody took the prompt.
    bool host_key_prompt(HostKeyPrompt p) const;
    bool auth_prompt(AuthPrompt p) const;
    void output(std::string bytes) const;

private:
    Kind kind_ = Kind::None;
    std::optional<core::Sender<SessionEvent>> session_;
    std::function<void(ConnectProgress)> forward_progress_;
    std::function<bool(HostKeyPrompt)> forward_;
};

}  // namespace kelmo::ssh
