/*
 * Builds the describe texts of services and ingresses, together with the address and rule lists
 * they need. Values come from the object's JSON first; where it lacks them, several fields use
 * cells of the table row, each guarded by a check on the number of cells. A service also looks
 * through the snapshot for its Endpoints object. The list builders return plain strings or rows,
 * which the describe functions join or put in a table.
 */
#include "kube/describe/describe_kinds.h"
#include "kube/catalog/object_matching.h"
#include "kube/describe/describe_lists.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

namespace {

const Json* member(const Json& v, std::string_view key) {
    if (!v.is_object()) return nullptr;
    auto it = v.find(std::string(key));
    return it == v.end() ? nullptr : &*it;
}

std::string display_member(const Json& v, std::string_view key) {
    const Json* m = member(v, key);
    return m ? json_display_text(*m) : std::string();
}

std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) out += separator;
        out += texts[i];
    }
    return out;
}

}  // namespace

// Accepts null, so the result of json_pointer_at can be passed straight in. Entries for which
// endpoint_address_text gives nothing are dropped, so the result can be shorter than the array.
std::vector<std::string> load_balancer_texts(const Json* value) {
    std::vector<std::string> out;
    if (!value || !value->is_array()) return out;
    for (const auto& e : *value)
        if (auto text = endpoint_address_text(e)) out.push_back(std::move(*text));
    return out;
}

std::vector<std::string> endpoint_address_texts(const Json& subsets) {
    std::vector<std::string> out;
    if (!subsets.is_array()) return out;
    for (const auto& subset : subsets) {
        if (!subset.is_object()) continue;
        // Ports are gathered anew for each subset, because a subset's ports belong only to its own
        // addresses.
        std::vector<std::string> ports;
        if (const Json* list = member(subset, "ports"); list && list->is_array())
            for (const auto& p : *list)
                if (const Json* port = member(p, "port")) ports.push_back(json_display_text(*port));
        if (const Json* list = member(subset, "addresses"); list && list->is_array())
            for (const auto& a : *list) {
                const Json* ip = member(a, "ip");
                std::string text = ip && ip->is_string() ? ip->get<std::string>() : std::string();
                // Only the subset's first port is shown: addresses a and b with ports 8080 and
                // 9090 give "a:8080" and "b:8080". Without ports the address stands alone.
                if (!ports.empty()) text += ":" + ports.front();
                out.push_back(std::move(text));
            }
    }
    return out;
}

std::vector<std::string> endpoint_addresses(const Json& endpoints) {
    const Json* subsets = json_pointer_at(endpoints, "/subsets");
    return subsets ? endpoint_address_texts(*subsets) : std::vector<std::string>{};
}

void describe_service(DescribeLines& lines, const ResourceRow& row, const Json& o, const ClusterSnapshot& snapshot) {
    describe_metadata_header(lines, row, o);
    std::string selector = map_text(json_pointer_at(o, "/spec/selector"));
    // The map text separates entries by newlines; commas keep the selector on a single line.
    for (auto& ch : selector)
        if (ch == '\n') ch = ',';
    push_field(lines, 0, "Selector", std::move(selector));
    push_field(lines, 0, "Type", json_scalar_text(o, "/spec/type").value_or(row.status));
    push_field(lines, 0, "IP Family Policy", json_scalar_text(o, "/spec/ipFamilyPolicy").value_or("SingleStack"));
    push_field(lines, 0, "IP",
               json_scalar_text(o, "/spec/clusterIP").value_or(row.cells.size() >= 2 ? row.cells[1] : std::string("<none>")));
    if (auto lb = load_balancer_texts(json_pointer_at(o, "/status/loadBalancer/ingress")); !lb.empty())
        push_field(lines, 0, "LoadBalancer Ingress", joined(lb, ", "));
    const Json* ports = json_pointer_at(o, "/spec/ports");
    const bool has_entries = ports && ports->is_array() && !ports->empty();
    // The row's port cell is used only when the object lists no ports, so the same port is not
    // written twice.
    if (!has_entries && row.cells.size() > 3) push_field(lines, 0, "Port", row.cells[3]);
    if (has_entries)
        for (const auto& p : *ports) {
            const Json* n = member(p, "name");
            const Json* proto = member(p, "protocol");
            // An entry with just port 80 gives "<unset>  80/TCP" as Port and "80/TCP" as
            // TargetPort, since the protocol defaults to TCP and the target port to the port
            // itself, as in Kubernetes.
            const std::string name = n && n->is_string() ? n->get<std::string>() : std::string("<unset>");
            const std::string protocol = proto && proto->is_string() ? proto->get<std::string>() : std::string("TCP");
            push_field(lines, 0, "Port", name + "  " + display_member(p, "port") + "/" + protocol);
            const std::string target = member(p, "targetPort") ? display_member(p, "targetPort") : display_member(p, "port");
            push_field(lines, 0, "TargetPort", target + "/" + protocol);
            // Written only when the entry has a node port, so its absence gives no line.
            if (member(p, "nodePort")) push_field(lines, 0, "NodePort", name + "  " + display_member(p, "nodePort") + "/" + protocol);
        }
    std::string endpoints = "<none>";
    for (const auto& e : snapshot.rows(ResourceKind::Endpoints))
        if (e.name == row.name && e.ns == row.ns) {
            if (auto texts = endpoint_addresses(e.object); !texts.empty()) endpoints = joined(texts, ",");
            break;
        }
    push_field(lines, 0, "Endpoints", std::move(endpoints));
    push_field(lines, 0, "Session Affinity", json_scalar_text(o, "/spec/sessionAffinity").value_or("None"));
}

