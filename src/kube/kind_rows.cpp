/*
 * Turns one API object's JSON into the row a table shows, with a builder for each kind. A builder
 * starts from row_frame, whose row.age it reuses, then sets status, summary and cells, plus extras
 * such as data, crd or containers. Lookups go through small helpers that swap a missing field for
 * a fallback, so a sparse object still gives a full row. The builders share no state and may run
 * in any order. Cells are positional: each list must keep the order of its kind's columns.
 */
#include "kube/kind_rows.h"

#include <chrono>

#include "core/base64.h"
#include "kube/workload_rows.h"
#include "kube/catalog/age_text.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;
using Path = std::initializer_list<std::string_view>;

// Makes a fresh string at each call, because text_or takes its fallback by value and moves it into
// the result.
std::string missing() { return std::string(kMissing); }

// The fallback stands in just when json_string yields nothing; a text it does yield is passed on
// unchanged.
std::string text_or(const Json& v, Path path, std::string fallback) {
    auto s = json_string(v, path);
    return s ? *s : std::move(fallback);
}

// Null covers both an absent path and a value of another type, so callers need a single test. The
// pointer is borrowed from the JSON, not owned.
const Json* array_at(const Json& v, Path path) {
    const Json* j = json_at(v, path);
    return j && j->is_array() ? j : nullptr;
}

// Absent, not an array and empty all count as 0, which lets the callers print the number without a
// check.
size_t array_size(const Json& v, Path path) {
    const Json* a = array_at(v, path);
    return a ? a->size() : 0;
}

// The separator goes before each part but the first: {"a", "b"} with "," gives "a,b". No parts
// give "", which the ingress and network policy builders test to put in their own wording.
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += sep;
        out += parts[i];
    }
    return out;
}

// Takes null so that array_at's result can be passed straight in. Entries that are not strings are
// skipped, since get<std::string> would throw on them: ["a", 3, "b"] gives two strings.
std::vector<std::string> strings_of(const Json* array) {
    std::vector<std::string> out;
    if (!array) return out;
    for (const auto& e : *array)
        if (e.is_string()) out.push_back(e.get<std::string>());
    return out;
}

std::string int_text(const Json& v, Path path, std::int64_t fallback) {
    return std::to_string(json_int(v, path).value_or(fallback));
}

// Shows the first ingress entry alone and prefers its hostname to its ip. The empty check must
// come before the [0], which is undefined on an empty const array.
std::string load_balancer_address(const Json& v) {
    const Json* ingress = array_at(v, {"status", "loadBalancer", "ingress"});
    if (!ingress || ingress->empty()) return missing();
    const Json& first = (*ingress)[0];
    if (auto h = json_string(first, {"hostname"})) return *h;
    if (auto ip = json_string(first, {"ip"})) return *ip;
    return missing();
}

}  // namespace

std::string crd_chosen_version(const Json& crd) {
    const Json* versions = array_at(crd, {"spec", "versions"});
    if (!versions || versions->empty()) return "v1";
    // The first entry with storage set to true decides, even when it has no name; the result is
    // then "". The is_boolean test comes before get<bool>, which throws on other types.
    for (const auto& v : *versions) {
        const Json* storage = json_at(v, {"storage"});
        if (storage && storage->is_boolean() && storage->get<bool>()) return text_or(v, {"name"}, "");
    }
    return text_or((*versions)[0], {"name"}, "");
}

// The last argument of row_frame is false here and in build_crd_row, the two cluster-scoped kinds
// of this group, and true for the namespaced ones.
ResourceRow build_pv_row(const Json& o) {
    ResourceRow row = row_frame(o, ResourceKind::Pvs, "pv", false);
    row.status = text_or(o, {"status", "phase"}, "Available");
    std::string capacity = text_or(o, {"spec", "capacity", "storage"}, missing());
    auto modes = strings_of(array_at(o, {"spec", "accessModes"}));
    // Keeps the missing mark for a volume nobody has claimed. A claimRef with namespace "db" and
    // name "data" shows as "db/data".
    std::string claim = missing();
    if (json_at(o, {"spec", "claimRef"}))
        claim = text_or(o, {"spec", "claimRef", "namespace"}, "") + "/" + text_or(o, {"spec", "claimRef", "name"}, "");
    row.summary = capacity;
    row.cells = {capacity, modes.empty() ? missing() : join(modes, ","),
                 text_or(o, {"spec", "persistentVolumeReclaimPolicy"}, missing()), claim, row.status, row.age};
    return row;
}

ResourceRow build_service_account_row(const Json& o) {
    ResourceRow row = row_frame(o, ResourceKind::ServiceAccounts, "sa", true);
    row.status = "Active";
    std::string n = std::to_string(array_size(o, {"secrets"}));
    row.summary = n + " secrets";
    row.cells = {n, row.age};
    return row;
}

