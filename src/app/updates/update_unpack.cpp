#include "app/updates/update_unpack.h"

#include <unistd.h>

#include <fmt/format.h>

#include <chrono>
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
    if (!name_parts(link, base) || base.empty()) return false;
    base.pop_back();  // the link's own name
    while (!target.empty()) {
        const auto slash = target.find('/');
        const auto part = target.substr(0, slash);
        if (part == "..") {
            if (base.size() <= 1) return false;  // would leave "Kelmo"
            base.pop_back();
        } else if (!part.empty() && part != ".") {
            base.push_back(part);
        }
        if (slash == std::string_view::npos) break;
        target.remove_prefix(slash + 1);
    }
    return !base.empty() && base.front() == "Kelmo";
}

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

}  // namespace

Result<std::vector<ArchiveEntry>> parse_archive_listing(std::string_view listing) {
    std::vector<ArchiveEntry> out;
    while (!listing.empty()) {
        const auto nl = listing.find('\n');
        std::string_view line = listing.substr(0, nl);
        listing.remove_prefix(nl == std::string_view::npos ? listing.size() : nl + 1);
        if (line.empty()) continue;
        // mode, links, owner, group, size, month, day, time or year, then the name.
        std::string_view rest = line;
        std::string_view fields[8];
        for (auto& f : fields) {
            rest = rest.substr(std::min(rest.find_first_not_of(' '), rest.size()));
            const auto end = std::min(rest.find(' '), rest.size());
            f = rest.substr(0, end);
            rest.remove_prefix(end);
        }
        if (fields[7].empty() || rest.size() < 2 || fields[0].size() < 10)
            return Error(fmt::format("unreadable archive listing line \"{}\"", line));
        rest.remove_prefix(1);
        ArchiveEntry e;
        e.type = fields[0].front();
        std::string_view name = rest;
        const std::string_view sep = e.type == 'l' ? " -> " : e.type == 'h' ? " link to " : "";
        if (!sep.empty()) {
            const auto at = name.find(sep);
            if (at == std::string_view::npos) return Error(fmt::format("unreadable archive listing line \"{}\"", line));
            e.target = std::string(name.substr(at + sep.size()));
            name = name.substr(0, at);
        }
        e.name = std::string(name);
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

Result<fs::path> unpack_update(const fs::path& root, const fs::path& archive, const std::string& version) {
    auto listing = run_tool({"bsdtar", "-tvf", archive.string()});
    if (!listing) return listing.error().context("unpacking the update");
    auto entries = parse_archive_listing(*listing);
    if (!entries) return entries.error().context("unpacking the update");
    if (auto safe = check_archive_entries(*entries); !safe) return safe.error().context("unpacking the update");

    const fs::path partial = root / fmt::format("{}.partial-{}", version, ::getpid());
    std::error_code ec;
    fs::remove_all(partial, ec);
    if (!fs::create_directories(partial, ec) && ec) return Error(ec.message()).context("unpacking the update");
    // Whatever fails below, the partial folder goes; nothing else was written.
    struct Cleanup {
        fs::path p;
        ~Cleanup() {
            std::error_code e;
            fs::remove_all(p, e);
        }
    } cleanup{partial};

    if (auto x = run_tool({"bsdtar", "-xf", archive.string(), "-C", partial.string(), "--no-same-owner"}); !x)
        return x.error().context("unpacking the update");
    const fs::path program = partial / "Kelmo";
    if (!fs::is_regular_file(fs::symlink_status(program / "kelmo", ec))) return Error("the update has no kelmo");
    if (!fs::is_regular_file(fs::symlink_status(program / "VERSION", ec)))
        return Error("reading the update's version: the update has no VERSION file");
    auto text = platform::read_file_if_exists(program / "VERSION");
    if (!text) return text.error().context("reading the update's version");
    const std::string found(core::trim_whitespace(text->value_or("")));
    if (found != version) return Error(fmt::format("the update is version {}, not {}", found, version));

    const fs::path target = root / version;
    fs::remove_all(target, ec);  // an earlier unpack of the same version that was never installed
    fs::rename(program, target, ec);
    if (ec) return Error(ec.message()).context("unpacking the update");
    return target;
}

}  // namespace kelmo::app
