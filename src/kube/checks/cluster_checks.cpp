#include "kube/checks/cluster_checks.h"
#include "kube/checks/snapshot_index.h"

#include <algorithm>

#include "kube/checks/object_references.h"
#include "kube/checks/pod_fields.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

std::span<const ResourceRow> rows_of_kind(const ClusterSnapshot& snapshot, ResourceKind kind) {
    return snapshot.rows(kind);
}

void add_finding(std::vector<Finding>& out, const ResourceRow& row, Severity severity,
                 const std::optional<std::string>& detail, std::string_view title) {
    add_formatted_finding(out, row, severity, detail, std::string(title));
}

void add_formatted_finding(std::vector<Finding>& out, const ResourceRow& row, Severity severity,
                           const std::optional<std::string>& detail, std::string title) {
    out.emplace_back(row.name, row.id, std::move(title), row.ns, detail, severity, row.kind);
}

namespace {

std::string ns_of(const ResourceRow& row) { return row.ns.value_or(""); }

// (namespace, pod template) of every workload row, whatever the scope.
std::vector<std::pair<std::string, const Json*>> workload_templates(const ClusterSnapshot& s) {
    std::vector<std::pair<std::string, const Json*>> out;
    for (auto kind : {ResourceKind::Deployments, ResourceKind::StatefulSets, ResourceKind::DaemonSets,
                      ResourceKind::ReplicaSets, ResourceKind::Jobs})
        for (const auto& row : s.rows(kind))
            if (const Json* t = json_at(row.object, {"spec", "template"})) out.emplace_back(ns_of(row), t);
    for (const auto& row : s.rows(ResourceKind::CronJobs))
        if (const Json* t = json_at(row.object, {"spec", "jobTemplate", "spec", "template"}))
            out.emplace_back(ns_of(row), t);
    return out;
}

void add_name(ReferenceIndex::Names& into, const std::string& ns, std::string_view name) {
    // Most names repeat: a pair of short texts is cheaper than a set node.
    std::pair<std::string, std::string> key(ns, name);
    if (!into.contains(key)) into.insert(std::move(key));
}

void add_references(ReferenceIndex& index, const std::string& ns, const PodFields& fields) {
    add_name(index.service_accounts, ns, pod_service_account(fields).value_or("default"));
    for_each_pod_spec_reference(fields, [&](PodSpecRef what, std::string_view name) {
        switch (what) {
            case PodSpecRef::ConfigMap: add_name(index.config_maps, ns, name); break;
            case PodSpecRef::Secret: add_name(index.secrets, ns, name); break;
            case PodSpecRef::Claim: add_name(index.claims, ns, name); break;
        }
    });
}

void add_named(ReferenceIndex::Names& into, const std::string& ns, const Json* list, std::string_view member) {
    if (!list) return;
    for (const auto& e : *list)
        if (e.is_object())
            if (auto n = text_at(e, {member})) into.emplace(ns, std::string(*n));
}

std::uint8_t section_score(std::uint64_t half_points, std::uint64_t objects) {
    if (objects == 0) return 100;
    // Half points are exact, so the rounding (halves away from zero) is too.
    return static_cast<std::uint8_t>(std::min<std::uint64_t>((half_points * 100 + objects) / (2 * objects), 255));
}

bool same_object(const Finding& a, const Finding& b) { return a.name == b.name && a.ns == b.ns; }

// No namespace first, then by text.
bool ns_before(const std::optional<std::string_view>& a, const std::optional<std::string_view>& b) {
    return a != b && (!a || (b && *a < *b));
}

// Stable by severity (worst first), namespace, name. A row's findings come
// together, so the runs of one (namespace, name) are ranked first, on the
// namespace's place among the few namespaces and the name, and the findings
// then sorted on integers; ties keep their order as before.
void sort_findings(std::vector<Finding>& findings) {
    const std::size_t n = findings.size();
    std::vector<std::uint32_t> run_of(n), run_start;
    for (std::size_t i = 0; i < n; ++i) {
        if (i == 0 || !same_object(findings[i], findings[i - 1])) run_start.push_back(static_cast<std::uint32_t>(i));
        run_of[i] = static_cast<std::uint32_t>(run_start.size() - 1);
    }
    const auto ns_of_run = [&](std::uint32_t r) -> std::optional<std::string_view> {
        const auto& ns = findings[run_start[r]].ns;
        return ns ? std::optional<std::string_view>(*ns) : std::nullopt;
    };
    std::vector<std::optional<std::string_view>> namespaces;
    for (std::uint32_t r = 0; r < run_start.size(); ++r)
        if (namespaces.empty() || namespaces.back() != ns_of_run(r)) namespaces.push_back(ns_of_run(r));
    std::sort(namespaces.begin(), namespaces.end(), ns_before);
    namespaces.erase(std::unique(namespaces.begin(), namespaces.end()), namespaces.end());
    struct RunKey {
        std::uint32_t ns;
        std::string_view name;
    };
    std::vector<RunKey> keys_of_runs(run_start.size());
    for (std::uint32_t r = 0; r < run_start.size(); ++r) {
        const auto at = std::lower_bound(namespaces.begin(), namespaces.end(), ns_of_run(r), ns_before);
        keys_of_runs[r] = {static_cast<std::uint32_t>(at - namespaces.begin()), findings[run_start[r]].name};
    }
    std::vector<std::uint32_t> runs(run_start.size());
    for (std::size_t r = 0; r < runs.size(); ++r) runs[r] = static_cast<std::uint32_t>(r);
    std::stable_sort(runs.begin(), runs.end(), [&](std::uint32_t a, std::uint32_t b) {
        const RunKey& x = keys_of_runs[a];
        const RunKey& y = keys_of_runs[b];
        return x.ns != y.ns ? x.ns < y.ns : x.name < y.name;
    });
    std::vector<std::uint32_t> rank(runs.size());
    for (std::size_t r = 0; r < runs.size(); ++r) rank[runs[r]] = static_cast<std::uint32_t>(r);
    // (severity, rank, place) in one integer: worst severity first.
    std::vector<std::uint64_t> keys(n);
    for (std::size_t i = 0; i < n; ++i)
        keys[i] = (std::uint64_t{2u - static_cast<std::uint8_t>(findings[i].severity)} << 62) |
                  (std::uint64_t{rank[run_of[i]]} << 31) | i;
    std::sort(keys.begin(), keys.end());
    std::vector<Finding> sorted;
    sorted.reserve(n);
    for (const auto k : keys) sorted.push_back(std::move(findings[k & 0x7FFFFFFFu]));
    findings = std::move(sorted);
}

// A section's objects and score, one checked row at a time.
struct SectionTally {
    CheckSection section;
    std::uint64_t half_points = 0;

