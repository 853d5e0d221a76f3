#pragma once
// What a container shell session tells its terminal.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/channel.h"

namespace kelmo::kube {

struct ShellConnected {
    friend bool operator==(const ShellConnected&, const ShellConnected&) = default;
};
struct ShellOutput {
    std::string bytes;
    // The stream's room for these bytes, given back once its last copy is
    // dropped; the terminal keeps it until it has parsed them, so a slow
    // terminal holds the stream back rather than a queue growing.
    std::shared_ptr<const void> credit = nullptr;
    friend bool operator==(const ShellOutput& a, const ShellOutput& b) { return a.bytes == b.bytes; }
};
struct ShellEnded {
    std::optional<std::string> message;
    friend bool operator==(const ShellEnded&, const ShellEnded&) = default;
};

using ShellEvent = std::variant<ShellConnected, ShellOutput, ShellEnded>;

// Output in events of at most 8,192 bytes, each holding the stream's credit
// for the whole; false when the terminal side is gone.
inline bool send_shell_output(core::Sender<ShellEvent>& events, std::string_view bytes,
                              const std::shared_ptr<const void>& credit = nullptr) {
    constexpr std::size_t kMaxOutputEvent = 8192;
    for (std::size_t i = 0; i < bytes.size(); i += kMaxOutputEvent)
        if (!events.send(ShellOutput{std::string(bytes.substr(i, kMaxOutputEvent)), credit})) return false;
    return true;
}

}  // namespace kelmo::kube
