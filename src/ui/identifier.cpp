#include "ui/identifier.h"

#include <algorithm>

#include "gui/app.h"
#include "gui/div.h"
#include "gui/tooltip.h"
#include "ui/surfaces.h"
#include "ui/theme.h"

namespace kelmo::ui {

gui::Text identifier(std::string text, std::size_t keep_from) {
    return gui::text(std::move(text)).elide_middle(keep_from);
}

std::size_t image_keep_from(std::string_view image) {
    const std::size_t slash = image.rfind('/');
    return slash == std::string_view::npos ? gui::kNoKeptEnd : slash;
}

SiblingNames::SiblingNames(std::vector<std::string_view> names) : sorted_(names.begin(), names.end()) {
    std::sort(sorted_.begin(), sorted_.end());
    sorted_.erase(std::unique(sorted_.begin(), sorted_.end()), sorted_.end());
}

std::size_t SiblingNames::keep_from(std::string_view name) const {
    auto shared = [&](std::string_view other) {
        std::size_t i = 0;
        while (i < name.size() && i < other.size() && name[i] == other[i]) ++i;
        return i;
    };
    // In sorted order the longest shared start is with a neighbour.
    const auto at = std::lower_bound(sorted_.begin(), sorted_.end(), name,
                                     [](const std::string& a, std::string_view b) { return a < b; });
    std::size_t common = 0;
    if (at != sorted_.begin()) common = shared(*std::prev(at));
    auto next = at;
    if (next != sorted_.end() && *next == name) ++next;
    if (next != sorted_.end()) common = std::max(common, shared(*next));
    // Back to the separator that starts the differing part; a name that
    // shares no separated part keeps its last one ("-klmno").
    for (std::size_t i = std::min(common, name.size()); i-- > 1;)
        if (gui::is_identifier_separator(name[i])) return i;
    for (std::size_t i = name.size(); i-- > 1;)
        if (gui::is_identifier_separator(name[i])) return i;
    return gui::kNoKeptEnd;
}

void install_tooltip(gui::App& app) {
    gui::App* owner = &app;
    app.set_global(gui::TooltipRenderer{[owner](const std::string& text) -> gui::AnyElement {
        const KelmoTheme theme = KelmoTheme::global(*owner);
        return floating_surface(gui::div(), 1, 1, theme)
            .id("tooltip")
            .max_w(gui::rem(30))
            .p_x(gui::rem(0.5f))
            .p_y(gui::rem(0.25f))
            .rounded(gui::rem(0.375f))
            .font_family("Suisse Intl")
            .text_size(gui::rem(0.75f))
            .text_color(theme.color(16))
            .child(gui::text(text));
    }});
}

}  // namespace kelmo::ui
