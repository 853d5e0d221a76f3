/*
 * Turns the state of a YAML edit into what the user sees: the line to mark, from an error's text,
 * and the banner, from the session's errors.
 */
#include "app/workspace/yaml_edit_session.h"

#include <limits>

namespace kelmo::app {

std::optional<std::uint64_t> error_line_index(std::string_view message) {
    const std::size_t at = message.find("line ");
    if (at == std::string_view::npos) return std::nullopt;
    std::uint64_t n = 0;
    std::size_t i = at + 5, digits = 0;
    for (; i < message.size() && message[i] >= '0' && message[i] <= '9'; ++i, ++digits) {
        const auto d = static_cast<std::uint64_t>(message[i] - '0');
        // Tested before multiplying, as unsigned overflow would wrap silently: n * 10 + d fits
        // exactly when n is at most (max - d) / 10.
        if (n > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    if (digits == 0 || n == 0) return std::nullopt;
    return n - 1;
}

std::optional<EditBanner> edit_banner(const YamlEditSession& s) {
    // A load error wins over an apply error. Reload is offered for a conflict alone.
    if (s.load_error) return EditBanner{"Couldn't load", *s.load_error, false};
    if (!s.error) return std::nullopt;
    switch (s.error->kind) {
    case EditErrorKind::Conflict: return EditBanner{"Changed on the cluster", s.error->message, true};
    case EditErrorKind::Invalid: return EditBanner{"Invalid", s.error->message, false};
    case EditErrorKind::NotApplied: break;
    }
    return EditBanner{"Not applied", s.error->message, false};
}

}  // namespace kelmo::app
