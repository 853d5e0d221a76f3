#pragma once
// A view that renders whatever closure the test gives it, for laying out
// components in the headless harness.
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/gui.h"
#include "gui/test_app.h"

namespace kelmo::ui::testing {

struct RenderFn {
    std::function<gui::AnyElement(gui::Window&, gui::App&)> fn;
    gui::AnyElement render(gui::Window& window, gui::Context<RenderFn>& cx) { return fn(window, cx.app()); }
};

inline gui::TestWindow open_fn(gui::TestApp& t, gui::Size size,
                               std::function<gui::AnyElement(gui::Window&, gui::App&)> fn) {
    return t.open_window(size, [fn = std::move(fn)](gui::Window&, gui::App& app) mutable {
        return gui::AnyView(app.new_entity<RenderFn>(RenderFn{std::move(fn)}));
    });
}

// The nodes drawn inside the element `id_path` of the last frame, in paint order.
inline std::vector<gui::FrameNode> descendants(const gui::TestWindow& w, std::string_view id_path) {
    std::vector<gui::FrameNode> out;
    auto target = w.find(id_path);
    if (!target) return out;
    const auto& nodes = w.window().frame_nodes();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].id != target->id || nodes[i].bounds != target->bounds) continue;
        for (std::size_t j = i + 1; j < nodes.size() && nodes[j].depth > nodes[i].depth; ++j) out.push_back(nodes[j]);
        break;
    }
    return out;
}

// The first text node inside `id_path`.
inline std::optional<gui::FrameNode> text_in(const gui::TestWindow& w, std::string_view id_path) {
    for (auto& n : descendants(w, id_path))
        if (n.kind == "text") return n;
    return std::nullopt;
}

inline gui::Hsla solid(const std::optional<gui::Fill>& fill) {
    if (!fill) return gui::transparent_black();
    if (auto* c = std::get_if<gui::Hsla>(&*fill)) return *c;
    return gui::transparent_black();
}

}  // namespace kelmo::ui::testing
