#pragma once
// What a container shell session tells its terminal.
#include <optional>
#include <string>
#include <variant>

namespace kelmo::kube {

struct ShellConnected {
    friend bool operator==(const ShellConnected&, const ShellConnected&) = default;
};
struct ShellOutput {
    std::string bytes;
    friend bool operator==(const ShellOutput&, const ShellOutput&) = default;
};
struct ShellEnded {
    std::optional<std::string> message;
    friend bool operator==(const ShellEnded&, const ShellEnded&) = default;
};

using ShellEvent = std::variant<ShellConnected, ShellOutput, ShellEnded>;

}  // namespace kelmo::kube