// The row carries its CrdInfo as well as the texts, so group, version and plural stay available as
// separate fields.
ResourceRow build_crd_row(const Json& o) {
    ResourceRow row = row_frame(o, ResourceKind::Crds, "crd", false);
    row.status = "Established";
    CrdInfo info;
    info.group = text_or(o, {"spec", "group"}, "");
    info.version = crd_chosen_version(o);
    info.plural = text_or(o, {"spec", "names", "plural"}, "");
    info.kind = text_or(o, {"spec", "names", "kind"}, "");
    std::string scope = text_or(o, {"spec", "scope"}, "");
    // Any scope text but exactly "Namespaced", a missing one included, counts as not namespaced.
    info.namespaced = scope == "Namespaced";
    row.summary = info.group + "/" + info.version;
    row.cells = {info.group, info.kind, scope, info.version, row.age};
    // Moved last, because the summary and the cells above still read from info.
    row.crd = std::move(info);
    return row;
}

ResourceRow build_hpa_row(const Json& o) {
    ResourceRow row = row_frame(o, ResourceKind::Hpas, "hpa", true);
    row.status = "Active";
    const Json* spec = json_at(o, {"spec"});
    std::string target = missing();
    // Stands just for an object without a spec. With one, an absent minimum counts as 1 and an
    // absent maximum as 0, so maxReplicas 5 alone gives "1 / 5".
    std::string min_max = "1 / 1";
    if (spec) {
        target = text_or(*spec, {"scaleTargetRef", "kind"}, "") + "/" + text_or(*spec, {"scaleTargetRef", "name"}, "");
        min_max = int_text(*spec, {"minReplicas"}, 1) + " / " + int_text(*spec, {"maxReplicas"}, 0);
    }
    row.summary = target;
    row.cells = {target, min_max, int_text(o, {"status", "currentReplicas"}, 0), "Active", row.age};
    return row;
}

ResourceRow build_job_row(const Json& o) {
    ResourceRow row = row_frame(o, ResourceKind::Jobs, "job", true);
    // An absent completions counts as one needed success, so a plain job reads "0/1" until its pod
    // succeeds.
    std::int64_t completions = json_int(o, {"spec", "completions"}).value_or(1);
    std::int64_t succeeded = json_int(o, {"status", "succeeded"}).value_or(0);
    auto failed = json_int(o, {"status", "failed"});
    // Success is tested first, so failed attempts do not hide a finished job: 3 of 3 succeeded
    // with 2 failed is "Completed", 1 of 3 with 1 failed is "Failed", and 1 of 3 with none failed
    // is "Running".
    row.status = succeeded >= completions ? "Completed" : (failed && *failed > 0) ? "Failed" : "Running";
    row.summary = std::to_string(succeeded) + "/" + std::to_string(completions);
    std::string duration = missing();
    auto start = read_timestamp(json_string(o, {"status", "startTime"}));
    auto done = read_timestamp(json_string(o, {"status", "completionTime"}));
    if (start && done) {
        // Whole seconds of the exact span: flooring each instant first would
        // count .9 s to 1.1 s as one second.
        const std::int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(*done - *start).count();
        // A completion stamped before the start is shown as "0s" rather than as a negative span.
        duration = std::to_string(std::max<std::int64_t>(0, secs)) + "s";
    }
    row.owner = first_owner_reference(o);
    row.cells = {row.summary, duration, row.status, row.age};
    return row;
}

ResourceRow build_pvc_row(const Json& o) {
    ResourceRow row = row_frame(o, ResourceKind::Pvcs, "pvc", true);
    row.status = text_or(o, {"status", "phase"}, "Pending");
    // Capacity comes from the status, which tells what the claim was given, not from the size its
    // spec requests. A claim still pending has none and shows the missing mark.
    std::string capacity = text_or(o, {"status", "capacity", "storage"}, missing());
    row.summary = capacity;
    row.cells = {text_or(o, {"spec", "volumeName"}, missing()), capacity,
                 text_or(o, {"spec", "storageClassName"}, missing()), row.status, row.age};
    return row;
}

ResourceRow build_role_row(const Json& o) {
    ResourceRow row = row_frame(o, ResourceKind::Roles, "role", true);
    row.status = "Active";
    row.summary = std::to_string(array_size(o, {"rules"})) + " rules";
    row.cells = {row.summary, row.age};
    return row;
}

