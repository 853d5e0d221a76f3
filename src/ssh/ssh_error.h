#pragma once
// The user's words for a failed SSH handshake.
#include <string>
#include <vector>

namespace kelmo::ssh {

// From libssh's error text for the session.
std::string describe_ssh_error(const std::string& libssh_error, const std::string& label);

// ["a", "b"] with the names quoted and escaped.
std::string quoted_list(const std::vector<std::string>& names);

}  // namespace kelmo::ssh
