#pragma once
// The account picture as the views draw it: read from the vault and hashed
// once per stored picture, and an image element that draws the initials
// badge in its place whenever it cannot draw the picture (still decoding,
// or the bytes fail to decode).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/element.h"
#include "gui/img.h"
#include "vault/avatar_refresh.h"

namespace kelmo::app {

struct AccountPicture {
    std::string key;  // the image cache's key: a hash of the bytes
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

// What a workspace read last, by the stamp of the stored picture.
struct AvatarCache {
    std::optional<vault::AvatarStamp> stamp;
    std::optional<AccountPicture> picture;
};

// The stored picture; the vault's copy is read again only when its stamp
// differs from the cache's (every time without a cache).
std::optional<AccountPicture> account_picture(const vault::Vault& vault, AvatarCache* cache);

// What an avatar draws in place of a missing picture: the initials badge of
// the same text and size.
using AvatarFallback = std::function<gui::AnyElement()>;
AvatarFallback avatar_fallback(std::string name, float size);

// An image of bytes that shows `fallback` until the image cache holds the
// picture decoded.
class AvatarImage final : public gui::Element {
public:
    AvatarImage(gui::Img image, AvatarFallback fallback) : image_(std::move(image)), fallback_(std::move(fallback)) {}

    gui::LayoutId request_layout(gui::Window& window, gui::App& app) override;
    void prepaint(gui::Bounds bounds, gui::Window& window, gui::App& app) override;
    void paint(gui::Bounds bounds, gui::Window& window, gui::App& app) override;
    std::string_view kind() const override { return "avatar"; }

private:
    std::optional<gui::Img> image_;
    AvatarFallback fallback_;
    gui::AnyElement shown_;
};

}  // namespace kelmo::app
