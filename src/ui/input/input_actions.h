#pragma once
// The keyboard commands of the text field and their default keys, bound in
// the key context "KelmoInput". Typing is not an action: text arrives through
// the platform's text input.
#include <string_view>

namespace kelmo::gui {
class App;
}

namespace kelmo::ui::input {

inline constexpr std::string_view input_key_context = "KelmoInput";

// clang-format off
struct Backspace     { static constexpr std::string_view name = "kelmo_input::Backspace"; };
struct Delete        { static constexpr std::string_view name = "kelmo_input::Delete"; };
struct Left          { static constexpr std::string_view name = "kelmo_input::Left"; };
struct Right         { static constexpr std::string_view name = "kelmo_input::Right"; };
struct SelectLeft    { static constexpr std::string_view name = "kelmo_input::SelectLeft"; };
struct SelectRight   { static constexpr std::string_view name = "kelmo_input::SelectRight"; };
struct SelectAll     { static constexpr std::string_view name = "kelmo_input::SelectAll"; };
struct Home          { static constexpr std::string_view name = "kelmo_input::Home"; };
struct End           { static constexpr std::string_view name = "kelmo_input::End"; };
struct Paste         { static constexpr std::string_view name = "kelmo_input::Paste"; };
struct Cut           { static constexpr std::string_view name = "kelmo_input::Cut"; };
struct Copy          { static constexpr std::string_view name = "kelmo_input::Copy"; };
struct Submit        { static constexpr std::string_view name = "kelmo_input::Submit"; };
struct ClearInput    { static constexpr std::string_view name = "kelmo_input::ClearInput"; };
struct InsertNewline { static constexpr std::string_view name = "kelmo_input::InsertNewline"; };
struct FocusNext     { static constexpr std::string_view name = "kelmo_input::FocusNext"; };
struct FocusPrev     { static constexpr std::string_view name = "kelmo_input::FocusPrev"; };
// clang-format on

// Makes the seventeen actions buildable by name (key binding files name them;
// arguments given with them are ignored).
void register_input_actions(gui::App& app);

// Adds the field's twenty default bindings to the app's keymap. Runs at
// start-up and first on every rebuild of the keymap, before the bindings of
// the other contexts.
void register_input_key_bindings(gui::App& app);

}  // namespace kelmo::ui::input
