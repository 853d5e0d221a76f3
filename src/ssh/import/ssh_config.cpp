/*
 * Turns an OpenSSH client configuration into one resolved record per concrete alias. Parsing comes
 * first: each file is read whole and split into blocks of options, and includes are followed where
 * they stand, so that all blocks land in one list in reading order. Resolution then walks that
 * list once for each alias. Most options keep the first value found, so the order of the blocks
 * decides the outcome. The block list and the set of visited files are shared by the whole
 * recursion.
 */
#include "ssh/import/ssh_config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "core/ascii.h"
#include "core/utf8.h"
#include "core/whitespace.h"

namespace kelmo::ssh {

namespace fs = std::filesystem;

namespace {

// The top file has depth 0, so includes nested 16 deep are still read; deeper ones are skipped
// without an error.
constexpr int kMaxIncludeDepth = 16;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool has_wildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    // The search resumes behind the inserted text, so a replacement that itself contains `from` is
    // not expanded again.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// "*" any run, "?" one byte; iterative with one back-track point.
bool glob(std::string_view pat, std::string_view name, bool fold_case) {
    auto same = [&](char a, char b) {
        if (!fold_case) return a == b;
        auto low = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return low(a) == low(b);
    };
    // `star` is the last "*" seen and `mark` the end of what it has swallowed. On a mismatch the
    // star takes one more byte and matching restarts behind it. For "a*bc" and "abbc" the star
    // first takes nothing, "c" then fails against the second "b", the star takes one "b", and "bc"
    // matches the rest.
    size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
    while (n < name.size()) {
        if (p < pat.size() && pat[p] == '*') {
            star = p++;
            mark = n;
        } else if (p < pat.size() && (pat[p] == '?' || same(pat[p], name[n]))) {
            ++p;
            ++n;
        } else if (star != std::string_view::npos) {
            p = star + 1;
            n = ++mark;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    // The name is used up here; stars left over match an empty run, while any other remainder
    // means the name was too short.
    return p == pat.size();
}

// Quotes may open in the middle of a word and are dropped: a"b c"d is the single argument "ab cd".
// `started` is kept apart from `cur` so that an empty pair of quotes still gives an argument, an
// empty one.
std::vector<std::string> split_args(std::string_view rest) {
    std::vector<std::string> args;
    std::string cur;
    bool started = false, quoted = false;
    for (char c : rest) {
        if (c == '"') {
            quoted = !quoted;
            started = true;
        } else if (!quoted && is_blank(c)) {
            if (started) args.push_back(std::exchange(cur, {}));
            started = false;
        } else if (!quoted && !started && c == '#') {
            // A "#" opens a comment only where an argument would begin, so "a#b" stays whole.
            return args;
        } else {
            cur += c;
            started = true;
        }
    }
    if (started) args.push_back(std::move(cur));
    return args;
}

std::string_view trim_front(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    return s;
}

fs::path home_folder() {
    const char* h = std::getenv("HOME");
    return h ? fs::path(h) : fs::path();
}

// Links are resolved so that one file reached by two paths gets one key. A path that cannot be
// resolved, such as a missing file, is keyed by its text.
std::string visited_key(const fs::path& path) {
    std::error_code ec;
    fs::path c = fs::canonical(path, ec);
    return ec ? path.string() : c.string();
}

// A matching negated pattern rules the block out wherever it stands; otherwise one positive match
// is enough. With "web* !web2" the block applies to web1 but not to web2. A block with only
// negated patterns applies to nothing, and neither does a "match" block, which has no patterns.
bool applies(const ConfigBlock& block, std::string_view alias) {
    if (!block.patterns || block.patterns->empty()) return false;
    bool marked = false;
    for (const auto& p : *block.patterns) {
        if (!p.empty() && p[0] == '!') {
            if (glob(std::string_view(p).substr(1), alias, true)) return false;
        } else if (glob(p, alias, true)) {
            marked = true;
        }
    }
    return marked;
}

std::optional<uint16_t> parse_port(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + uint32_t(c - '0');
        // Checked after each digit, so `v` never exceeds 655359 and cannot overflow, however long
        // the input is.
        if (v > 65535) return std::nullopt;
    }
    return uint16_t(v);
}

SshConfigHost resolve(const std::vector<ConfigBlock>& blocks, const std::string& alias) {
    SshConfigHost h;
    h.alias = alias;
    std::optional<uint16_t> port;
    std::optional<std::string> hostname;
    bool jump_set = false, agent_set = false;
    for (const auto& block : blocks) {
        if (!applies(block, alias)) continue;
        for (const auto& opt : block.options) {
            if (opt.args.empty()) continue;
            const std::string& v = opt.args.front();
            const std::string& k = opt.keyword;
            if (k == "port") {
                // A port that does not parse leaves `port` empty, so a later block can still
                // supply one.
                if (!port) port = parse_port(v);
            } else if (k == "user") {
                if (!h.user) h.user = v;
            } else if (k == "hostname") {
                if (!hostname) hostname = replace_all(v, "%h", alias);
            } else if (k == "proxyjump") {
                if (jump_set) continue;
                // Set before the value is looked at, so that "none" in an earlier block also keeps
                // later blocks from adding a jump.
                jump_set = true;
                if (core::ascii_iequal(v, "none")) continue;
                std::string_view rest = v;
                while (true) {
                    // Takes the first non-empty entry of the comma list: ", gate,inner" in quotes
                    // gives "gate".
                    size_t comma = rest.find(',');
                    std::string_view part = core::ascii_trim(rest.substr(0, comma));
                    if (!part.empty()) {
                        h.proxy_jump = std::string(part);
                        break;
                    }
                    if (comma == std::string_view::npos) break;
                    rest.remove_prefix(comma + 1);
                }
            } else if (k == "identityfile") {
                if (core::ascii_iequal(v, "none")) continue;
                // Unlike the other options, identity files add up over the matching blocks. They
                // are compared after expansion, so "~/k" and the same path written out in full are
                // kept once.
                std::string path = expand_home_path(replace_all(v, "%h", alias));
                if (std::find(h.identity_files.begin(), h.identity_files.end(), path) == h.identity_files.end())
                    h.identity_files.push_back(std::move(path));
            } else if (k == "forwardagent") {
                if (agent_set) continue;
                agent_set = true;
                std::string low = core::ascii_lower(v);
                h.forward_agent = low == "yes" || low == "true";
            }
        }
    }
    // Defaults come last; filled in earlier, they would look like values already set and block
    // those from the file.
    h.port = port.value_or(22);
    h.hostname = hostname.value_or(alias);
    return h;
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) { return glob(pattern, name, false); }

std::string expand_home_path(std::string_view text) {
    const char* home = std::getenv("HOME");
    if (!home) return std::string(text);
    std::string out;
    if (text == "~")
        out = home;
    else if (text.starts_with("~/"))
        out = std::string(home) + "/" + std::string(text.substr(2));
    else
        out = std::string(text);
    return replace_all(std::move(out), "%d", home);
}

Error read_error_context(const fs::path& path, int error_number) {
    return Error("read " + path.string()).with_cause(std::strerror(error_number));
}

Result<std::string> read_utf8_file(const fs::path& path) {
    // Opened without waiting (a FIFO would wait for a writer), then only a
    // regular file is read: a folder, a device, a pipe or a socket is refused.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return read_error_context(path, errno);
    // Closes the descriptor on each return from here on. The returned error is built before this
    // destructor runs, so close() cannot overwrite the errno it reports.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    // Asks about the open descriptor, not the path, so the file checked is the one that is read.
    if (::fstat(fd, &st) != 0) return read_error_context(path, errno);
    if (!S_ISREG(st.st_mode)) return Error("read " + path.string()).with_cause(path.string() + " isn't a file");
    std::string bytes;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal may interrupt the read before any data arrives; that is a retry, not a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return read_error_context(path, errno);
        if (n == 0) break;
        bytes.append(buf, size_t(n));
    }
    // Checked on the whole text, since a character of several bytes may be split between two
    // reads.
    if (!core::valid_utf8(bytes))
        return Error("read " + path.string()).with_cause("stream did not contain valid UTF-8");
    return bytes;
}

std::vector<fs::path> expand_include(std::string_view arg, const fs::path& base) {
    fs::path p = expand_home_path(arg);
    if (!p.is_absolute()) p = base / p;
    if (!has_wildcard(p.string())) return {p};
    std::vector<fs::path> candidates{p.root_path()};
    for (const auto& comp : p.relative_path()) {
        const std::string pat = comp.string();
        if (!has_wildcard(pat)) {
            for (auto& c : candidates) c = c.empty() ? comp : c / comp;
            continue;
        }
        std::vector<fs::path> next;
        for (const auto& dir : candidates) {
            std::error_code ec;
            fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec);
            // A candidate that is no folder or cannot be listed drops out without failing the
            // others.
            if (ec) continue;
            std::vector<std::string> names;
            for (; it != fs::directory_iterator(); it.increment(ec)) {
                if (ec) break;
                std::string name = it->path().filename().string();
                // As in a shell, hidden names match only a pattern that starts with a dot itself.
                if (name.starts_with('.') && !pat.starts_with('.')) continue;
                if (wildcard_match(pat, name)) names.push_back(std::move(name));
            }
            // Directory order is unspecified; sorting makes the include order, and with it the
            // option that wins, repeatable.
            std::sort(names.begin(), names.end());
            for (const auto& n : names) next.push_back(dir.empty() ? fs::path(n) : dir / n);
        }
        candidates = std::move(next);
    }
    return candidates;
}

Status parse_ssh_config_file(const fs::path& path, const fs::path& base, std::vector<ConfigBlock>& blocks,
                             std::set<std::string>& visited, int depth) {
    if (depth > kMaxIncludeDepth) return {};
    // The file is marked before it is read, so files that include each other end here. A file
    // included twice counts only the first time.
    if (!visited.insert(visited_key(path)).second) return {};
    KELMO_TRY(text, read_utf8_file(path));
    std::string_view rest = text;
    while (!rest.empty()) {
        size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = core::trim_whitespace(line);
        if (line.empty() || line.front() == '#') continue;
        // "Port 22", "Port=22" and "Port = 22" all give the keyword "port" and the argument "22";
        // one "=" at most is dropped.
        size_t end = 0;
        while (end < line.size() && !is_blank(line[end]) && line[end] != '=') ++end;
        std::string keyword = core::ascii_lower(line.substr(0, end));
        std::string_view value = trim_front(line.substr(end));
        if (!value.empty() && value.front() == '=') value = trim_front(value.substr(1));
        std::vector<std::string> args = split_args(value);
        if (keyword == "host") {
            blocks.push_back(ConfigBlock{std::move(args), {}});
        } else if (keyword == "match") {
            // The block is opened although it never applies: it collects its options, which would
            // otherwise fall to the block before it.
            blocks.push_back(ConfigBlock{std::nullopt, {}});
        } else if (keyword == "include") {
            // Errors of included files are dropped, so a missing one does not fail the import.
            // `base` is passed on unchanged: nested relative includes also start from the top
            // file's folder.
            for (const auto& arg : args)
                for (const auto& file : expand_include(arg, base))
                    (void)parse_ssh_config_file(file, base, blocks, visited, depth + 1);
        } else {
            // Options ahead of the first "host" line hold for every alias, hence the "*" block.
            if (blocks.empty()) blocks.push_back(ConfigBlock{std::vector<std::string>{"*"}, {}});
            blocks.back().options.push_back(ConfigOption{std::move(keyword), std::move(args)});
        }
    }
    return {};
}

Result<std::vector<SshConfigHost>> import_ssh_config(const fs::path& path) {
    fs::path base = path.parent_path();
    // With no folder in `path`, relative includes are looked up in $HOME/.ssh, or in the working
    // folder when HOME is unset or empty.
    if (base.empty()) {
        fs::path home = home_folder();
        base = home.empty() ? fs::path(".") : home / ".ssh";
    }
    std::vector<ConfigBlock> blocks;
    std::set<std::string> visited;
    auto st = parse_ssh_config_file(path, base, blocks, visited, 0);
    if (!st) return std::move(st).error();
    std::vector<std::string> aliases;
    for (const auto& b : blocks) {
        if (!b.patterns) continue;
        for (const auto& p : *b.patterns) {
            // Negated and wildcard patterns name no single host; their blocks only contribute
            // options when an alias is resolved.
            if (p.empty() || p[0] == '!' || has_wildcard(p)) continue;
            if (std::find(aliases.begin(), aliases.end(), p) == aliases.end()) aliases.push_back(p);
        }
    }
    std::vector<SshConfigHost> hosts;
    hosts.reserve(aliases.size());
    for (const auto& a : aliases) hosts.push_back(resolve(blocks, a));
    return hosts;
}

}  // namespace kelmo::ssh
