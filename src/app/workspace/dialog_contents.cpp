/*
 * Turns raw object JSON and typed text into what the action dialogs show and submit. The JSON side
 * looks up the pod spec or service ports and skips or blanks what has the wrong shape, so a
 * malformed object yields fewer choices and not an exception. The text side trims first, then
 * yields either a value or the message for the field, and the dialog and its submit get the same
 * answer by calling the same parser. Nothing here keeps state except the resource catalog that
 * object_path loads once.
 */
#include "app/workspace/dialog_contents.h"

#include <fmt/format.h>

#include "app/workspace/action_dialog_state.h"
#include "core/whitespace.h"
#include "kube/actions/object_patches.h"
#include "kube/catalog/api_resource.h"
#include "kube/kube_client.h"

namespace kelmo::app {

using kube::ResourceKind;
using Json = nlohmann::ordered_json;

namespace {

// Gives a pointer into `object`, so the result lives no longer than the object does. The contains
// test comes first because `at` throws on a missing path.
const Json* at_pointer(const Json& object, const char* pointer) {
    const Json::json_pointer p(pointer);
    if (!object.is_object() || !object.contains(p)) return nullptr;
    return &object.at(p);
}

// A missing key, a value that is no string and an entry that is no object all give an empty
// string.
std::string text_of(const Json& entry, const char* key) {
    auto it = entry.find(key);
    return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A CronJob wraps a whole job template, so its pod spec sits two levels deeper than a
// Deployment's. Kinds without a template fall into the last branch, find nothing there and give
// null.
const Json* pod_spec(ResourceKind kind, const Json& object) {
    const Json* spec = kind == ResourceKind::Pods       ? at_pointer(object, "/spec")
                       : kind == ResourceKind::CronJobs ? at_pointer(object, "/spec/jobTemplate/spec/template/spec")
                                                        : at_pointer(object, "/spec/template/spec");
    return spec && spec->is_object() ? spec : nullptr;
}

// Accepts JSON integers only: the string "80" and the float 80.0 give none, and so does 70000.
std::optional<std::uint16_t> port_number(const Json& v) {
    if (!v.is_number_integer()) return std::nullopt;
    const auto n = v.get<std::int64_t>();
    if (n < 1 || n > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(n);
}

// An unsigned decimal with one optional leading "+"; none on anything else or overflow.
std::optional<std::uint64_t> read_unsigned(std::string_view t, std::uint64_t limit) {
    // A lone "+" is empty after this and gives none; in "++5" the second sign fails the digit
    // test.
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    std::uint64_t n = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tests n * 10 + d > limit without computing it, so nothing can wrap. With limit
        // 4294967295 and n = 429496729, d = 5 passes and d = 6 is refused.
        if (n > (limit - d) / 10) return std::nullopt;
        n = n * 10 + d;
    }
    return n;
}

// The Unicode White_Space code points.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
           c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// Decodes UTF-8 leniently (a bad byte is one code point of its own).
std::vector<std::pair<char32_t, std::size_t>> code_points(std::string_view s) {
    // Each pair is a code point and the byte offset where it starts, which lets callers cut the
    // text between characters.
    std::vector<std::pair<char32_t, std::size_t>> out;
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        // A sequence cut off by the end of the text counts as a single byte, which keeps the loop
        // below from reading past the end.
        if (i + len > s.size()) len = 1;
        // The mask keeps the lead byte's payload: 0x1f for two bytes, 0x0f for three, 0x07 for
        // four. C3 A9 gives 3, then 3 << 6 | 0x29 = U+00E9.
        char32_t c = len == 1 ? b : (b & (0x7f >> len));
        for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3f);
        out.emplace_back(c, i);
        i += len;
    }
    return out;
}

bool cluster_scoped(ResourceKind kind) {
    switch (kind) {
        case ResourceKind::Nodes:
        case ResourceKind::Namespaces:
        case ResourceKind::Pvs:
        case ResourceKind::StorageClasses:
        case ResourceKind::ClusterRoles:
        case ResourceKind::ClusterRoleBindings:
        case ResourceKind::Crds: return true;
        default: return false;
    }
}

}  // namespace

