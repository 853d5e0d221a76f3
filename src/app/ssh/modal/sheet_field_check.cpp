/*
 * Keeps a missing value apart from a wrongly formed one, so a format check is never called with
 * blank text.
 */
#include "app/ssh/modal/sheet_field_check.h"

#include "core/whitespace.h"

namespace kelmo::app {

bool is_blank(std::string_view text) { return core::trim_whitespace(text).empty(); }

std::optional<std::string> sheet_field_message(
    std::string_view text, std::string_view noun, bool show_errors,
    const std::function<std::optional<std::string>(std::string_view)>& format) {
    if (is_blank(text)) {
        if (!show_errors) return std::nullopt;
        return "Enter " + std::string(noun) + ".";
    }
    // An empty std::function tests false, so format is optional.
    if (format) return format(text);
    return std::nullopt;
}

}  // namespace kelmo::app