    explicit SectionTally(ResourceKind kind) { section.kind = kind; }
    void count(std::size_t first_finding) {
        ++section.objects;
        Severity worst = Severity::Info;
        for (std::size_t i = first_finding; i < section.findings.size(); ++i)
            worst = std::max(worst, section.findings[i].severity);
        half_points += worst == Severity::Info ? 2 : worst == Severity::Warning ? 1 : 0;
    }
    CheckSection finish() {
        section.score = section_score(half_points, section.objects);
        sort_findings(section.findings);
        return std::move(section);
    }
};

template <class Check>
CheckSection run_section(const ClusterSnapshot& s, ResourceKind kind, const std::optional<std::string>& scope,
                         Check check) {
    SectionTally tally(kind);
    for (const auto& row : s.rows(kind)) {
        if (scope && row.ns != scope) continue;
        const std::size_t before = tally.section.findings.size();
        check(row, tally.section.findings);
        tally.count(before);
    }
    return tally.finish();
}

// The pods are read once: their checks, and what they refer to (every pod,
// whatever the scope).
CheckSection pod_section(const ClusterSnapshot& s, const std::optional<std::string>& scope, ReferenceIndex& index) {
    SectionTally tally(ResourceKind::Pods);
    for (const auto& pod : s.rows(ResourceKind::Pods)) {
        const PodFields fields = read_pod_fields(pod.object);
        add_references(index, ns_of(pod), fields);
        if (scope && pod.ns != scope) continue;
        const std::size_t before = tally.section.findings.size();
        check_pod(pod, fields, tally.section.findings);
        tally.count(before);
    }
    return tally.finish();
}

// What the workloads' templates, the stateful sets' claim templates, the
// ingresses and the service accounts refer to.
void add_other_references(const ClusterSnapshot& s, ReferenceIndex& index) {
    for (const auto& [ns, tmpl] : workload_templates(s)) add_references(index, ns, read_pod_fields(*tmpl));
    for (const auto& sts : s.rows(ResourceKind::StatefulSets)) {
        std::int64_t replicas = int_at(sts.object, {"spec", "replicas"}).value_or(1);
        if (replicas < 1) replicas = 1;
        const Json* templates = array_at(sts.object, {"spec", "volumeClaimTemplates"});
        if (!templates) continue;
        for (const auto& t : *templates) {
            auto name = text_at(t, {"metadata", "name"});
            if (!name) continue;
            for (std::int64_t i = 0; i < replicas; ++i)
                index.claims.emplace(ns_of(sts), std::string(*name) + "-" + sts.name + "-" + std::to_string(i));
        }
    }
    for (const auto& ing : s.rows(ResourceKind::Ingresses))
        add_named(index.secrets, ns_of(ing), array_at(ing.object, {"spec", "tls"}), "secretName");
    for (const auto& sa : s.rows(ResourceKind::ServiceAccounts)) {
        add_named(index.secrets, ns_of(sa), array_at(sa.object, {"secrets"}), "name");
        add_named(index.secrets, ns_of(sa), array_at(sa.object, {"imagePullSecrets"}), "name");
    }
}

}  // namespace

