/*
 * Reads the account picture from the vault and draws it, or a badge in its place. account_picture
 * answers from the caller's cache while the stamp matches. AvatarImage chooses in request_layout,
 * which must run before prepaint and paint because both pass on to the element it left in shown_.
 */
#include "app/ssh/account/avatar_image.h"

#include <string_view>

#include "app/kit/widgets/ssh_avatar.h"
#include "gui/app.h"
#include "gui/image_cache.h"

namespace kelmo::app {

using namespace gui;

std::optional<AccountPicture> account_picture(const vault::Vault& vault, AvatarCache* cache) {
    const auto stamp = vault::avatar_stamp(vault);
    // Two empty stamps also match, so having no picture is answered from the cache too.
    if (cache && cache->stamp == stamp) return cache->picture;
    std::optional<AccountPicture> picture;
    // Read after the stamp: the bytes are never older than it, and a picture
    // stored in between only makes the next render read again.
    if (auto png = vault.avatar(); stamp && png && !png->empty()) {
        auto bytes = std::make_shared<const std::vector<std::uint8_t>>(png->begin(), png->end());
        const std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        // The key follows the content, so a changed picture gets a new cache entry.
        picture = AccountPicture{"avatar-" + std::to_string(std::hash<std::string_view>{}(view)), std::move(bytes)};
    }
    if (cache) *cache = AvatarCache{stamp, picture};
    return picture;
}

AvatarFallback avatar_fallback(std::string name, float size) {
    return [name = std::move(name), size] { return AnyElement(ssh_avatar(name, size)); };
}

LayoutId AvatarImage::request_layout(Window& window, App& app) {
    // Chosen once per element: image_ is emptied afterwards, and a later layout call reuses
    // shown_.
    if (image_) {
        const ImageSource& source = image_->source();
        if (app.image_cache().from_bytes(source.path, source.bytes)) shown_ = AnyElement(std::move(*image_));
        else shown_ = fallback_();
        image_.reset();
    }
    return shown_.request_layout(window, app);
}

void AvatarImage::prepaint(Bounds, Window& window, App& app) { shown_.prepaint(window, app); }

void AvatarImage::paint(Bounds, Window& window, App& app) { shown_.paint(window, app); }

}  // namespace kelmo::app