std::vector<ContainerChoice> container_images(ResourceKind kind, const Json& object) {
    std::vector<ContainerChoice> out;
    const Json* spec = pod_spec(kind, object);
    if (!spec) return out;
    // The order here is the order of the result, and the flag later tells set_image_patch which of
    // the two lists holds the container.
    for (auto [key, init] : {std::pair{"containers", false}, std::pair{"initContainers", true}}) {
        auto it = spec->find(key);
        if (it == spec->end() || !it->is_array()) continue;
        for (const auto& c : *it) out.push_back({text_of(c, "name"), text_of(c, "image"), init});
    }
    return out;
}

std::vector<DeclaredPort> declared_ports(ResourceKind kind, const Json& object) {
    std::vector<DeclaredPort> out;
    // A forward carries TCP: a port whose protocol is written and is not
    // exactly "TCP" is not offered.
    auto tcp = [](const Json& entry) {
        // An absent protocol passes because Kubernetes defaults it to TCP; "UDP" and "tcp" do not.
        auto it = entry.find("protocol");
        return it == entry.end() || !it->is_string() || it->get<std::string>() == "TCP";
    };
    if (kind == ResourceKind::Services) {
        const Json* ports = at_pointer(object, "/spec/ports");
        if (!ports || !ports->is_array()) return out;
        for (const auto& p : *ports) {
            // The contains test must precede p["port"]: on a const object, operator[] with a
            // missing key is undefined behaviour.
            if (!p.is_object() || !p.contains("port") || !tcp(p)) continue;
            auto number = port_number(p["port"]);
            if (!number) continue;
            DeclaredPort d;
            if (auto it = p.find("name"); it != p.end() && it->is_string()) d.name = it->get<std::string>();
            d.port = *number;
            out.push_back(std::move(d));
        }
        return out;
    }
    // CronJobs have a pod spec too, yet get an empty list here, unlike in container_images.
    const bool has_pod_spec = kind == ResourceKind::Pods || kind == ResourceKind::Deployments ||
                              kind == ResourceKind::DaemonSets || kind == ResourceKind::StatefulSets ||
                              kind == ResourceKind::ReplicaSets;
    const Json* spec = has_pod_spec ? pod_spec(kind, object) : nullptr;
    if (!spec) return out;
    // Ports of init containers are not looked at.
    auto containers = spec->find("containers");
    if (containers == spec->end() || !containers->is_array()) return out;
    for (const auto& c : *containers) {
        if (!c.is_object()) continue;
        auto ports = c.find("ports");
        if (ports == c.end() || !ports->is_array()) continue;
        std::optional<std::string> container;
        if (auto it = c.find("name"); it != c.end() && it->is_string()) container = it->get<std::string>();
        for (const auto& p : *ports) {
            if (!p.is_object() || !p.contains("containerPort") || !tcp(p)) continue;
            auto number = port_number(p["containerPort"]);
            if (!number) continue;
            DeclaredPort d;
            if (auto it = p.find("name"); it != p.end() && it->is_string()) d.name = it->get<std::string>();
            d.detail = container;
            d.container = container;
            d.port = *number;
            out.push_back(std::move(d));
        }
    }
    return out;
}

// Three outcomes: a port, an empty optional for a blank optional field, or a message. "+8080"
// gives 8080; "0", "70000" and "80a" all give the range message.
FieldResult<std::optional<std::uint16_t>> parse_port_field(std::string_view text, bool required) {
    const auto t = core::trim_whitespace(text);
    if (t.empty()) {
        if (required) return std::string("Enter a port");
        return std::optional<std::uint16_t>{};
    }
    auto n = read_unsigned(t, 0xffffffffu);
    if (!n || *n == 0 || *n > 65535) return std::string("Use a port from 1 to 65535");
    return std::optional<std::uint16_t>(static_cast<std::uint16_t>(*n));
}

