#pragma once
// The SFTP browser's path work that needs no server: typed paths, free names
// for new folders and unpacked archives, a file of a listing, image names,
// Downloads targets, download jobs and the names of uploaded files.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ssh/sftp/sftp_entry.h"

namespace kelmo::app {

// A typed path against the current folder and the home folder ("~", "~/…"),
// with "." and ".." applied: always absolute, no trailing "/" but the root's.
std::string resolve_sftp_path(std::string_view typed, std::string_view current, std::string_view home);

// `wanted`, or "{wanted} {n}" from 2 on, that no entry of the listing is named.
std::string unique_entry_name(std::string_view wanted, const std::vector<ssh::SftpEntry>& listing);

// The first file (not folder) of the listing with exactly that name.
std::optional<ssh::SftpEntry> same_remote_entry(std::vector<ssh::SftpEntry> listing, std::string_view name);

enum class ImageFormat { Png, Jpeg, WebP, Gif, Svg, Bmp };
// From the text after the last "." (ASCII case ignored).
std::optional<ImageFormat> image_format_for_name(std::string_view name);

// The first of "{name}", "{stem} (1){ext}", "{stem} (2){ext}"… where nothing
// exists yet in `downloads`. Nothing is reserved here.
std::filesystem::path local_download_path(std::string_view name, const std::filesystem::path& downloads);
// "$HOME/Downloads"; a download creates it when missing.
std::filesystem::path downloads_folder();

struct DownloadJob {
    std::string remote;
    std::filesystem::path local;
    bool is_dir = false;
    friend bool operator==(const DownloadJob&, const DownloadJob&) = default;
};
std::vector<DownloadJob> download_jobs_for_entries(const std::vector<ssh::SftpEntry>& chosen, std::string_view folder,
                                                   const std::filesystem::path& downloads);

// The final component of each path; "file" when there is none or it is not UTF-8.
std::vector<std::string> upload_file_names(const std::vector<std::filesystem::path>& paths);

}  // namespace kelmo::app
