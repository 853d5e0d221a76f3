#pragma once
// The element trait and the type-erased AnyElement. Every frame a view
// builds a fresh tree of elements; the window runs three phases over it:
// request_layout (declare styles and children to the layout engine),
// prepaint (bounds known: hitboxes, scroll offsets, dispatch nodes, element
// state) and paint (push primitives into the scene).
#include <concepts>
#include <memory>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>

#include "gui/element_id.h"
#include "gui/geometry.h"
#include "gui/layout_engine.h"

namespace kelmo::gui {

class App;
class Window;

class Element {
public:
    virtual ~Element() = default;
    // Declares this element's layout node (children first) and returns it.
    virtual LayoutId request_layout(Window& window, App& app) = 0;
    // Bounds are in window coordinates, scrolled.
    virtual void prepaint(Bounds bounds, Window& window, App& app) = 0;
    virtual void paint(Bounds bounds, Window& window, App& app) = 0;
    // Elements with an id get a global id path and element state.
    virtual const std::optional<ElementId>& element_id() const {
        static const std::optional<ElementId> none;
        return none;
    }
    // A short kind for tree dumps ("div", "text", ...).
    virtual std::string_view kind() const { return "element"; }
};

class AnyElement;

// Specialise to make a type usable as a child (strings, views, ...).
template <class T, class = void>
struct IntoElement;

template <class T>
concept IntoElementType = requires(T&& t) {
    { IntoElement<std::remove_cvref_t<T>>::convert(std::forward<T>(t)) } -> std::same_as<AnyElement>;
};

// An empty AnyElement is allowed anywhere an element is (it takes no space),
// so conditional children can be written `cond ? AnyElement(x) : AnyElement()`.
class AnyElement {
public:
    AnyElement() = default;
    explicit AnyElement(std::unique_ptr<Element> e) : element_(std::move(e)) {}
    template <class E>
        requires std::derived_from<std::remove_cvref_t<E>, Element> && (!std::is_lvalue_reference_v<E>)
    AnyElement(E&& e)  // NOLINT: elements convert implicitly
        : element_(std::make_unique<std::remove_cvref_t<E>>(std::move(e))) {}
    template <class T>
        requires(!std::derived_from<std::remove_cvref_t<T>, Element> &&
                 !std::same_as<std::remove_cvref_t<T>, AnyElement> && IntoElementType<T>)
    AnyElement(T&& t)  // NOLINT
        : AnyElement(IntoElement<std::remove_cvref_t<T>>::convert(std::forward<T>(t))) {}

    AnyElement(AnyElement&&) noexcept = default;
    AnyElement& operator=(AnyElement&&) noexcept = default;

    explicit operator bool() const { return static_cast<bool>(element_); }
    Element* get() const { return element_.get(); }

    // The phases, run by parents. They keep the id path and the harness's
    // records in step with the tree.
    LayoutId request_layout(Window& window, App& app);
    void prepaint(Window& window, App& app);
    void paint(Window& window, App& app);

    LayoutId layout_id() const { return layout_id_; }
    const Bounds& bounds() const { return bounds_; }

private:
    std::unique_ptr<Element> element_;
    LayoutId layout_id_ = 0;
    Bounds bounds_;
};

}  // namespace kelmo::gui
