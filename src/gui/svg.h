#pragma once
// svg(path): an SVG from the asset source drawn as a one-colour mask in the
// inherited text colour (icons). .full_color() keeps the document's own
// colours (logos).
#include <memory>
#include <string>
#include <vector>

#include "gui/element.h"
#include "gui/styled.h"

namespace kelmo::gui {

class Svg final : public Element, public Styled<Svg> {
public:
    explicit Svg(std::string path = {}) : path_(std::move(path)) {}

    Svg& path(std::string p) & {
        path_ = std::move(p);
        return *this;
    }
    Svg&& path(std::string p) && {
        path_ = std::move(p);
        return std::move(*this);
    }
    // Inline document bytes; `path` still names it for caching.
    Svg&& bytes(std::shared_ptr<const std::vector<std::uint8_t>> b) && {
        bytes_ = std::move(b);
        return std::move(*this);
    }
    Svg&& full_color() && {
        full_color_ = true;
        return std::move(*this);
    }
    Svg&& id(ElementId id) && {
        id_ = std::move(id);
        return std::move(*this);
    }
    const std::string& path() const { return path_; }

    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds bounds, Window& window, App& app) override;
    const std::optional<ElementId>& element_id() const override { return id_; }
    std::string_view kind() const override { return "svg"; }

private:
    std::string path_;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
    bool full_color_ = false;
    std::optional<ElementId> id_;
    Hsla color_;
};

inline Svg svg(std::string path = {}) { return Svg(std::move(path)); }

}  // namespace kelmo::gui
