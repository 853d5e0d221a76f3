#pragma once
// The one form of an e-mail address that registration, sign-in and recovery
// send and store, so that an address typed differently still names one account.
#include <string>
#include <string_view>

namespace kelmo::vault {

// Unicode white space trimmed at both ends, then every letter in lower case.
std::string normal_email(std::string_view typed);

}  // namespace kelmo::vault
