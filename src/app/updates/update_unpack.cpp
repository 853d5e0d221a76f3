/*
 * Turns a release archive into "<root>/<version>" and lets nothing appear under that name until it
 * has been checked. unpack_update wraps unpack_checked, which lists the entries, judges them by
 * name, extracts them into a partial folder, judges the links again as they lie on disk, compares
 * VERSION, and only then renames. The name checks must precede the extraction, because bsdtar
 * writes as it goes; the disk check must follow it, because chained links can be resolved only
 * once they exist.
 */
#include "app/updates/update_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
#include <memory>
#include <system_error>

#include "core/whitespace.h"
#include "platform/file_io.h"
#include "platform/process.h"

namespace kelmo::app {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::minutes kToolLimit{5};

// The parts of a relative name, "." dropped; false when ".." appears.
bool name_parts(std::string_view name, std::vector<std::string_view>& out) {
    // The parts are views into name, so its text must outlive out. "./Kelmo//bin/" gives "Kelmo"
    // and "bin".
    out.clear();
    while (!name.empty()) {
        const auto slash = name.find('/');
        const auto part = name.substr(0, slash);
        if (part == "..") return false;
        if (!part.empty() && part != ".") out.push_back(part);
        if (slash == std::string_view::npos) break;
        name.remove_prefix(slash + 1);
    }
    return true;
}

// Whether `target`, read from the folder of `link`, stays inside "Kelmo".
bool link_stays_inside(std::string_view link, std::string_view target) {
    if (target.empty() || target.front() == '/') return false;
    std::vector<std::string_view> base;
    // A link sits in a folder, and its target is read from there: for "Kelmo/lib/a" the walk
    // starts at Kelmo, lib. A target of "../b" then ends at Kelmo, b and passes.
    if (!name_parts(link, base) || base.empty()) return false;
    base.pop_back();  // the link's own name
    while (!target.empty()) {
        const auto slash = target.find('/');
        const auto part = target.substr(0, slash);
        if (part == "..") {
            // Refused at the moment it climbs out, even if later parts come back: from Kelmo, lib
            // the target "../../Kelmo/x" fails at its second "..".
            if (base.size() <= 1) return false;  // would leave "Kelmo"
            base.pop_back();
        } else if (!part.empty() && part != ".") {
            base.push_back(part);
        }
        if (slash == std::string_view::npos) break;
        target.remove_prefix(slash + 1);
    }
    // Matters for a link that is itself named "Kelmo": its base starts empty, so a target of "lib"
    // ends at lib and is refused.
    return !base.empty() && base.front() == "Kelmo";
}

// Runs argv, which must not be empty, and gives back its standard output. A failed start, a
// timeout and a bad exit status are told apart in that order; for the last, the tool's own error
// output becomes the reason.
Result<std::string> run_tool(std::vector<std::string> argv) {
    platform::ProcessSpec spec;
    spec.argv = std::move(argv);
    spec.pipe_stdin = false;
    const std::string program = spec.argv.front();
    auto out = platform::run_process(spec, {}, kToolLimit);
    if (!out) return out.error();
    if (out->timed_out) return Error(program + " took too long");
    if (!out->status.success())
        return Error(fmt::format("{} failed: {}", program, core::trim_whitespace(out->err)));
    return std::move(out->out);
}

// libarchive's words for why reading stopped; it has none for some damaged
// archives (a gzip cut inside its trailer), and a null text must not reach fmt.
Error archive_failure(struct archive* reader) {
    const char* text = archive_error_string(reader);
    return Error(fmt::format("reading the archive: {}", text && *text ? text : "the archive is cut short or damaged"));
}

// Declared ahead because unpack_update, which turns its exceptions into errors, stands before its
// body.
Result<fs::path> unpack_checked(const fs::path& root, const fs::path& archive, const std::string& version);

}  // namespace

