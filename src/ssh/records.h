#pragma once
// The records that cross between the SSH library and the rest of the program.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/oneshot.h"

namespace kelmo::ssh {

// A trusted host key as the vault keeps it.
struct KnownHost {
    std::string host;         // host pattern field, as a rule a target_label
    std::string key_type;     // algorithm name, e.g. "ssh-ed25519"
    std::string public_key;   // base64 blob
    std::string fingerprint;  // "SHA256:..." (may be empty)
};

struct PasswordCredential {
    std::string password;
};
struct KeyCredential {
    std::string private_key;
    std::optional<std::string> passphrase;
    std::optional<std::string> certificate;
};
struct AgentCredential {};
using SshCredential = std::variant<PasswordCredential, KeyCredential, AgentCredential>;

// The connection plan of one host, with its jump host nested inside.
struct HostSpec {
    std::string address;
    std::string username;
    std::vector<SshCredential> credentials;
    std::vector<std::pair<std::string, std::string>> env;
    std::string term;
    std::vector<KnownHost> known_host_keys;
    std::optional<std::string> startup_snippet;
    std::shared_ptr<const HostSpec> jump;
    uint32_t keepalive_secs = 0;
    uint16_t port = 22;
    uint16_t cols = 80;
    uint16_t rows = 24;
    bool agent_forwarding = false;
};

// The address when the port is 22 (or 0), else "[address]:port".
std::string target_label(const std::string& address, uint16_t port);
inline uint16_t effective_port(uint16_t port) { return port == 0 ? 22 : port; }

enum class ConnectStage { Resolving, Connecting, VerifyingHostKey, Authenticating, Connected, Disconnected };

struct ConnectProgress {
    ConnectStage stage = ConnectStage::Resolving;
    std::string reason;  // only for Disconnected
    friend bool operator==(const ConnectProgress&, const ConnectProgress&) = default;
};
// "Resolving", "Connecting", "Verifying host key", "Authenticating", "Connected", "Disconnected".
std::string stage_text(ConnectStage stage);

struct PromptLine {
    std::string prompt;
    bool echo = false;
};

struct AuthPrompt {
    std::string name;
    std::string instructions;
    std::vector<PromptLine> prompts;
};

struct HostKeyPrompt {
    std::string host;
    std::string key_type;
    std::string public_key;
    std::string fingerprint;
    std::optional<std::string> previous;
    std::shared_ptr<core::OneshotSender<bool>> reply;  // send true to trust, false to reject; drop to dismiss
};

struct StatusEvent {
    ConnectProgress progress;
};
struct AuthPromptEvent {
    AuthPrompt prompt;
};
struct OutputEvent {
    std::string bytes;
};
struct LatencyEvent {
    std::chrono::nanoseconds rtt{};
};
struct ClosedEvent {
    std::optional<uint32_t> exit_status;
};
struct HostKeyPromptEvent {
    HostKeyPrompt prompt;
};
using SessionEvent =
    std::variant<StatusEvent, AuthPromptEvent, OutputEvent, LatencyEvent, ClosedEvent, HostKeyPromptEvent>;

// Time limits of a connection: those of establishment (per hop), and the wait
// for a keepalive's answer when it is to be other than the rule (15 seconds for
// intervals up to 5 seconds, else three intervals).
struct ConnectLimits {
    std::chrono::milliseconds resolve{10000};
    std::chrono::milliseconds tcp{10000};
    std::chrono::milliseconds handshake{30000};
    std::optional<std::chrono::milliseconds> keepalive_reply;
};
std::chrono::milliseconds keepalive_limit(uint32_t keepalive_secs, const ConnectLimits& limits);

// One chunk of a remote command's output.
struct ExecOutput {
    enum class Stream { Stdout, Stderr };
    Stream stream = Stream::Stdout;
    std::string bytes;
};

}  // namespace kelmo::ssh
