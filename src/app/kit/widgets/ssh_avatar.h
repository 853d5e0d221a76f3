#pragma once
// A person or account as a coloured circle with initials. The colour comes
// from a hash of the name's UTF-8 bytes, so it is the same on every machine.
#include <cstddef>
#include <string>
#include <string_view>

#include "gui/color.h"
#include "gui/div.h"

namespace kelmo::app {

// Up to two upper-cased first letters of the words of `text`; words split at
// white space, "." and "@" ("ada.lovelace@x.org" gives "AL").
std::string initials(std::string_view text);
// 0..6: the avatar colour of `name`.
std::size_t avatar_color_index(std::string_view name);
gui::Hsla avatar_color(std::size_t index);
gui::Div ssh_avatar(std::string_view name, float size);

}  // namespace kelmo::app
