/*
 * Builds one Kubeconfig from the files that the environment and the extra list name.
 * load_kubeconfig drives the work: it takes the paths from kubeconfig_paths, reads and parses each
 * existing file, and folds the results together with merge_kubeconfigs. Order decides conflicts,
 * since the earlier file's value or named entry stays and the later one is dropped. Relative paths
 * are resolved against their own file's folder while parsing, because after the merge nothing
 * tells which file an entry came from. Only when no file was loaded and none failed does it turn
 * to a pod's service account. The extra path list is the shared mutable state here and sits behind
 * a reader-writer lock.
 */
#include "kube/kubeconfig.h"

#include <arpa/inet.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <shared_mutex>

#include "core/utf8.h"
#include "core/whitespace.h"
#include "core/yaml.h"
#include "platform/file_io.h"

namespace kelmo::kube {
namespace {

namespace fs = std::filesystem;

// The folder where Kubernetes mounts a pod's service account; token, ca.crt and namespace are read
// from it.
constexpr const char* kServiceAccountDir = "/var/run/secrets/kubernetes.io/serviceaccount";

// Hold `lock` for every access to `paths`: exclusively to replace the list, shared to copy it.
struct ExtraKubeconfigs {
    std::shared_mutex lock;
    std::vector<std::string> paths;
};

// A function-local static is built on first use, thread-safely, so callers do not depend on the
// initialisation order of globals.
ExtraKubeconfigs& extra() {
    static ExtraKubeconfigs e;
    return e;
}

// Keeps unset (nullopt) apart from set but empty (""). The value is copied at once, as a later
// setenv may invalidate getenv's pointer.
std::optional<std::string> env(const char* name) {
    const char* v = std::getenv(name);
    if (!v) return std::nullopt;
    return std::string(v);
}

// Unicode white space at both ends, as the environment and the account files may carry it.
std::string trim(std::string_view s) { return std::string(core::trim_whitespace(s)); }

// A variable that is set and holds valid UTF-8 text.
std::optional<std::string> text_env(const char* name) {
    auto v = env(name);
    if (!v || !core::valid_utf8(*v)) return std::nullopt;
    return v;
}

// Takes the bytes after the byte order mark. An odd length or an unpaired surrogate fails the
// whole text; nothing is replaced or skipped.
std::optional<std::string> utf16_to_utf8(std::string_view bytes, bool little_endian) {
    if (bytes.size() % 2) return std::nullopt;
    std::string out;
    out.reserve(bytes.size());
    auto unit = [&](size_t i) -> uint16_t {
        auto b0 = uint8_t(bytes[i]), b1 = uint8_t(bytes[i + 1]);
        return little_endian ? uint16_t(b0 | (b1 << 8)) : uint16_t((b0 << 8) | b1);
    };
    for (size_t i = 0; i < bytes.size(); i += 2) {
        uint16_t u = unit(i);
        if (u >= 0xd800 && u <= 0xdbff) {
            // The low half occupies bytes i + 2 and i + 3, so both must exist before unit(i + 2)
            // reads them.
            if (i + 3 >= bytes.size()) return std::nullopt;
            uint16_t low = unit(i + 2);
            if (low < 0xdc00 || low > 0xdfff) return std::nullopt;
            // Each half carries ten bits. For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            // The extra i += 2 below then steps over the low half.
            core::append_utf8(out, 0x10000 + ((uint32_t(u) - 0xd800) << 10) + (low - 0xdc00));
            i += 2;
        } else if (u >= 0xdc00 && u <= 0xdfff) {
            return std::nullopt;
        } else {
            core::append_utf8(out, u);
        }
    }
    return out;
}

// Works on text only, so links are not resolved and the target need not exist. With base
// "/home/u/.kube", "../ca.crt" becomes "/home/u/ca.crt". An empty path stays empty instead of
// turning into the folder itself, and an absolute one is returned unchanged.
std::string absolute_against(const std::string& path, const std::string& base_dir) {
    if (path.empty() || base_dir.empty()) return path;
    fs::path p(path);
    if (p.is_absolute()) return path;
    return (fs::path(base_dir) / p).lexically_normal().string();
}

Error parse_error(const std::string& detail) { return Error("failed to parse kubeconfig YAML: " + detail); }

// A value of another type counts as absent, not as an error. A list entry whose name is a number
// therefore ends in "missing field `name`".
std::optional<std::string> string_field(const Json& obj, const char* key) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Makes the named path fields of a body absolute and mirrors them in raw.
void absolutise(Json& raw, std::initializer_list<const char*> keys, const std::string& base_dir) {
    for (const char* key : keys) {
        auto it = raw.find(key);
        if (it != raw.end() && it->is_string()) *it = absolute_against(it->get<std::string>(), base_dir);
    }
}

// Reads one of the three named lists. A missing or null list is empty, while a wrong shape fails
// the whole document. An entry with a missing or null body is kept by name and `fill` is not run
// for it. Duplicate names within one list are kept too; only merging drops names.
template <class Body, class Fill>
Result<std::vector<Named<Body>>> read_named(const Json& doc, const char* list_key, const char* body_key, Fill fill) {
    std::vector<Named<Body>> out;
    auto it = doc.find(list_key);
    if (it == doc.end() || it->is_null()) return out;
    if (!it->is_array()) return parse_error(std::string(list_key) + ": expected a sequence");
    for (const auto& entry : *it) {
        if (!entry.is_object()) return parse_error(std::string(list_key) + ": expected a mapping for each entry");
        Named<Body> named;
        if (auto n = string_field(entry, "name")) named.name = *n;
        else return parse_error(std::string(list_key) + ": missing field `name`");
        auto b = entry.find(body_key);
        if (b != entry.end() && !b->is_null()) {
            if (!b->is_object()) return parse_error(named.name + ": " + body_key + ": expected a mapping");
            Body body;
            // `raw` gets the whole mapping before `fill` runs, so keys without a typed field
            // survive and `fill` can both rewrite paths in it and derive the typed fields from it.
            body.raw = *b;
            fill(body);
            named.body = std::move(body);
        }
        out.push_back(std::move(named));
    }
    return out;
}

Result<Kubeconfig> document_to_kubeconfig(const Json& doc, const std::string& base_dir) {
    Kubeconfig kc;
    // An empty YAML document is a valid, empty config, not an error.
    if (doc.is_null()) return kc;
    if (!doc.is_object()) return parse_error("expected a mapping at the top level");
    kc.kind = string_field(doc, "kind");
    kc.api_version = string_field(doc, "apiVersion");
    kc.current_context = string_field(doc, "current-context");
    if (auto it = doc.find("preferences"); it != doc.end() && !it->is_null()) kc.preferences = *it;
    if (auto it = doc.find("extensions"); it != doc.end() && !it->is_null()) kc.extensions = *it;

    auto clusters = read_named<ClusterBody>(doc, "clusters", "cluster", [&](ClusterBody& b) {
        // This must come before the string_field calls: they copy out of raw, so the typed field
        // and raw end up with the same absolute path.
        absolutise(b.raw, {"certificate-authority"}, base_dir);
        b.server = string_field(b.raw, "server").value_or("");
        b.certificate_authority = string_field(b.raw, "certificate-authority");
    });
    if (!clusters) return std::move(clusters).error();
    kc.clusters = std::move(*clusters);

    auto users = read_named<UserBody>(doc, "users", "user", [&](UserBody& b) {
        absolutise(b.raw, {"client-certificate", "client-key", "tokenFile"}, base_dir);
        // A plugin command given as a relative path (one with a separator) lives beside its file;
        // a bare name is looked up in PATH when it runs.
        if (auto exec = b.raw.find("exec"); exec != b.raw.end() && exec->is_object()) {
            auto cmd = exec->find("command");
            if (cmd != exec->end() && cmd->is_string() && cmd->get<std::string>().find('/') != std::string::npos)
                *cmd = absolute_against(cmd->get<std::string>(), base_dir);
        }
        b.client_certificate = string_field(b.raw, "client-certificate");
        b.client_key = string_field(b.raw, "client-key");
        b.token_file = string_field(b.raw, "tokenFile");
    });
    if (!users) return std::move(users).error();
    kc.users = std::move(*users);

    auto contexts = read_named<ContextBody>(doc, "contexts", "context", [&](ContextBody& b) {
        b.cluster = string_field(b.raw, "cluster").value_or("");
        b.user = string_field(b.raw, "user");
        b.ns = string_field(b.raw, "namespace");
    });
    if (!contexts) return std::move(contexts).error();
    kc.contexts = std::move(*contexts);
    return kc;
}

// The first entry of a name wins whole; bodies are never combined. `into` grows during the loop,
// so a name repeated inside `from` is also taken only once.
template <class T>
void append_new_names(std::vector<Named<T>>& into, std::vector<Named<T>>&& from) {
    for (auto& entry : from) {
        bool exists = false;
        for (const auto& e : into)
            if (e.name == entry.name) exists = true;
        if (!exists) into.push_back(std::move(entry));
    }
}

// Values are taken whole: if both sides have preferences, the later ones are dropped rather than
// merged key by key.
template <class T>
void keep_first(std::optional<T>& earlier, std::optional<T>&& later) {
    if (!earlier && later) earlier = std::move(later);
}

// Components of a path for comparison: repeated separators and "." after the first are ignored.
std::vector<std::string> components(std::string_view p, bool windows) {
    std::vector<std::string> out;
    auto is_sep = [&](char c) { return c == '/' || (windows && c == '\\'); };
    size_t i = 0;
    // The leading separator becomes a component of its own, so "/a" and "a" differ. "/a//b/./"
    // gives "/", "a", "b".
    if (!p.empty() && is_sep(p[0])) {
        out.push_back("/");
        while (i < p.size() && is_sep(p[i])) ++i;
    }
    while (i < p.size()) {
        size_t j = i;
        while (j < p.size() && !is_sep(p[j])) ++j;
        std::string part(p.substr(i, j - i));
        // A leading "." is kept, so "./a" does not equal "a". ".." is kept as it stands and never
        // folded.
        if (!(part == "." && !out.empty())) out.push_back(part);
        while (j < p.size() && is_sep(p[j])) ++j;
        i = j;
    }
    // Only the drive letter ignores case: "c:\x" equals "C:/x", but "C:\X" does not.
    if (windows && !out.empty() && out[0].size() == 2 && out[0][1] == ':')
        out[0][0] = char(std::toupper(static_cast<unsigned char>(out[0][0])));
    return out;
}

// stat follows links, so a dangling link counts as missing. A directory passes this test.
bool file_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Follows links, which matters because Kubernetes mounts the service account files as symbolic
// links.
bool regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// ---- path lists ------------------------------------------------------------

std::vector<std::string> split_path_list_windows(std::string_view value) {
    // Quotes are dropped and only switch whether ";" separates: `C:\a;"D:\x;y"` gives `C:\a` and
    // `D:\x;y`. Empty entries are skipped, and an unclosed quote runs to the end.
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    for (char c : value) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ';' && !quoted) {
            if (!cur.empty()) out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// Empty entries are skipped: "a::b:" gives "a" and "b". The last entry has no separator after it,
// so j falls back to the end of the text and i = j + 1 then ends the loop.
std::vector<std::string> split_path_list_unix(std::string_view value) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i <= value.size()) {
        size_t j = value.find(':', i);
        if (j == std::string_view::npos) j = value.size();
        if (j > i) out.emplace_back(value.substr(i, j - i));
        i = j + 1;
    }
    return out;
}

// The reverse of split_path_list_windows for non-empty paths. One path with a quote makes the
// whole list fail, because the splitter would swallow that quote.
std::optional<std::string> join_path_list_windows(const std::vector<std::string>& paths) {
    std::string out;
    for (size_t i = 0; i < paths.size(); ++i) {
        if (paths[i].find('"') != std::string::npos) return std::nullopt;
        if (i) out += ';';
        if (paths[i].find(';') != std::string::npos) out += '"' + paths[i] + '"';
        else out += paths[i];
    }
    return out;
}

std::optional<std::string> join_path_list_unix(const std::vector<std::string>& paths) {
    std::string out;
    for (size_t i = 0; i < paths.size(); ++i) {
        // ":" cannot be escaped in a Unix path list.
        if (paths[i].find(':') != std::string::npos) return std::nullopt;
        if (i) out += ':';
        out += paths[i];
    }
    return out;
}

// Both comparisons look at text alone; two names that reach one file through a link are different.
bool paths_equal_windows(std::string_view a, std::string_view b) { return components(a, true) == components(b, true); }
bool paths_equal_unix(std::string_view a, std::string_view b) { return components(a, false) == components(b, false); }

// ---- environment -----------------------------------------------------------

void prepare_process_environment() {
    // OpenSSL 3 initialises its default provider on first use; nothing to install.
    auto home = env("HOME");
    // Unset or empty alike, as this start-up step is defined: an empty HOME names no folder, for the
    // kubeconfig and the SFTP Downloads folder alike.
    if (!home || home->empty()) {
        // The overwrite flag is needed for the case where HOME exists but is empty. setenv is not
        // safe beside getenv in other threads, so this has to run before they start.
        if (auto profile = env("USERPROFILE")) ::setenv("HOME", profile->c_str(), 1);
    }
}

// An empty KUBECONFIG counts as unset, but one holding just separators, such as ":", yields an
// empty list and not the default. Without a usable HOME the default is "./.kube/config".
std::vector<std::string> kubeconfig_env_paths() {
    if (auto kc = env("KUBECONFIG"); kc && !kc->empty()) return split_path_list_unix(*kc);
    std::string base = text_env("HOME").value_or(".");
    if (!base.empty() && base.back() != '/') base += '/';
    return {base + ".kube/config"};
}

// Replaces the whole list; it does not add to the previous one.
void set_extra_kubeconfigs(std::vector<std::string> paths) {
    std::unique_lock lock(extra().lock);
    extra().paths = std::move(paths);
}

// Environment paths come first, so they win over the extra ones when load_kubeconfig merges. The
// extra list is copied under the lock and compared after its release. Each path is also checked
// against extras already added, so a repeated file is listed once.
std::vector<std::string> kubeconfig_paths() {
    std::vector<std::string> out = kubeconfig_env_paths();
    std::vector<std::string> more;
    {
        std::shared_lock lock(extra().lock);
        more = extra().paths;
    }
    for (auto& p : more) {
        bool present = false;
        for (const auto& q : out)
            if (paths_equal_unix(p, q)) present = true;
        if (!present) out.push_back(std::move(p));
    }
    return out;
}

// The complete list joined with ":", not a single path. It is empty when there are no paths or
// when one of them contains ":".
std::string primary_kubeconfig_path() { return join_path_list_unix(kubeconfig_paths()).value_or(""); }

// ---- reading ---------------------------------------------------------------

Result<std::string> decode_kubeconfig_text(std::string_view bytes) {
    // The byte order mark alone selects UTF-16; text without one must be UTF-8. The UTF-16
    // branches need no UTF-8 check afterwards, as utf16_to_utf8 refuses stray surrogates.
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xff && uint8_t(bytes[1]) == 0xfe) {
        auto s = utf16_to_utf8(bytes.substr(2), true);
        if (!s) return Error("Invalid UTF-16 LE");
        return *s;
    }
    if (bytes.size() >= 2 && uint8_t(bytes[0]) == 0xfe && uint8_t(bytes[1]) == 0xff) {
        auto s = utf16_to_utf8(bytes.substr(2), false);
        if (!s) return Error("Invalid UTF-16 BE");
        return *s;
    }
    if (bytes.size() >= 3 && uint8_t(bytes[0]) == 0xef && uint8_t(bytes[1]) == 0xbb && uint8_t(bytes[2]) == 0xbf)
        bytes.remove_prefix(3);
    if (!core::valid_utf8(bytes)) return Error("Invalid UTF-8");
    return std::string(bytes);
}