Result<std::vector<ArchiveEntry>> read_archive_entries(const fs::path& archive) {
    // The reader frees itself on every return below.
    std::unique_ptr<struct archive, int (*)(struct archive*)> reader(archive_read_new(), archive_read_free);
    if (!reader) return Error("reading the archive: out of memory");
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_all(reader.get());
    if (archive_read_open_filename(reader.get(), archive.c_str(), 64 * 1024) != ARCHIVE_OK)
        return archive_failure(reader.get());
    std::vector<ArchiveEntry> out;
    for (;;) {
        struct archive_entry* entry = nullptr;
        const int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        // A warning still leaves a usable header, so only worse results stop the reading. Walking
        // to the end passes over the data of the entries too, which is how a cut archive is
        // noticed before anything is extracted.
        if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return archive_failure(reader.get());
        ArchiveEntry e;
        const char* name = archive_entry_pathname(entry);
        // Copied, since the entry's strings last only until the next header is read. A missing
        // name becomes empty, which check_archive_entries refuses for having no parts.
        e.name = name ? name : "";
        // Asked before the file type, because a hard link can carry the type of a regular file and
        // would then pass without its target being checked.
        if (const char* hard = archive_entry_hardlink(entry)) {
            e.type = 'h';
            e.target = hard;
        } else {
            switch (archive_entry_filetype(entry)) {
                case AE_IFREG: e.type = '-'; break;
                case AE_IFDIR: e.type = 'd'; break;
                case AE_IFLNK: {
                    e.type = 'l';
                    const char* target = archive_entry_symlink(entry);
                    e.target = target ? target : "";
                    break;
                }
                case AE_IFCHR: e.type = 'c'; break;
                case AE_IFBLK: e.type = 'b'; break;
                case AE_IFIFO: e.type = 'p'; break;
                // Sockets and unknown types share a letter that check_archive_entries does not
                // accept.
                default: e.type = 's'; break;
            }
        }
        out.push_back(std::move(e));
    }
    return out;
}

Status check_archive_entries(const std::vector<ArchiveEntry>& entries) {
    std::vector<std::string_view> parts;
    for (const auto& e : entries) {
        if (!e.name.empty() && e.name.front() == '/')
            return Error(fmt::format("the archive holds an absolute path {}", e.name));
        if (!name_parts(e.name, parts)) return Error(fmt::format("the archive's entry {} leaves its folder", e.name));
        // The folder entry "Kelmo/" itself passes, as its parts are just "Kelmo"; a name like "."
        // has no parts and is refused.
        if (parts.empty() || parts.front() != "Kelmo")
            return Error(fmt::format("the archive's entry {} is outside its Kelmo folder", e.name));
        switch (e.type) {
            case '-':
            case 'd': break;
            case 'l':
                if (!link_stays_inside(e.name, e.target))
                    return Error(fmt::format("the archive's link {} points outside it", e.name));
                break;
            case 'h': {
                std::vector<std::string_view> target;
                // A hard link's target is a name counted from the top of the archive, not from the
                // link's folder, so it has to start with "Kelmo" itself: "Kelmo/b" passes and "b"
                // does not.
                if (e.target.empty() || e.target.front() == '/' || !name_parts(e.target, target) || target.empty() ||
                    target.front() != "Kelmo")
                    return Error(fmt::format("the archive's link {} points outside it", e.name));
                break;
            }
            default: return Error(fmt::format("the archive holds a device or pipe {}", e.name));
        }
    }
    return {};
}

Status check_unpacked_links(const fs::path& folder) {
    std::error_code ec;
    // Made canonical so that it can be compared with the resolved targets even when the root is
    // reached through a link.
    const fs::path base = fs::canonical(folder, ec);
    if (ec) return Error(ec.message());
    auto inside = [&](const fs::path& p) {
        // For a base of "/r/Kelmo", "/r/Kelmo/lib" becomes "lib" and is inside, while "/r/other"
        // becomes "../other" and is not.
        auto rel = p.lexically_relative(base);
        return !rel.empty() && *rel.begin() != "..";
    };
    // By default the iterator does not enter folders through links, so the walk stays in the
    // folder and can't circle.
    for (fs::recursive_directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        if (!it->is_symlink(e)) continue;
        const fs::path target = fs::read_symlink(it->path(), e);
        // Resolved on disk as far as it exists, the rest by its words.
        const fs::path resolved = e ? fs::path() : fs::weakly_canonical(it->path().parent_path() / target, e);
        // A link that can't be read or resolved counts as pointing outside. Absolute targets are
        // refused even when they land inside, as they would name the partial folder, which is gone
        // after the rename.
        if (e || target.is_absolute() || !inside(resolved))
            return Error(fmt::format("the archive's link {} points outside it",
                                     (fs::path("Kelmo") / it->path().lexically_relative(base)).string()));
    }
    // An error ends the loop just as the end does, so without this a walk that broke off would
    // pass as complete.
    if (ec) return Error(ec.message());
    return {};
}

