#pragma once
// The one icon a host is drawn with, from the icon the user picked or its system text.
#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kelmo::app {

struct HostMark {
    std::string_view icon, color;
};
// The system marks with their brand colours, in the editor's preset order.
extern const std::array<HostMark, 28> kHostMarks;
extern const std::array<std::string_view, 14> kGenericHostIcons;

std::string_view detect_os_mark(const std::optional<std::string>& os);
std::string_view host_icon_name(const std::optional<std::string>& icon, const std::optional<std::string>& os);

}  // namespace kelmo::app
