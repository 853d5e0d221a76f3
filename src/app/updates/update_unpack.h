#pragma once
// Unpacking a verified release archive beside the installed versions.
//
// The archive's entries are read with libarchive (names and link targets as
// stored, nothing parsed from a listing) and refused when an entry has an
// absolute name, a ".." part, lies outside the top folder "Kelmo", is a link
// leading out of it, or is a device; only then it is extracted with bsdtar
// into "<root>/<version>.partial-<pid>", every link is resolved once more on
// disk, the folder is checked (`kelmo`, `VERSION`) and renamed to
// "<root>/<version>". Nothing else under the root is touched.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kelmo::app {

// One entry of the archive: its type letter, name and link target.
struct ArchiveEntry {
    char type = '-';  // '-' file, 'd' folder, 'l' symlink, 'h' hard link, others refused
    std::string name;
    std::string target;  // links only
};

// The archive's entries in order, as libarchive reads them.
Result<std::vector<ArchiveEntry>> read_archive_entries(const std::filesystem::path& archive);
// Refuses the first unsafe entry, with the reason as the message.
Status check_archive_entries(const std::vector<ArchiveEntry>& entries);
// Refuses the first link under `folder` whose target, resolved on disk
// (through the folder's other links), lies outside `folder`.
Status check_unpacked_links(const std::filesystem::path& folder);

// Blocking; the new version's folder, or what failed.
Result<std::filesystem::path> unpack_update(const std::filesystem::path& root, const std::filesystem::path& archive,
                                            const std::string& version);

}  // namespace kelmo::app