// One file may hold several YAML documents, merged in order with the same rules as separate files.
// Any document that fails, or clashes in kind or version, fails the file. No documents at all
// gives an empty Kubeconfig.
Result<Kubeconfig> parse_kubeconfig(std::string_view bytes, const std::string& base_dir) {
    KELMO_TRY(text, decode_kubeconfig_text(bytes));
    auto docs = core::parse_yaml_documents(text);
    if (!docs) return parse_error(docs.error().message());
    std::optional<Kubeconfig> merged;
    for (const auto& doc : *docs) {
        KELMO_TRY(kc, document_to_kubeconfig(doc, base_dir));
        if (!merged) {
            merged = std::move(kc);
            continue;
        }
        KELMO_TRY(m, merge_kubeconfigs(std::move(*merged), std::move(kc)));
        merged = std::move(m);
    }
    return merged ? std::move(*merged) : Kubeconfig{};
}

// The size cap is the YAML text limit, applied while reading, before any decoding or parsing.
Result<std::string> read_kubeconfig_bytes(const std::string& path) {
    return platform::read_file_at_most(path, core::kMaxYamlTextBytes);
}

Result<Kubeconfig> read_kubeconfig(const std::string& path) {
    auto bytes = read_kubeconfig_bytes(path);
    if (!bytes) return Error("failed to read kubeconfig file").with_cause(bytes.error().message());
    std::string dir = fs::path(path).parent_path().string();
    // A bare file name such as "config" has no parent part, so its folder is the current
    // directory. The base must be absolute here, or the paths resolved against it would still
    // depend on the working directory.
    if (dir.empty()) dir = fs::current_path().string();
    else dir = fs::absolute(dir).lexically_normal().string();
    return parse_kubeconfig(*bytes, dir);
}

