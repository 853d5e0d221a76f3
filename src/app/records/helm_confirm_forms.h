#pragma once
// The Helm forms of the workspace confirmation, as the window holds them
// while the card is up. Each form keeps the context it was raised in:
// confirming acts there.
#include <cstdint>
#include <optional>
#include <string>

namespace kelmo::app {

struct HelmRollbackConfirm {
    std::string ns;  // "default" when the row has none
    std::string release;
    std::optional<std::string> hooks;
    std::int64_t revision = 0;
    std::int64_t next_revision = 0;
    std::string context;
    bool demo = false;
};

struct HelmUninstallConfirm {
    std::string ns;
    std::string release;
    std::optional<std::string> hooks;
    std::string context;
    bool demo = false;
};

}  // namespace kelmo::app
