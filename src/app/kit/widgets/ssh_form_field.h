#pragma once
// Form layout: a muted label over its control, and the rounded text input
// box with its focus and error looks.
#include <optional>
#include <string>
#include <string_view>

#include "gui/color.h"
#include "gui/div.h"
#include "gui/element.h"
#include "gui/entity.h"
#include "ui/input/kelmo_input.h"

namespace kelmo::ui {
struct KelmoTheme;
}

namespace kelmo::app {

gui::Div ssh_form_field(std::string label, gui::AnyElement control, const ui::KelmoTheme& theme);

// The field's 1 px border: red with an error, stronger when focused.
gui::Hsla text_input_border(bool has_error, bool focused, const ui::KelmoTheme& theme);
// The box alone: the border turns red with an error and says nothing more.
gui::Div text_input_box(const gui::Entity<ui::input::KelmoInput>& input, std::string_view icon, bool has_error, bool focused,
                        const ui::KelmoTheme& theme);
// The field box around `input`; the error (red border, line below) wins over focus.
gui::Div text_input_frame(const gui::Entity<ui::input::KelmoInput>& input, std::optional<gui::AnyElement> leading,
                          std::optional<std::string> error, bool focused, const ui::KelmoTheme& theme);
// The standard form input; an empty `icon` draws none.
gui::Div text_input_field(const gui::Entity<ui::input::KelmoInput>& input, std::string_view icon,
                          std::optional<std::string> error, bool focused, const ui::KelmoTheme& theme);

// A keyboard-interactive prompt as a field label: trailing colons and blanks go.
std::string auth_prompt_label(std::string_view prompt);
// The sheet shows at most this many server prompts.
inline constexpr std::size_t kAuthPromptFieldCount = 4;
gui::Div auth_prompt_field(std::string_view prompt, const gui::Entity<ui::input::KelmoInput>& input, bool focused,
                           const ui::KelmoTheme& theme);

}  // namespace kelmo::app
