#pragma once
// Internal: connection establishment, authentication and disconnect on the
// connection's strand.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"
#include "ssh/connection.h"
#include "ssh/scope.h"
#include "ssh/event_sink.h"
#include "ssh/records.h"

namespace kelmo::ssh {

namespace detail {

using AnswerReceiver = core::Receiver<std::vector<std::string>>;

core::Task<Result<std::shared_ptr<SshConnection>>> establish_connection(Scope& scope, const HostSpec& spec,
                                                                const EventSink& sink, AnswerReceiver* answers,
                                                                uint32_t keepalive_secs, const ConnectLimits& limits);

core::Task<Status> authenticate_session(Scope& scope, Hop& hop, const HostSpec& spec, const EventSink& sink,
                                const std::string& label, AnswerReceiver* answers);

// Disconnects the connection, then its jump hosts, outermost first.
core::Task<void> disconnect_chain(Scope& scope, const SshConnection& conn);

// Opens a session channel; the error text is libssh's.
core::Task<Result<std::shared_ptr<class Chan>>> open_session_channel(Scope& scope, const std::shared_ptr<Hop>& hop);

bool is_ip_literal(const std::string& address);

}  // namespace detail
}  // namespace kelmo::ssh