ReferenceIndex build_reference_index(const ClusterSnapshot& s) {
    ReferenceIndex index;
    for (const auto& pod : s.rows(ResourceKind::Pods)) add_references(index, ns_of(pod), read_pod_fields(pod.object));
    add_other_references(s, index);
    return index;
}

ChecksReport run_cluster_checks(const ClusterSnapshot& s, const PdbList* pdbs, const std::optional<std::string>& scope) {
    ReferenceIndex index;
    const SnapshotIndex lookup(s);
    using K = ResourceKind;
    using Out = std::vector<Finding>;
    ChecksReport report;
    auto& sections = report.sections;
    if (!scope) sections.push_back(run_section(s, K::Nodes, scope, [](const ResourceRow& r, Out& o) { check_node(r, o); }));
    sections.push_back(pod_section(s, scope, index));
    add_other_references(s, index);
    auto workload = [pdbs](const ResourceRow& r, Out& o) { check_replicated_workload(r, pdbs, o); };
    sections.push_back(run_section(s, K::Deployments, scope, workload));
    sections.push_back(run_section(s, K::StatefulSets, scope, workload));
    sections.push_back(run_section(s, K::DaemonSets, scope, [](const ResourceRow& r, Out& o) { check_daemon_set(r, o); }));
    sections.push_back(run_section(s, K::Services, scope, [&lookup](const ResourceRow& r, Out& o) { check_service(lookup, r, o); }));
    sections.push_back(run_section(s, K::Ingresses, scope, [&lookup](const ResourceRow& r, Out& o) { check_ingress(lookup, r, o); }));
    sections.push_back(
        run_section(s, K::ConfigMaps, scope, [&index](const ResourceRow& r, Out& o) { check_config_map(index, r, o); }));
    sections.push_back(
        run_section(s, K::Secrets, scope, [&index](const ResourceRow& r, Out& o) { check_secret(index, r, o); }));
    sections.push_back(run_section(s, K::Pvcs, scope, [&index](const ResourceRow& r, Out& o) { check_claim(index, r, o); }));
    sections.push_back(run_section(s, K::ServiceAccounts, scope,
                                   [&index](const ResourceRow& r, Out& o) { check_service_account(index, r, o); }));
    sections.push_back(run_section(s, K::Hpas, scope, [&lookup](const ResourceRow& r, Out& o) { check_autoscaler(lookup, r, o); }));
    std::erase_if(sections, [](const CheckSection& c) { return c.objects == 0; });

    std::uint64_t weighted = 0, objects = 0;
    for (const auto& c : sections) {
        weighted += std::uint64_t{c.score} * c.objects;
        objects += c.objects;
    }
    report.score = objects == 0 ? 100 : static_cast<std::uint8_t>(weighted / objects);
    return report;
}

namespace {

bool contains_lowered(std::string_view text, std::string_view query) {
    std::string lowered(text);
    for (char& c : lowered)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lowered.find(query) != std::string::npos;
}

}  // namespace

bool finding_passes_filter(const Finding& f, Severity minimum, std::string_view query) {
    if (f.severity < minimum) return false;
    if (query.empty()) return true;
    return contains_lowered(f.name, query) || contains_lowered(f.title, query) ||
           (f.ns && f.ns->find(query) != std::string::npos) || (f.detail && contains_lowered(*f.detail, query));
}

std::vector<std::size_t> matching_finding_indices(const std::vector<Finding>& findings, Severity minimum,
                                                  std::string_view query) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < findings.size(); ++i)
        if (finding_passes_filter(findings[i], minimum, query)) out.push_back(i);
    return out;
}

}  // namespace kelmo::kube