Result<fs::path> unpack_update(const fs::path& root, const fs::path& archive, const std::string& version) {
    // The archive is a stranger's until it is unpacked: whatever throws on
    // the way ends the update with a text, never out of the blocking pool.
    try {
        return unpack_checked(root, archive, version);
    } catch (const std::exception& e) {
        return Error("unpacking the update").with_cause(e.what());
    }
}

namespace {

Result<fs::path> unpack_checked(const fs::path& root, const fs::path& archive, const std::string& version) {
    // An archive cut short or damaged (past its checksum and signature) cannot be read through.
    auto entries = read_archive_entries(archive);
    if (!entries) return entries.error().context("unpacking the update");
    if (auto safe = check_archive_entries(*entries); !safe) return safe.error().context("unpacking the update");

    // Lies under the root, so the final rename stays within one file system. The process id keeps
    // two running updates apart.
    const fs::path partial = root / fmt::format("{}.partial-{}", version, ::getpid());
    std::error_code ec;
    fs::remove_all(partial, ec);
    if (!fs::create_directories(partial, ec) && ec) return Error(ec.message()).context("unpacking the update");
    // Whatever fails below, the partial folder goes; nothing else was written.
    struct Cleanup {
        fs::path p;
        // Runs on success too, when "Kelmo" has already been moved out and only the emptied
        // partial folder is left. It takes an error code because an exception leaving a destructor
        // would end the process.
        ~Cleanup() {
            std::error_code e;
            fs::remove_all(p, e);
        }
    } cleanup{partial};

    // With --no-same-owner the files belong to the user running the update, even when that is root
    // and the archive names other owners.
    if (auto x = run_tool({"bsdtar", "-xf", archive.string(), "-C", partial.string(), "--no-same-owner"}); !x)
        return x.error().context("unpacking the update");
    const fs::path program = partial / "Kelmo";
    // Links can lead out through one another ("up" -> "sub/..", then
    // "up/sub/../.."), which no look at one entry alone sees.
    if (auto inside = check_unpacked_links(program); !inside) return inside.error().context("unpacking the update");
    // The program file here is "kelmo" (no .exe), and the texts name it so.
    if (!fs::is_regular_file(fs::symlink_status(program / "kelmo", ec))) return Error("the update has no kelmo");
    // Like the test for the program, this does not follow links, so a VERSION that is a link is
    // refused even if it stays inside.
    if (!fs::is_regular_file(fs::symlink_status(program / "VERSION", ec)))
        return Error("reading the update's version: the update has no VERSION file");
    auto text = platform::read_file_if_exists(program / "VERSION");
    if (!text) return text.error().context("reading the update's version");
    const std::string found(core::trim_whitespace(text->value_or("")));
    // Compared as text, not as numbers: a feed version of "v1.3.0" does not match a file that says
    // "1.3.0". An empty file fails here too.
    if (found != version) return Error(fmt::format("the update is version {}, not {}", found, version));

    const fs::path target = root / version;
    fs::remove_all(target, ec);  // an earlier unpack of the same version that was never installed
    // A folder can't be renamed over one that has content, hence the removal just before. If that
    // removal failed, its error is overwritten here and the rename reports the trouble.
    fs::rename(program, target, ec);
    if (ec) return Error(ec.message()).context("unpacking the update");
    return target;
}

}  // namespace

}  // namespace kelmo::app
