#pragma once
// canvas(prepaint, paint): an element that draws itself. prepaint(bounds,
// window, app) returns a value that paint(bounds, value, window, app) gets;
// paint pushes primitives into window.scene() (quads, paths, text, masks).
// Size it with the style builders like a div.
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "gui/element.h"
#include "gui/styled.h"

namespace kelmo::gui {

class Canvas final : public Element, public Styled<Canvas> {
public:
    Canvas(std::function<void(Bounds, Window&, App&)> prepaint, std::function<void(Bounds, Window&, App&)> paint)
        : prepaint_(std::move(prepaint)), paint_(std::move(paint)) {}

    Canvas&& id(ElementId id) && {
        id_ = std::move(id);
        return std::move(*this);
    }

    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds bounds, Window& window, App& app) override;
    const std::optional<ElementId>& element_id() const override { return id_; }
    std::string_view kind() const override { return "canvas"; }

private:
    std::function<void(Bounds, Window&, App&)> prepaint_;
    std::function<void(Bounds, Window&, App&)> paint_;
    std::optional<ElementId> id_;
};

template <class Prepaint, class Paint>
Canvas canvas(Prepaint prepaint, Paint paint) {
    using S = std::invoke_result_t<Prepaint&, Bounds, Window&, App&>;
    if constexpr (std::is_void_v<S>) {
        return Canvas(std::move(prepaint), [paint = std::move(paint)](Bounds b, Window& w, App& a) mutable {
            paint(b, w, a);
        });
    } else {
        auto state = std::make_shared<std::optional<S>>();
        return Canvas(
            [state, prepaint = std::move(prepaint)](Bounds b, Window& w, App& a) mutable { state->emplace(prepaint(b, w, a)); },
            [state, paint = std::move(paint)](Bounds b, Window& w, App& a) mutable {
                if (*state) paint(b, **state, w, a);
            });
    }
}

}  // namespace kelmo::gui
