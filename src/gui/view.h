#pragma once
// Views: entities whose type has `render(Window&, Context<V>&)` returning an
// element. A view is the root of a window, and an Entity<V> can be put in an
// element tree as a child: it renders when the tree is laid out.
#include <concepts>
#include <memory>
#include <utility>
#include <vector>

#include "gui/app.h"
#include "gui/element.h"
#include "gui/entity.h"

namespace kelmo::gui {

class Window;

template <class V>
concept Renderable = requires(V& v, Window& w, Context<V>& cx) {
    { v.render(w, cx) };
};

// The id segment a view adds to the global ids of its elements.
inline constexpr const char* kViewIdName = "@view";

class AnyView {
public:
    AnyView() = default;
    template <Renderable V>
    AnyView(const Entity<V>& e)  // NOLINT: every view entity is a view
        : entity_(e.any()), render_(&render_typed<V>) {}

    EntityId id() const { return entity_.id(); }
    explicit operator bool() const { return static_cast<bool>(entity_); }
    // Embedded as a child, reuse the last frame's tree while neither the view
    // nor an entity it read has notified (and the window was not refreshed).
    // Globals and window state it reads must reach it through notify.
    AnyView cached() const {
        AnyView v = *this;
        v.cached_ = true;
        return v;
    }
    bool is_cached() const { return cached_; }
    std::uint64_t notify_generation() const { return entity_ ? entity_.cell()->notify_generation : 0; }
    const AnyEntity& entity() const { return entity_; }
    // Runs the view's render with the window's view stack set.
    AnyElement render(Window& window, App& app) const;

private:
    template <class V>
    static AnyElement render_typed(const AnyEntity& e, Window& window) {
        Entity<V> view(std::static_pointer_cast<detail::EntityCell<V>>(e.cell()));
        return view.update([&](V& v, Context<V>& cx) { return AnyElement(v.render(window, cx)); });
    }

    AnyEntity entity_;
    AnyElement (*render_)(const AnyEntity&, Window&) = nullptr;
    bool cached_ = false;
};

// A view embedded in an element tree.
class ViewElement final : public Element {
public:
    explicit ViewElement(AnyView view)
        : view_(std::move(view)), id_(ElementId(kViewIdName, static_cast<std::int64_t>(view_.id()))) {}
    LayoutId request_layout(Window& window, App& app) override;
    void prepaint(Bounds bounds, Window& window, App& app) override;
    void paint(Bounds bounds, Window& window, App& app) override;
    const std::optional<ElementId>& element_id() const override { return id_; }
    std::string_view kind() const override { return "view"; }

private:
    AnyView view_;
    std::optional<ElementId> id_;
    AnyElement child_;
    std::uint64_t generation_ = 0;
    std::vector<EntityId> deps_;
};

template <Renderable V>
struct IntoElement<Entity<V>> {
    static AnyElement convert(const Entity<V>& e) { return AnyElement(ViewElement(AnyView(e))); }
};
template <>
struct IntoElement<AnyView> {
    static AnyElement convert(const AnyView& v) { return AnyElement(ViewElement(v)); }
};

}  // namespace kelmo::gui
