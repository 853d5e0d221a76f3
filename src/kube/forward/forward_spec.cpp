#include "kube/forward/forward_spec.h"

#include <fmt/format.h>

namespace kelmo::kube {
namespace {

const Json* at(const Json& v, const char* pointer) {
    const Json::json_pointer p(pointer);
    return v.contains(p) ? &v.at(p) : nullptr;
}

// A port number, never one cut down to 16 bits (70000 is no port, not 4464).
std::optional<std::uint16_t> non_negative_port(const Json* v) {
    if (!v) return std::nullopt;
    if (v->is_number_unsigned() && v->get<std::uint64_t>() <= 65535) return std::uint16_t(v->get<std::uint64_t>());
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0 && v->get<std::int64_t>() <= 65535)
        return std::uint16_t(v->get<std::int64_t>());
    return std::nullopt;
}

// Missing or not a text counts as TCP.
bool is_tcp(const Json& port) {
    const Json* p = at(port, "/protocol");
    return !p || !p->is_string() || p->get<std::string>() == "TCP";
}

std::optional<std::string> name_of(const Json& port) {
    const Json* n = at(port, "/name");
    if (n && n->is_string()) return n->get<std::string>();
    return std::nullopt;
}

std::map<std::string, std::string> labels_of(const Json* v) {
    std::map<std::string, std::string> labels;
    if (!v || !v->is_object()) return labels;
    for (const auto& [k, value] : v->items())
        if (value.is_string()) labels.emplace(k, value.get<std::string>());
    return labels;
}

std::vector<ForwardPort> container_ports(const Json* containers) {
    std::vector<ForwardPort> out;
    if (!containers || !containers->is_array()) return out;
    for (const auto& c : *containers) {
        const Json* ports = at(c, "/ports");
        if (!ports || !ports->is_array()) continue;
        for (const auto& p : *ports) {
            if (!is_tcp(p)) continue;
            const auto number = non_negative_port(at(p, "/containerPort"));
            if (!number) continue;
            bool seen = false;
            for (const auto& o : out) seen = seen || o.port == *number;
            if (seen) continue;
            out.push_back(ForwardPort{*number, PortTarget(*number), name_of(p)});
        }
    }
    return out;
}

// "+8080" and "8080" are numbers up to 65535; anything else is a name.
std::optional<std::uint16_t> digits_port(const std::string& text) {
    std::string_view t(text);
    if (!t.empty() && t.front() == '+') t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + std::uint64_t(c - '0');
        if (value > 65535) return std::nullopt;
    }
    return std::uint16_t(value);
}

std::vector<ForwardPort> service_ports(const Json* ports) {
    std::vector<ForwardPort> out;
    if (!ports || !ports->is_array()) return out;
    for (const auto& p : *ports) {
        if (!is_tcp(p)) continue;
        const auto number = non_negative_port(at(p, "/port"));
        if (!number) continue;
        PortTarget target = *number;
        if (const Json* t = at(p, "/targetPort")) {
            if (t->is_number()) {
                const auto n = non_negative_port(t);
                if (!n || t->is_number_float()) continue;
                target = *n;
            } else if (t->is_string()) {
                const auto text = t->get<std::string>();
                if (auto n = digits_port(text)) target = *n;
                else target = text;
            }
        }
        out.push_back(ForwardPort{*number, std::move(target), name_of(p)});
    }
    return out;
}

}  // namespace

std::string ForwardSpec::host_name() const {
    std::string out = fmt::format("{}.{}.kelmo", name, ns);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

Result<ForwardSpec> forward_spec_from_object(ResourceKind kind, const Json& object) {
    const Json* name = at(object, "/metadata/name");
    if (!name || !name->is_string()) return Error("object has no name");
    ForwardSpec spec;
    spec.name = name->get<std::string>();
    const Json* ns = at(object, "/metadata/namespace");
    spec.ns = ns && ns->is_string() ? ns->get<std::string>() : "default";
    spec.kind = kind;
    switch (kind) {
        case ResourceKind::Pods: spec.ports = container_ports(at(object, "/spec/containers")); break;
        case ResourceKind::Deployments:
        case ResourceKind::DaemonSets:
        case ResourceKind::StatefulSets:
        case ResourceKind::ReplicaSets: {
            auto labels = labels_of(at(object, "/spec/selector/matchLabels"));
            if (labels.empty()) return Error(fmt::format("`{}` has no matchLabels selector", spec.name));
            spec.selector = std::move(labels);
            spec.ports = container_ports(at(object, "/spec/template/spec/containers"));
            break;
        }
        case ResourceKind::Services: {
            const Json* type = at(object, "/spec/type");
            if (type && type->is_string() && type->get<std::string>() == "ExternalName")
                return Error(fmt::format("`{}` is an ExternalName service, with no pods to forward to", spec.name));
            auto labels = labels_of(at(object, "/spec/selector"));
            if (labels.empty()) return Error(fmt::format("`{}` has no selector, so no pods to forward to", spec.name));
            spec.selector = std::move(labels);
            spec.ports = service_ports(at(object, "/spec/ports"));
            break;
        }
        default: return Error(fmt::format("{} can't be port forwarded", view_title(kind)));
    }
    if (spec.ports.empty()) return Error(fmt::format("`{}` declares no TCP ports", spec.name));
    return spec;
}

}  // namespace kelmo::kube