ResourceRow build_event_row(const Json& o) {
    ResourceRow row = row_frame(o, ResourceKind::Events, "evt", true);
    // An event's age counts from when it last happened, so lastTimestamp replaces the age and
    // created time the frame set. Without it the frame's values stay.
    if (auto last = json_string(o, {"lastTimestamp"})) {
        auto age = age_text(read_timestamp(last));
        row.age = std::move(age.text);
        row.created = age.created;
    }
    row.status = text_or(o, {"type"}, "Normal");
    row.message = text_or(o, {"message"}, "");
    // The dereference holds because message was assigned just above, with "" as its least value.
    row.summary = *row.message;
    std::string reason = text_or(o, {"reason"}, "Event");
    std::string object = text_or(o, {"involvedObject", "kind"}, "Object") + "/" + text_or(o, {"involvedObject", "name"}, "?");
    // Replaces the name from the frame with what happened to what, for example "BackOff ·
    // Pod/web-0".
    row.name = reason + " \u00b7 " + object;
    row.cells = {reason, object, int_text(o, {"count"}, 1), row.status, row.age};
    return row;
}

ResourceRow build_network_policy_row(const Json& o) {
    ResourceRow row = row_frame(o, ResourceKind::NetworkPolicies, "np", true);
    row.status = "Active";
    std::vector<std::string> labels;
    // The sorted map gives the labels a fixed order, so the selector text does not change between
    // loads when the labels do not.
    for (const auto& [k, v] : sorted_string_map(json_at(o, {"spec", "podSelector", "matchLabels"}))) labels.push_back(k + "=" + v);
    std::string selector = join(labels, ", ");
    if (selector.empty()) selector = "All Pods";
    const Json* types = array_at(o, {"spec", "policyTypes"});
    // An absent policyTypes reads as "Ingress", while a list that is present but empty gives an
    // empty text.
    std::string policy_types = types ? join(strings_of(types), ", ") : "Ingress";
    row.summary = selector;
    row.cells = {selector, policy_types, row.age};
    return row;
}

ResourceRow build_secret_row(const Json& o) {
    ResourceRow row = row_frame(o, ResourceKind::Secrets, "sec", true);
    row.status = text_or(o, {"type"}, "Opaque");
    std::vector<std::pair<std::string, std::string>> raw;
    // A value that does not decode keeps its key with an empty value, so the key is still handed
    // on to secret_data_entries.
    for (const auto& [key, encoded] : sorted_string_map(json_at(o, {"data"}))) {
        auto bytes = core::base64_decode(encoded);
        raw.emplace_back(key, bytes.ok() ? std::string(bytes->begin(), bytes->end()) : std::string());
    }
    row.data = secret_data_entries(raw);
    row.sensitive = true;
    // Counted from row.data, the entries the row really holds, rather than from the object.
    std::string n = std::to_string(row.data.size());
    row.summary = n + " keys";
    row.cells = {row.status, n, row.age};
    return row;
}

ResourceRow build_cronjob_row(const Json& o) {
    ResourceRow row = row_frame(o, ResourceKind::CronJobs, "cj", true);
    const Json* suspend = json_at(o, {"spec", "suspend"});
    row.status = suspend && suspend->is_boolean() && suspend->get<bool>() ? "Suspended" : "Active";
    // The path has two templates because a cron job wraps a job, which in turn wraps the pod spec
    // that lists the containers.
    row.containers = template_containers(json_at(o, {"spec", "jobTemplate", "spec", "template", "spec"}));
    std::string schedule = text_or(o, {"spec", "schedule"}, missing());
    row.summary = schedule;
    row.cells = {schedule, std::to_string(array_size(o, {"status", "active"})),
                 age_text(read_timestamp(json_string(o, {"status", "lastScheduleTime"}))).text, row.status, row.age};
    return row;
}

ResourceRow build_ingress_row(const Json& o) {
    ResourceRow row = row_frame(o, ResourceKind::Ingresses, "ing", true);
    row.status = "Active";
    std::vector<std::string> hosts;
    if (const Json* rules = array_at(o, {"spec", "rules"}))
        for (const auto& r : *rules)
            if (auto h = json_string(r, {"host"})) hosts.push_back(*h);
    std::string host_text = join(hosts, ", ");
    // No rule named a host, so the row shows "*", the usual mark for any host.
    if (host_text.empty()) host_text = "*";
    row.summary = host_text;
    row.cells = {text_or(o, {"spec", "ingressClassName"}, missing()), host_text, load_balancer_address(o), row.age};
    return row;
}

ResourceRow build_service_row(const Json& o) {
    ResourceRow row = row_frame(o, ResourceKind::Services, "svc", true);
    row.status = text_or(o, {"spec", "type"}, "ClusterIP");
    std::vector<std::string> ports;
    // Each port becomes number and protocol, with TCP when none is given: 80 and 53 over UDP read
    // "80/TCP, 53/UDP".
    if (const Json* list = array_at(o, {"spec", "ports"}))
        for (const auto& p : *list) ports.push_back(int_text(p, {"port"}, 0) + "/" + text_or(p, {"protocol"}, "TCP"));
    std::string port_text = ports.empty() ? missing() : join(ports, ", ");
    row.summary = port_text;
    row.cells = {row.status, text_or(o, {"spec", "clusterIP"}, missing()), load_balancer_address(o), port_text, row.age};
    return row;
}

}  // namespace kelmo::kube
