#pragma once
// What a server's SFTP replies say, read as the session reads them: each
// function takes the reply to one kind of request and gives its value, or the
// status the server sent, or "Unexpected packet" / "Bad message: ...".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "ssh/sftp/sftp_session.h"

namespace kelmo::ssh::sftp_replies {

using detail::SftpReply;

// A status reply as its error text; its code when it is one.
Error status_error(const SftpReply& r);
std::optional<uint32_t> status_code(const SftpReply& r);

// A request answered by a status alone.
Status status_of(const Result<SftpReply>& r);
// A read's data (a view into the reply), nothing at the end of the file.
Result<std::optional<std::string_view>> data_of(const Result<SftpReply>& r, uint32_t length);
Result<sftp::Attrs> attrs_of(const Result<SftpReply>& r);
Result<SftpHandle> handle_of(const Result<SftpReply>& r);
// The one name of a realpath or readlink.
Result<std::string> name_of(const Result<SftpReply>& r);
// A folder's next names, nothing at its end.
Result<std::optional<std::vector<SftpName>>> names_of(const Result<SftpReply>& r);
// The version reply: only version 3, and the extensions it lists.
Result<SftpExtensions> version_of(const SftpReply& r);
Result<SftpLimits> limits_of(const Result<SftpReply>& r);

}  // namespace kelmo::ssh::sftp_replies
