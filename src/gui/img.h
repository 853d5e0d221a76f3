#pragma once
// img(...): a picture from the asset source (img("logos/argocd.svg")), a file
// (img_file(path)) or bytes (img_bytes(key, bytes)). PNG, JPEG, GIF, WebP,
// SVG and BMP are decoded off the UI thread; the window redraws when the
// picture is ready. Fit contain (default), cover, fill or scale-down; corner radii clip it.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/element.h"
#include "gui/scene.h"
#include "gui/styled.h"

namespace kelmo::gui {

struct ImageSource {
    enum class Kind : std::uint8_t { Asset, File, Bytes };
    Kind kind = Kind::Asset;
    std::string path;  // asset path, file path, or the bytes' cache key
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

class Img final : public Element, public Styled<Img> {
public:
    explicit Img(ImageSource source) : source_(std::move(source)) {}

    Img&& object_fit(ObjectFit fit) && {
        fit_ = fit;
        return std::move(*this);
    }
    Img&& id(ElementId id) && {
        id_ = std::move(id);
        return std::move(*this);
    }
    const ImageSource& source() const { return source_; }

    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds bounds, Window& window, App& app) override;
    const std::optional<ElementId>& element_id() const override { return id_; }
    std::string_view kind() const override { return "img"; }

private:
    ImageSource source_;
    ObjectFit fit_ = ObjectFit::Contain;
    std::optional<ElementId> id_;
    ImageHandle image_;
};

inline Img img(std::string asset_path) { return Img(ImageSource{ImageSource::Kind::Asset, std::move(asset_path), {}}); }
inline Img img_file(std::string path) { return Img(ImageSource{ImageSource::Kind::File, std::move(path), {}}); }
inline Img img_bytes(std::string key, std::shared_ptr<const std::vector<std::uint8_t>> bytes) {
    return Img(ImageSource{ImageSource::Kind::Bytes, std::move(key), std::move(bytes)});
}

}  // namespace kelmo::gui