std::vector<std::vector<std::string>> ingress_rule_rows(const ResourceRow& row, const Json& o) {
    std::vector<std::vector<std::string>> rows;
    if (const Json* rules = json_pointer_at(o, "/spec/rules"); rules && rules->is_array())
        for (const auto& r : *rules) {
            const Json* h = member(r, "host");
            // A rule without a host applies to every host, which is shown as "*".
            const std::string host = h && h->is_string() ? h->get<std::string>() : std::string("*");
            const Json* paths = json_pointer_at(r, "/http/paths");
            // A rule without a path array adds no row. If this holds for all rules, the fallback
            // below takes over.
            if (!paths || !paths->is_array()) continue;
            for (const auto& p : *paths) {
                const Json* path = member(p, "path");
                // The port number is preferred over the port name; a backend may have either.
                // Service "web" with number 80 gives "web:80", and with neither the text ends
                // after the colon.
                const std::string port = json_display_at(p, "/backend/service/port/number")
                                             .value_or(json_display_at(p, "/backend/service/port/name").value_or(""));
                rows.push_back({host, path ? json_display_text(*path) : std::string("/"),
                                json_display_at(p, "/backend/service/name").value_or("") + ":" + port});
            }
        }
    // With no rows from the object, the hosts are taken from the row's second cell. "a, b" gives
    // one row for a and one for b, each with path "/" and a dash for the unknown backend.
    if (rows.empty() && row.cells.size() >= 2) {
        std::string_view hosts = row.cells[1];
        for (;;) {
            const auto sep = hosts.find(", ");
            // On the last host sep is npos, and substr then takes the whole remainder. The row is
            // therefore pushed before the loop tests for the end, or the last host would be lost.
            rows.push_back({std::string(hosts.substr(0, sep)), "/", "\u2014"});
            if (sep == std::string_view::npos) break;
            // Skips the host and the two characters of the separator.
            hosts.remove_prefix(sep + 2);
        }
    }
    return rows;
}

void describe_ingress(DescribeLines& lines, const ResourceRow& row, const Json& o) {
    describe_metadata_header(lines, row, o);
    push_field(lines, 0, "Ingress Class",
               json_scalar_text(o, "/spec/ingressClassName").value_or(row.cells.empty() ? std::string("<none>") : row.cells[0]));
    auto lb = load_balancer_texts(json_pointer_at(o, "/status/loadBalancer/ingress"));
    // Load balancer entries of the object win over the row's third cell; with neither, the field
    // is empty.
    push_field(lines, 0, "Address", !lb.empty() ? joined(lb, ",") : row.cells.size() >= 3 ? row.cells[2] : std::string());
    std::string backend = "<default>";
    // Only a service backend replaces "<default>"; its port follows the same number-then-name
    // choice as the rule rows.
    if (const Json* service = json_pointer_at(o, "/spec/defaultBackend/service")) {
        const std::string port = json_display_at(*service, "/port/number").value_or(json_display_at(*service, "/port/name").value_or(""));
        backend = display_member(*service, "name") + ":" + port;
    }
    push_field(lines, 0, "Default backend", std::move(backend));
    if (const Json* tls = json_pointer_at(o, "/spec/tls"); tls && tls->is_array() && !tls->empty())
        push_field(lines, 0, "TLS", joined_element_texts(o, "/spec/tls", "\n", "", tls_text));
    push_heading(lines, 0, "Rules");
    push_table(lines, {"Host", "Path", "Backends"}, ingress_rule_rows(row, o));
}

}  // namespace kelmo::kube
