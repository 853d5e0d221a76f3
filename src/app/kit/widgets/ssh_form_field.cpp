/*
 * Builds text fields in layers. The innermost box holds the optional leading element and the
 * input, the frame adds an error line below it, and the form field puts a label above any control.
 * The public functions differ in which layers they use, and all inputs share one box, so height
 * and border rules are set in one place. Focus and error are passed in by the caller at each
 * render.
 */
#include "app/kit/widgets/ssh_form_field.h"

#include "gui/text.h"
#include "app/kit/widgets/ssh_text_blocks.h"
#include "gui/color.h"
#include "ui/icons.h"
#include "ui/pill.h"
#include "ui/theme.h"

namespace kelmo::app {

using namespace gui;

Div ssh_form_field(std::string label, AnyElement control, const ui::KelmoTheme& theme) {
    return div()
        .flex_col()
        .gap(rem(0.3125f))
        .min_w(px(0))
        .child(div()
                   .p_x(rem(0.25f))
                   .text_size(rem(0.71875f))
                   .font_weight(500)
                   .text_color(theme.text_faint)
                   .child(std::move(label)))
        .child(std::move(control));
}

// An error wins over focus, so a faulty field stays red while it is being typed in.
Hsla text_input_border(bool has_error, bool focused, const ui::KelmoTheme& theme) {
    return has_error ? rgb(0xe5484d) : focused ? theme.border_strong : theme.border;
}

namespace {

Div input_box(const Entity<ui::input::KelmoInput>& input, std::optional<AnyElement> leading, bool has_error, bool focused,
              const ui::KelmoTheme& theme) {
    const Hsla border = text_input_border(has_error, focused, theme);
    Div field = div()
                    .flex_row()
                    .items_center()
                    .gap(rem(7.0f / 16))
                    .w_full()
                    .h(rem(2))
                    .p_x(rem(0.75f))
                    .rounded(ui::pill_radius())
                    .bg(theme.surface_raised)
                    .border(1)
                    .border_color(border);
    if (leading) field.child(std::move(*leading));
    // The input takes the free width and may shrink to nothing, so long text cannot widen the
    // pill.
    field.child(div().flex_1().min_w(px(0)).child(input));
    return field;
}

// An empty name gives no element at all, so the row has no gap before the input.
std::optional<AnyElement> leading_icon(std::string_view icon, const ui::KelmoTheme& theme) {
    if (icon.empty()) return std::nullopt;
    return AnyElement(ui::icon(icon, 13, theme.text_faint));
}

}  // namespace

// Takes the error as a flag and turns the border red, but draws no message.
Div text_input_box(const Entity<ui::input::KelmoInput>& input, std::string_view icon, bool has_error, bool focused,
                   const ui::KelmoTheme& theme) {
    return input_box(input, leading_icon(icon, theme), has_error, focused, theme);
}

Div text_input_frame(const Entity<ui::input::KelmoInput>& input, std::optional<AnyElement> leading,
                     std::optional<std::string> error, bool focused, const ui::KelmoTheme& theme) {
    // Whether there is an error is read here, before its text is moved out below. An empty string
    // still counts as an error: the border turns red and a text line is added.
    Div field = input_box(input, std::move(leading), error.has_value(), focused, theme);
    Div outer = div().flex_col().gap(rem(0.25f)).w_full().min_w(px(0)).child(std::move(field));
    if (error) outer.child(ssh_error_text(std::move(*error)));
    return outer;
}

Div text_input_field(const Entity<ui::input::KelmoInput>& input, std::string_view icon,
                     std::optional<std::string> error, bool focused, const ui::KelmoTheme& theme) {
    return text_input_frame(input, leading_icon(icon, theme), std::move(error), focused, theme);
}

// Strips colons, spaces and tabs from the end only: "Password: " becomes "Password", while "Code:
// SMS" is kept whole. A prompt made up of nothing else gives an empty label.
std::string auth_prompt_label(std::string_view prompt) {
    std::size_t end = prompt.size();
    while (end > 0 && (prompt[end - 1] == ':' || prompt[end - 1] == ' ' || prompt[end - 1] == '\t')) --end;
    return std::string(prompt.substr(0, end));
}

// Passes no error, so the border shows focus only.
Div auth_prompt_field(std::string_view prompt, const Entity<ui::input::KelmoInput>& input, bool focused,
                      const ui::KelmoTheme& theme) {
    return ssh_form_field(auth_prompt_label(prompt), text_input_field(input, "lock", std::nullopt, focused, theme),
                          theme);
}

}  // namespace kelmo::app
