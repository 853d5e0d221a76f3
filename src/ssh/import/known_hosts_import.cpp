#include "ssh/import/known_hosts_import.h"

#include <set>
#include <string_view>

#include "core/utf8.h"
#include "core/whitespace.h"
#include "ssh/import/ssh_config.h"
#include "ssh/key_material.h"

namespace kelmo::ssh {

namespace {

// Splits at runs of ASCII or Unicode white space.
std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> out;
    while (true) {
        line = core::trim_whitespace_start(line);
        if (line.empty()) return out;
        // The end of this field: the first byte where what follows starts with white space.
        size_t end = 0;
        while (end < line.size() && core::trim_whitespace_start(line.substr(end)).size() == line.size() - end) ++end;
        out.push_back(line.substr(0, end));
        line.remove_prefix(end);
    }
}

std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = core::trim_whitespace(line);
        if (!line.empty() && line.front() != '#') out.push_back(line);
    }
    return out;
}

// "[name]:22" is the bare name; every other entry stays as written.
std::string stored_host(std::string_view entry) {
    if (entry.starts_with('[') && entry.ends_with("]:22")) {
        std::string_view name = entry.substr(1, entry.size() - 5);
        if (!name.empty() && name.find(']') == std::string_view::npos) return std::string(name);
    }
    return std::string(entry);
}

// The records of one line; none for a line that is passed over.
void read_known_host_line(std::string_view line, const std::set<std::string>& revoked, std::vector<KnownHost>& out) {
    auto f = fields_of(line);
    if (f.size() < 3 || f[0].starts_with('@') || f[0].starts_with("|1|")) return;
    auto key = parse_public_key(std::string(f[1]), std::string(f[2]));
    if (!key || revoked.contains(public_key_blob(*key))) return;
    const std::string type = key_type_name(*key);
    const std::string fingerprint = sha256_fingerprint(*key);
    std::string_view hosts = f[0];
    while (true) {
        size_t comma = hosts.find(',');
        std::string_view entry = core::trim_whitespace(hosts.substr(0, comma));
        if (!entry.empty() && !entry.starts_with('!') && !entry.starts_with("|1|"))
            out.push_back(KnownHost{stored_host(entry), type, std::string(f[2]), fingerprint});
        if (comma == std::string_view::npos) break;
        hosts.remove_prefix(comma + 1);
    }
}

}  // namespace

Result<KnownHostsRead> import_known_hosts(const std::filesystem::path& path) {
    KELMO_TRY(text, read_utf8_file(path));
    const auto lines = lines_of(text);

    // A key the file marks as revoked is never imported as trusted, on whatever line it also appears.
    std::set<std::string> revoked;  // key blobs
    for (auto line : lines) {
        auto f = fields_of(line);
        if (f.size() < 4 || f[0] != "@revoked") continue;
        if (auto key = parse_public_key(std::string(f[2]), std::string(f[3]))) revoked.insert(public_key_blob(*key));
    }

    KnownHostsRead out;
    for (auto line : lines) {
        const std::size_t before = out.hosts.size();
        read_known_host_line(line, revoked, out.hosts);
        if (out.hosts.size() == before) ++out.skipped_lines;
    }
    return out;
}

}  // namespace kelmo::ssh
