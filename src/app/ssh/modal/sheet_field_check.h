#pragma once
// The message a sheet form field shows under its input. A blank required
// field says so only once the user has tried to confirm; a wrongly formed
// value says so while the user types.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelmo::app {

// Empty after trimming Unicode white space.
bool is_blank(std::string_view text);

// "Enter " + `noun` + "." for a blank field, else `format(text)`; shown only
// while `show_errors` is set or the field is not blank.
std::optional<std::string> sheet_field_message(
    std::string_view text, std::string_view noun, bool show_errors,
    const std::function<std::optional<std::string>(std::string_view)>& format = {});

}  // namespace kelmo::app
