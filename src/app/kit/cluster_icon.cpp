/*
 * Draws a context's square icon from its saved look and the provider detected for it. A picture
 * that exists on disk wins; otherwise cluster_icon_choice settles icon and colour and
 * ssh_host_icon draws them.
 */
#include "app/kit/cluster_icon.h"

#include <filesystem>
#include <system_error>

#include "app/kit/widgets/ssh_host_icon.h"
#include "app/kit/chrome_style.h"
#include "app/records/cluster_looks.h"
#include "gui/div.h"
#include "gui/img.h"
#include "ui/hex_color.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

namespace {

bool picture_exists(const std::string& path) {
    // With the error code a failed lookup, such as a denied directory, counts as no picture
    // instead of throwing.
    std::error_code ec;
    return std::filesystem::exists(path, ec) && !ec;
}

}  // namespace

ClusterIconChoice cluster_icon_choice(const kube::ContextInfo& context, const std::optional<ClusterLook>& look) {
    const auto guess = detect_cluster_provider(context);
    if (!look) return {guess.icon, guess.color};
    // An icon name that isn't known is treated as if none were set.
    const bool own_icon = look->icon && is_known_cluster_icon(*look->icon);
    ClusterIconChoice c{own_icon ? *look->icon : guess.icon, std::nullopt};
    // The look's colour wins with either icon. The provider's colour goes only with the provider's
    // icon, so a known own icon without a colour leaves it unset.
    if (look->color) c.color = look->color;
    else if (!own_icon) c.color = guess.color;
    return c;
}

AnyElement render_cluster_icon(const kube::ContextInfo& context, const std::optional<ClusterLook>& look, float size,
                               const ui::KelmoTheme& theme) {
    Hsla tile = ui::alpha_times(theme.color(kText), 0.08f);
    if (look && look->image && picture_exists(*look->image)) {
        return div()
            .size(zpx(size))
            .flex_shrink_0()
            .rounded(zpx(0.3f * size))
            .overflow_hidden()
            .bg(tile)
            .child(img_file(*look->image).w(relative(1)).h(relative(1)));
    }
    const auto choice = cluster_icon_choice(context, look);
    Hsla glyph = theme.color(kSecondary);
    const auto colour = ui::parse_hex_color(choice.color);
    return ssh_host_icon(choice.icon, colour, tile, glyph, size);
}

}  // namespace kelmo::app
