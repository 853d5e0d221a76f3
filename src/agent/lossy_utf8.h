#pragma once
// Text from outside bytes: every invalid UTF-8 sequence becomes U+FFFD.
#include <string>
#include <string_view>

namespace kelmo::agent {

std::string lossy_utf8(std::string_view bytes);

}  // namespace kelmo::agent
