#pragma once
// Text from outside bytes: each invalid UTF-8 sequence becomes one U+FFFD.
// A sequence ends at the first byte that cannot continue it: a cut-off
// character is one replacement; an overlong form, a surrogate or a value past
// U+10FFFF is one per byte, as no second byte may follow their lead.
#include <string>
#include <string_view>

namespace kelmo::agent {

std::string lossy_utf8(std::string_view bytes);

}  // namespace kelmo::agent
