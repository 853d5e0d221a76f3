#pragma once
// The user's words for what libssh reports.
#include <optional>
#include <string>
#include <vector>

namespace kelmo::ssh {

// A failed handshake, from libssh's error text for the session: the server
// closing, a time-out, a network error and no common algorithm in words about
// the connection; anything else as "SSH handshake with {label} failed: " and
// the description of describe_libssh_error.
std::string describe_ssh_error(const std::string& libssh_error, const std::string& label);

// A connection that ended under libssh, in words about the connection: the
// server closing it ("{label} closed the connection", also when libssh's
// socket error names an error number that is no failure), a time-out or a
// network error; nothing when the text tells of none of these.
std::optional<std::string> describe_connection_loss(const std::string& libssh_error, const std::string& label);

// libssh's error text as one of the SSH client's descriptions ("Key exchange
// failed", "Failed to open channel (connect failed: ...)", ...); a text of no
// known kind stays as libssh wrote it.
std::string describe_libssh_error(const std::string& libssh_error);

// The reason code of a refused channel opening inside libssh's error text.
std::optional<int> channel_open_refusal(const std::string& libssh_error);

// "text" with quotes, backslashes and control characters escaped.
std::string quoted(const std::string& text);

// ["a", "b"] with the names quoted and escaped.
std::string quoted_list(const std::vector<std::string>& names);

}  // namespace kelmo::ssh
