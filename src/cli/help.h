#pragma once
// The console program's fixed help texts.
#include <optional>
#include <string>
#include <string_view>

namespace kelmo::cli {

// The text for a help topic: only its first word counts.
std::string_view help_text_for(const std::optional<std::string>& topic);

}  // namespace kelmo::cli