// Kind and version clash only when both sides set them. Both arguments are consumed, also on
// failure, so a caller that needs `earlier` afterwards must pass a copy.
Result<Kubeconfig> merge_kubeconfigs(Kubeconfig earlier, Kubeconfig later) {
    if (earlier.kind && later.kind && *earlier.kind != *later.kind)
        return Error("kubeconfigs with mismatching kind cannot be merged");
    if (earlier.api_version && later.api_version && *earlier.api_version != *later.api_version)
        return Error("kubeconfigs with mismatching api version cannot be merged");
    keep_first(earlier.kind, std::move(later.kind));
    keep_first(earlier.api_version, std::move(later.api_version));
    keep_first(earlier.preferences, std::move(later.preferences));
    keep_first(earlier.current_context, std::move(later.current_context));
    keep_first(earlier.extensions, std::move(later.extensions));
    append_new_names(earlier.clusters, std::move(later.clusters));
    append_new_names(earlier.users, std::move(later.users));
    append_new_names(earlier.contexts, std::move(later.contexts));
    return earlier;
}

std::optional<Kubeconfig> in_cluster_kubeconfig() {
    auto host_env = text_env("KUBERNETES_SERVICE_HOST");
    auto port_env = text_env("KUBERNETES_SERVICE_PORT");
    if (!host_env || !port_env) return std::nullopt;
    std::string host = trim(*host_env), port = trim(*port_env);
    if (host.empty() || port.empty()) return std::nullopt;
    // The order matters: with at most five characters, all digits, and the empty case already
    // returned above, std::stoul can neither throw nor overflow. "99999" gets as far as the range
    // test and is refused there.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos || std::stoul(port) > 65535)
        return std::nullopt;
    const std::string dir = kServiceAccountDir;
    const std::string token = dir + "/token", ca = dir + "/ca.crt";
    if (!regular_file(token) || !regular_file(ca)) return std::nullopt;
    in6_addr v6{};
    if (::inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        char buf[INET6_ADDRSTRLEN];
        ::inet_ntop(AF_INET6, &v6, buf, sizeof buf);
        host = std::string("[") + buf + "]";
    }
    Kubeconfig kc;
    ClusterBody cluster;
    cluster.server = "https://" + host + ":" + port;
    cluster.certificate_authority = ca;
    // No YAML is parsed here, so raw is written by hand and has to repeat the typed fields; the
    // same holds for the user and the context below.
    cluster.raw = {{"server", cluster.server}, {"certificate-authority", ca}};
    kc.clusters.push_back({"in-cluster", std::move(cluster)});
    UserBody user;
    // Stores the path and not the token's text, as the mounted token is renewed while the pod
    // runs.
    user.token_file = token;
    user.raw = {{"tokenFile", token}};
    kc.users.push_back({"in-cluster", std::move(user)});
    ContextBody ctx;
    ctx.cluster = "in-cluster";
    ctx.user = "in-cluster";
    ctx.raw = {{"cluster", "in-cluster"}, {"user", "in-cluster"}};
    // The namespace is optional: if the file is unreadable, not UTF-8 or blank, the context simply
    // has none.
    if (auto ns = read_kubeconfig_bytes(dir + "/namespace"); ns && core::valid_utf8(*ns)) {
        std::string t = trim(*ns);
        if (!t.empty()) {
            ctx.ns = t;
            ctx.raw["namespace"] = t;
        }
    }
    kc.contexts.push_back({"in-cluster", std::move(ctx)});
    kc.current_context = "in-cluster";
    return kc;
}

