#pragma once
// Whole-file reads and whole-file writes, crash-safe or in place.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kelmo::platform {

// The file's bytes, or none when it does not exist. Other failures carry the
// operating system's text.
Result<std::optional<std::string>> read_file_if_exists(const std::filesystem::path& path);
// The file's bytes; a folder, a missing file or one of more than `limit`
// bytes ("larger than 128 MiB", found without reading past the limit) is an
// error.
Result<std::string> read_file_at_most(const std::filesystem::path& path, std::size_t limit);

// Replaces the file's whole content so that a reader sees either the old or
// the new bytes, never a mix: the bytes go to a temporary sibling (created
// exclusively, never through a link), which is flushed to disk and renamed
// over the file; the folder is flushed last. Missing parent folders are
// created. A failure leaves the old file as it was and removes the sibling;
// its text is the operating system's ("Permission denied (os error 13)").
Status write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Writes the bytes as the whole new content of the file itself (created or
// truncated, no sibling), creating missing parent folders, so that the file
// keeps its identity, links and permissions: a file the user made read-only
// makes the write fail. The error is the operating system's text.
Status write_file_in_place(const std::filesystem::path& path, std::string_view bytes);

// Whether two paths name one file once links and dots are resolved; a path
// that cannot be resolved (it does not exist) is compared as written.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Copies `from` to `to`, replacing `to`.
Status copy_file_over(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace kelmo::platform
