/*
 * Turns typed text, listings and local paths into the paths and names that browsing, downloading
 * and uploading work with. The remote helpers compute on strings and listings already in memory.
 * The download side looks at the local disk: download_jobs_for_entries asks local_download_path
 * for a target per chosen entry, and that one tests which names are taken. Nothing here creates or
 * reserves a file, so a name found free can be taken before it is used.
 */
#include "app/ssh/sftp/sftp_paths.h"

#include <cstdlib>
#include <system_error>

#include "core/ascii.h"
#include "core/utf8.h"
#include "core/whitespace.h"
#include "ssh/sftp/sftp_transfer.h"

namespace kelmo::app {

// Picks a base by the first characters, then normalizes the joined text part by part. Only "~"
// alone or before "/" means the home folder; "~bob" is a plain name below the current folder.
std::string resolve_sftp_path(std::string_view typed, std::string_view current, std::string_view home) {
    const std::string_view t = core::trim_whitespace(typed);
    std::string raw;
    // Blank input means staying where one is, yet the current path still goes through the
    // normalizing below.
    if (t.empty()) raw = current;
    else if (t == "/") raw = "/";
    else if (t == "~") raw = home;
    else if (t.starts_with("~/")) raw = ssh::join_remote_path(home, t.substr(2));
    else if (t.starts_with("/")) raw = t;
    else raw = ssh::join_remote_path(current, t);

    // These views point into `raw`, which must stay unchanged until `out` is built.
    std::vector<std::string_view> parts;
    std::string_view rest(raw);
    while (!rest.empty()) {
        const size_t slash = rest.find('/');
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
        // Empty parts come from doubled, leading or trailing slashes, so "/srv/a/../b//c/" ends as
        // "/srv/b/c".
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // At the root ".." has nothing to drop and is ignored: "/../.." gives "/".
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string out;
    for (auto p : parts) {
        out += '/';
        out += p;
    }
    return out.empty() ? "/" : out;
}

std::string unique_entry_name(std::string_view wanted, const std::vector<ssh::SftpEntry>& listing) {
    // Files and folders both count as taken, and the comparison is exact, case included.
    auto taken = [&](std::string_view name) {
        for (const auto& e : listing)
            if (e.name == name) return true;
        return false;
    };
    if (!taken(wanted)) return std::string(wanted);
    // With "docs" and "docs 2" listed the result is "docs 3". A listing is finite, so the loop
    // ends.
    for (unsigned n = 2;; ++n) {
        std::string next = std::string(wanted) + " " + std::to_string(n);
        if (!taken(next)) return next;
    }
}

// Takes the listing by value so that the match can be moved out of it.
std::optional<ssh::SftpEntry> same_remote_entry(std::vector<ssh::SftpEntry> listing, std::string_view name) {
    for (auto& e : listing)
        if (!e.is_dir && e.name == name) return std::move(e);
    return std::nullopt;
}

std::optional<ImageFormat> image_format_for_name(std::string_view name) {
    const size_t dot = name.rfind('.');
    // A name without a dot, or ending in one, has no extension to judge by.
    if (dot == std::string_view::npos || dot + 1 == name.size()) return std::nullopt;
    const std::string ext = core::ascii_lower(name.substr(dot + 1));
    if (ext == "png") return ImageFormat::Png;
    if (ext == "jpg" || ext == "jpeg") return ImageFormat::Jpeg;
    if (ext == "webp") return ImageFormat::WebP;
    if (ext == "gif") return ImageFormat::Gif;
    if (ext == "svg") return ImageFormat::Svg;
    if (ext == "bmp") return ImageFormat::Bmp;
    return std::nullopt;
}

std::filesystem::path downloads_folder() {
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") / "Downloads";
}

std::filesystem::path local_download_path(std::string_view name, const std::filesystem::path& downloads) {
    // Looks at the link itself, so a dangling symlink counts as taken. A lookup that fails counts
    // as free, which also lets the numbering loop below end when the folder can't be read.
    auto exists = [](const std::filesystem::path& p) {
        std::error_code ec;
        return std::filesystem::symlink_status(p, ec).type() != std::filesystem::file_type::not_found && !ec;
    };
    // A listed name comes from the server: one holding a "/" (or "..") would be joined as a path and
    // reach beyond Downloads. It gets no file name of its own, so the download refuses it. "\" and
    // ":" are ordinary in file names here ("10:30.log").
    if (!ssh::is_local_item_name(name)) return downloads / "";
    std::filesystem::path candidate = downloads / std::string(name);
    if (!exists(candidate)) return candidate;
    const size_t dot = name.rfind('.');
    // A leading dot starts a hidden name, not an extension: ".bashrc" becomes ".bashrc (1)", while
    // "a.tar.gz" splits at its last dot into "a.tar (1).gz".
    const bool split = dot != std::string_view::npos && dot != 0;
    const std::string stem(split ? name.substr(0, dot) : name);
    const std::string ext(split ? name.substr(dot) : std::string_view{});
    for (unsigned n = 1;; ++n) {
        candidate = downloads / (stem + " (" + std::to_string(n) + ")" + ext);
        if (!exists(candidate)) return candidate;
    }
}

// Keeps the order of `chosen`. An entry with a refused name still gets a job, whose local path has
// no file name.
std::vector<DownloadJob> download_jobs_for_entries(const std::vector<ssh::SftpEntry>& chosen, std::string_view folder,
                                                   const std::filesystem::path& downloads) {
    std::vector<DownloadJob> out;
    for (const auto& e : chosen)
        out.push_back(DownloadJob{ssh::join_remote_path(folder, e.name), local_download_path(e.name, downloads), e.is_dir});
    return out;
}

std::vector<std::string> upload_file_names(const std::vector<std::filesystem::path>& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) {
        // "/tmp/dir/" names "dir"; a root or ".." names nothing.
        const std::filesystem::path last = p.filename().empty() && p.has_relative_path() ? p.parent_path() : p;
        // A bare root has no relative part, so its name stays empty and becomes "file" below.
        const std::string name = last.has_relative_path() ? last.filename().string() : std::string();
        out.push_back(name.empty() || name == ".." || !core::valid_utf8(name) ? std::string("file") : name);
    }
    return out;
}

}  // namespace kelmo::app
