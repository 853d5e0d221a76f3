/*
 * Draws the custom resource instances held in ws.inspector as one scrolling column, which takes
 * one of three forms: pulsing placeholder cards, one card per instance, or a single line of text.
 * The loading flag is tested first, then the list, then the error. Placeholder sizes come from a
 * fixed table indexed by position, so they look uneven yet stay the same from frame to frame.
 * Nothing here changes the workspace; the cards are rebuilt from it on each draw.
 */
#include <array>

#include "app/views/inspector/inspector_bodies.h"
#include "app/views/inspector/inspector_pieces.h"
#include "app/workspace/workspace.h"
#include "core/yaml.h"
#include "gui/context.h"
#include "gui/window.h"
#include "ui/chips.h"
#include "ui/selectable_text.h"
#include "ui/skeleton.h"
#include "ui/surfaces.h"

namespace kelmo::app {

using namespace gui;

namespace {

constexpr std::array<float, 9> kWidths{0.62f, 0.44f, 0.71f, 0.53f, 0.36f, 0.66f, 0.48f, 0.58f, 0.41f};

// Wraps round the table, so any index is valid: 9 gives 0.62 again, like 0.
float width_at(std::size_t k) { return kWidths[k % kWidths.size()]; }

}  // namespace

// With the table's values this stays between 141.6 and 162.6; index 0 gives 120 + 60 * 0.62 =
// 157.2.
float instance_skeleton_header_width(std::size_t index) { return 120 + 60 * width_at(index); }

// The list position goes into the ids of the card, the name and the YAML block, which keeps them
// distinct even when two namespaces hold instances of the same name.
Div crd_instance_card(const CrdInstance& instance, std::size_t index, const ui::KelmoTheme& theme) {
    const auto i = static_cast<std::int64_t>(index);
    auto right = div().flex_row().items_center().gap(ipx(6));
    if (instance.ns) right.child(ui::tag_chip(*instance.ns, theme));
    right.child(div().font_family("Consolas").text_size(ipx(11)).text_color(theme.color(7)).child(instance.age));
    // A null object leaves the block empty instead of being passed to to_yaml.
    std::string yaml = instance.object.is_null() ? std::string() : core::to_yaml(instance.object);
    return ui::inset_surface(theme)
        .id(ElementId("crd-inst", i))
        .p(ipx(12))
        .flex_col()
        .gap(ipx(6))
        .child(div()
                   .flex_row()
                   .items_center()
                   .justify_between()
                   .child(div()
                              .font_family("Consolas")
                              .font_weight(500)
                              .text_size(ipx(12.5f))
                              .text_color(theme.color(5))
                              .child(ui::selectable_text("crd-name-" + std::to_string(index), instance.name,
                                                         inspector_selection(theme))))
                   .child(std::move(right)))
        .child(ui::code_block(theme)
                   .id(ElementId("crd-yaml-scroll", i))
                   .text_size(ipx(11))
                   .max_h(ipx(130))
                   .overflow_y_scroll()
                   .child(ui::selectable_text("crd-yaml-" + std::to_string(index), std::move(yaml),
                                              inspector_selection(theme))));
}

// The four lines start at the card's own index in the width table, so neighbouring cards differ:
// card 0 begins with 0.3 + 0.5 * 0.62 = 0.61, card 1 with 0.52. Opacity drops by 0.2 per card (1,
// 0.8, 0.6 for the three drawn) and would reach zero at index 5.
Div instance_skeleton_card(std::size_t index, const ui::KelmoTheme& theme, Hsla bar, Hsla line) {
    auto block = div().rounded(ipx(9)).bg(theme.color(1)).p(ipx(10)).flex_col().gap(ipx(8));
    for (std::size_t j = 0; j < 4; ++j) block.child(ui::skeleton_line_relative(0.3f + 0.5f * width_at(index + j), 7, line));
    return ui::inset_surface(theme)
        .p(ipx(12))
        .flex_col()
        .gap(ipx(10))
        .opacity(1 - 0.2f * static_cast<float>(index))
        .child(div()
                   .flex_row()
                   .items_center()
                   .justify_between()
                   .child(ui::skeleton_line(instance_skeleton_header_width(index), 10, bar))
                   .child(div()
                              .flex_row()
                              .gap(ipx(6))
                              .child(ui::skeleton_line(64, 18, bar).rounded_full())
                              .child(ui::skeleton_line(24, 8, bar))))
        .child(std::move(block));
}

AnyElement render_instances_tab(Workspace& ws, const kube::ResourceRow&, Window& window, Context<Workspace>& cx) {
    const ui::KelmoTheme theme = ui::KelmoTheme::global(cx);
    const auto& s = ws.inspector;
    auto scroll = div().id("crd-inst-scroll").size_full().overflow_y_scroll().flex_col().gap(ipx(8));
    // Comes before the list check, so instances still held from before stay hidden while the flag
    // is set.
    if (s.crd_instances_loading) {
        // The instance list's own placeholder shade: 0.09 in light and dark alike.
        const Hsla bar = ui::alpha_times(theme.color(5), 0.09f);
        const Hsla line = ui::alpha_times(bar, 0.8f);
        // The pulse sits on the list rather than on each card, so all cards fade in step.
        auto list = div().flex_col().gap(ipx(6)).opacity(ui::skeleton_pulse(window, cx));
        for (std::size_t i = 0; i < 3; ++i) list.child(instance_skeleton_card(i, theme, bar, line));
        return std::move(scroll).child(std::move(list));
    }
    // A non-empty list wins over a stored error, which is therefore shown only when there are no
    // instances to draw.
    if (!s.crd_instances.empty()) {
        auto list = div().flex_col().gap(ipx(6));
        for (std::size_t i = 0; i < s.crd_instances.size(); ++i) list.child(crd_instance_card(s.crd_instances[i], i, theme));
        return std::move(scroll).child(std::move(list));
    }
    // A failed listing says so rather than looking like an empty one.
    std::string text = s.crd_instances_error ? "Couldn't list instances: " + *s.crd_instances_error
                                             : "No Custom Resource instances found for this CRD.";
    return std::move(scroll).child(ui::inset_surface(theme).p(ipx(18)).text_color(theme.color(7)).child(std::move(text)));
}

}  // namespace kelmo::app