// A file that is missing is skipped silently, and one that fails does not stop the rest. With at
// least one file loaded, failures are not reported; otherwise the last one is returned.
Result<Kubeconfig> load_kubeconfig() {
    std::optional<Kubeconfig> merged;
    std::optional<Error> last_error;
    for (const auto& path : kubeconfig_paths()) {
        if (!file_exists(path)) continue;
        auto kc = read_kubeconfig(path);
        if (!kc) {
            last_error = Error(path + ": " + kc.error().chain());
            continue;
        }
        if (!merged) {
            merged = std::move(*kc);
            continue;
        }
        // Passes a copy of `merged` on purpose: the merge consumes its arguments, and on a
        // mismatch the files merged so far must stay intact while this one is left out.
        auto m = merge_kubeconfigs(*merged, std::move(*kc));
        if (!m) {
            last_error = Error(path + ": " + m.error().message());
            continue;
        }
        merged = std::move(*m);
    }
    // An existing file that parsed to nothing still counts as loaded and ends the search here. A
    // failed file likewise returns its error before the service account is tried, so a broken
    // config is not silently replaced by the pod's identity.
    if (merged) return std::move(*merged);
    if (last_error) return std::move(*last_error);
    if (auto ic = in_cluster_kubeconfig()) return std::move(*ic);
    return Error(kNoKubeconfig);
}

}  // namespace kelmo::kube