// Only typed numbers are checked against min and max; the fallback is returned as it is, so
// callers must pass one that suits them.
FieldResult<std::uint64_t> parse_count_field(std::string_view text, std::uint64_t fallback, std::uint64_t min,
                                             std::uint64_t max) {
    const auto t = core::trim_whitespace(text);
    if (t.empty()) return fallback;
    auto n = read_unsigned(t, UINT64_MAX);
    if (!n || *n < min || *n > max) return fmt::format("Use a number from {} to {}", min, max);
    return *n;
}

FieldResult<std::optional<std::uint32_t>> drain_grace_period(std::string_view text) {
    // Blank text has to be caught before parse_count_field, which would turn it into its fallback
    // of 0, and a grace period of zero seconds is not the same as none given. "0" still gives 0,
    // and "3601" gives the message.
    if (core::trim_whitespace(text).empty()) return std::optional<std::uint32_t>{};
    auto seconds = parse_count_field(text, 0, 0, 3600);
    if (const auto* message = field_message(seconds)) return *message;
    return std::optional<std::uint32_t>(static_cast<std::uint32_t>(std::get<std::uint64_t>(seconds)));
}

// Each field carries its own result, so one bad number leaves the other one usable.
BenchmarkParams benchmark_params(std::string_view requests, std::string_view concurrency, std::string_view path) {
    return {parse_count_field(requests, 200, 1, 100000), parse_count_field(concurrency, 10, 1, 256),
            std::string(core::trim_whitespace(path))};
}

BenchmarkParams benchmark_params(const ActionDialogState& dialogs) {
    return benchmark_params(dialogs.bench_requests_input.read().content(), dialogs.bench_concurrency_input.read().content(),
                            dialogs.bench_path_input.read().content());
}

std::string trimmed_image(std::string_view text) { return std::string(core::trim_whitespace(text)); }

// Trimming comes first, so " nginx:1 " passes and "nginx 1" is refused for its inner space.
std::optional<std::string> validate_image(std::string_view text) {
    const std::string image = trimmed_image(text);
    if (image.empty()) return std::string("Enter an image");
    for (const auto& [c, at] : code_points(image))
        if (is_white_space(c)) return std::string("Images can't contain spaces");
    return std::nullopt;
}

std::string first_line_clipped(std::string_view text) {
    std::string_view line = text.substr(0, text.find('\n'));
    // Drops the "\r" only when a "\n" followed it: "ab\r\ncd" gives "ab", while "ab\r" alone keeps
    // its last byte.
    if (line.size() != text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto points = code_points(line);
    if (points.size() <= 70) return std::string(line);
    // points[69] is the 70th character, so its offset ends the 69th and no UTF-8 sequence is
    // split. 70 characters stay whole; 71 become 69 plus the ellipsis.
    return std::string(line.substr(0, points[69].second)) + "\u2026";
}

Result<std::string> set_image_patch(ResourceKind kind, std::string_view container, std::string_view image, bool init) {
    return kube::set_image_patch(kind, container, image, init);
}

std::optional<std::string> object_path(ResourceKind kind, std::optional<std::string_view> ns, std::string_view name) {
    // Every built-in type without a view of its own maps to Other: no one path is its.
    if (kind == ResourceKind::Other) return std::nullopt;
    // Built on the first call and shared by later ones; the language makes this initialization
    // thread-safe.
    static const auto entries = kube::builtin_api_resources();
    for (const auto& entry : entries) {
        // The first catalog entry that maps to the kind decides group, version and plural.
        if (kube::builtin_kind_for(entry.group, entry.plural) != kind) continue;
        // The core group has an empty name and lives under /api; named groups live under /apis. An
        // entry apps, v1, deployments gives /apis/apps/v1.
        const std::string base = entry.group.empty() ? fmt::format("/api/{}", entry.version)
                                                     : fmt::format("/apis/{}/{}", entry.group, entry.version);
        // Either source can mark the kind as cluster-scoped, and a namespace passed along is then
        // ignored.
        if (cluster_scoped(kind) || !entry.namespaced)
            return fmt::format("{}/{}/{}", base, entry.plural, kube::path_segment(name));
        return fmt::format("{}/namespaces/{}/{}/{}", base, kube::path_segment(ns.value_or("default")), entry.plural,
                           kube::path_segment(name));
    }
    return std::nullopt;
}

}  // namespace kelmo::app
