#pragma once
// The invitation token inside whatever the user pasted: a full link (with a
// query, fragment or trailing slash) or the bare token.
#include <string>
#include <string_view>

namespace kelmo::vault {

// Never fails; may be empty (the caller decides what that means).
std::string invite_token_from_input(std::string_view input);

}  // namespace kelmo::vault
