#include "kube/catalog/object_matching.h"

#include <unistd.h>

#include "kube/filter/text_fold.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

const std::string* text_at(const Json& v, std::string_view key) {
    if (!v.is_object()) return nullptr;
    auto it = v.find(std::string(key));
    return it != v.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

std::optional<std::string> source_line(const Json& element, const char* ref, const char* kind) {
    auto it = element.is_object() ? element.find(ref) : element.end();
    if (!element.is_object() || it == element.end()) return std::nullopt;
    const auto* name = text_at(*it, "name");
    if (!name) return std::nullopt;
    // The element's own flag, as kubectl describe prints it: a fixed "false"
    // would tell the user an optional source is required.
    const auto opt = it->find("optional");
    const bool optional = opt != it->end() && opt->is_boolean() && opt->get<bool>();
    return *name + "  " + kind + "  Optional: " + (optional ? "true" : "false");
}

}  // namespace

bool event_concerns_object(const ResourceRow& event, const EventTarget& target) {
    const Json* ref = nullptr;
    if (event.object->is_object()) {
        auto it = event.object->find("involvedObject");
        if (it == event.object->end()) it = event.object->find("regarding");
        if (it != event.object->end()) ref = &*it;
    }
    if (!ref) return event.name.find(target.name) != std::string::npos;
    const auto* name = text_at(*ref, "name");
    if (!name) return false;
    // A uid on both sides decides: a pod deleted and made anew under its name
    // is another object, and its predecessor's events are not about it.
    if (const auto* uid = text_at(*ref, "uid"); uid && !uid->empty() && !target.uid.empty()) return *uid == target.uid;
    std::string_view tail = *name, prefix;
    if (auto slash = tail.rfind('/'); slash != std::string_view::npos) {
        prefix = tail.substr(0, slash);
        tail = tail.substr(slash + 1);
    }
    if (*name != target.name && tail != target.name) return false;
    if (target.ns)
        if (const auto* ns = text_at(*ref, "namespace"); ns && *ns != *target.ns) return false;
    if (!target.kind.empty()) {
        // A "Kind/name" reference without a kind of its own names its kind
        // in the prefix: a Deployment's event is not its Service's. A
        // resource-form prefix ("pods/") is not a kind and decides nothing.
        const auto* kind = text_at(*ref, "kind");
        if (kind && *kind != target.kind) return false;
        const bool kind_prefix = !prefix.empty() && prefix.front() >= 'A' && prefix.front() <= 'Z';
        if (!kind && *name != target.name && kind_prefix && prefix != target.kind) return false;
    }
    return true;
}

bool pod_runs_on_node(const ResourceRow& node, const ResourceRow& pod) {
    const auto* placed = json_at(pod.object, {"spec", "nodeName"});
    if (!placed || !placed->is_string()) return false;
    const auto& on = placed->get_ref<const std::string&>();
    const bool same = node.name == on || (node.name.size() > on.size() && node.name.starts_with(on) && node.name[on.size()] == '.');
    if (!same) return false;
    return pod.status != "Failed" && pod.status != "Succeeded" && pod.status != "Completed";
}

std::optional<std::string> env_from_source_line(const Json& element) {
    if (auto line = source_line(element, "configMapRef", "ConfigMap")) return line;
    return source_line(element, "secretRef", "Secret");
}

std::optional<std::string> endpoint_address_text(const Json& address) {
    if (!address.is_object()) return std::nullopt;
    auto it = address.find("hostname");
    if (it == address.end()) it = address.find("ip");
    if (it == address.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

TextPairs string_members(const Json& object) {
    TextPairs out;
    if (!object.is_object()) return out;
    for (const auto& [k, v] : object.items())
        if (v.is_string()) out.emplace_back(k, v.get<std::string>());
    return out;
}

std::string dns_label_text(std::string_view text, std::size_t limit) {
    std::string out;
    std::size_t pos = 0;
    for (std::size_t n = 0; n < limit && pos < text.size(); ++n) {
        const auto cp = next_code_point(text, pos);
        if (cp >= 'A' && cp <= 'Z') out += static_cast<char>(cp - 'A' + 'a');
        else if ((cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9') || cp == '-') out += static_cast<char>(cp);
        else out += '-';
    }
    return out;
}

std::string prefix_lines(std::string_view prefix, std::string_view text) {
    std::string out;
    std::size_t start = 0;
    // A final line feed ends the last line rather than starting an empty one.
    while (start < text.size()) {
        const auto nl = text.find('\n', start);
        out += prefix;
        out += text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        out += '\n';
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return out;
}

std::optional<std::filesystem::path> first_file_on_path(std::string_view path_value, std::string_view file_name) {
    std::size_t start = 0;
    for (;;) {
        const auto colon = path_value.find(':', start);
        const auto dir = path_value.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start);
        // Empty and relative entries would resolve against the working directory: never trusted.
        // A file that cannot be run is passed over, as the shell's own lookup does.
        if (!dir.empty() && dir.front() == '/') {
            std::filesystem::path candidate = std::filesystem::path(std::string(dir)) / std::string(file_name);
            std::error_code ec;
            const auto st = std::filesystem::status(candidate, ec);
            if (!ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st) &&
                ::access(candidate.c_str(), X_OK) == 0)
                return candidate;
        }
        if (colon == std::string_view::npos) return std::nullopt;
        start = colon + 1;
    }
}

}  // namespace kelmo::kube
