#pragma once
// Unpacking a verified release archive beside the installed versions.
//
// The archive is listed first (`bsdtar -tvf`) and refused when an entry has
// an absolute name, a ".." part, lies outside the top folder "Kelmo", is a
// link leading out of it, or is a device; only then it is extracted into
// "<root>/<version>.partial-<pid>", checked (`kelmo`, `VERSION`) and renamed
// to "<root>/<version>". Nothing else under the root is touched.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kelmo::app {

// One entry of `bsdtar -tvf` output: its type letter, name and link target.
struct ArchiveEntry {
    char type = '-';  // '-' file, 'd' folder, 'l' symlink, 'h' hard link, others refused
    std::string name;
    std::string target;  // links only
};

// Parses the listing; a line it cannot read is an error.
Result<std::vector<ArchiveEntry>> parse_archive_listing(std::string_view listing);
// Refuses the first unsafe entry, with the reason as the message.
Status check_archive_entries(const std::vector<ArchiveEntry>& entries);

// Blocking; the new version's folder, or what failed.
Result<std::filesystem::path> unpack_update(const std::filesystem::path& root, const std::filesystem::path& archive,
                                            const std::string& version);

}  // namespace kelmo::app
