#include "kube/checks/cluster_checks.h"
#include "kube/checks/snapshot_index.h"

#include <algorithm>
#include <array>
#include <future>
#include <iterator>
#include <system_error>
#include <thread>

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

// Stable by severity (worst first), namespace, name, over the parts one
// after another, moved into one list. A row's findings come together, so
// the runs of one (namespace, name) are ranked first, on the namespace's
// place among the few namespaces and the name (rows mostly come in that
// order already), and each finding then placed by its severity and its
// run's rank; ties keep their order as before.
std::vector<Finding> sort_findings(std::span<std::vector<Finding>> parts) {
    std::vector<Finding*> all;
    for (auto& part : parts) all.reserve(all.size() + part.size());
    for (auto& part : parts)
        for (auto& f : part) all.push_back(&f);
    const std::size_t n = all.size();
    std::vector<std::uint32_t> run_start;
    std::vector<std::uint8_t> bucket(n);  // 0 errors, 1 warnings, 2 infos
    for (std::size_t i = 0; i < n; ++i) {
        if (i == 0 || !same_object(*all[i], *all[i - 1])) run_start.push_back(static_cast<std::uint32_t>(i));
        bucket[i] = static_cast<std::uint8_t>(2u - static_cast<std::uint8_t>(all[i]->severity));
    }
    const std::size_t runs = run_start.size();
    run_start.push_back(static_cast<std::uint32_t>(n));
    const auto ns_of_run = [&](std::size_t r) -> std::optional<std::string_view> {
        const auto& ns = all[run_start[r]]->ns;
        return ns ? std::optional<std::string_view>(*ns) : std::nullopt;
    };
    std::vector<std::optional<std::string_view>> namespaces;
    for (std::size_t r = 0; r < runs; ++r)
        if (namespaces.empty() || namespaces.back() != ns_of_run(r)) namespaces.push_back(ns_of_run(r));
    std::sort(namespaces.begin(), namespaces.end(), ns_before);
    namespaces.erase(std::unique(namespaces.begin(), namespaces.end()), namespaces.end());
    struct RunKey {
        std::uint32_t ns;
        std::string_view name;
    };
    std::vector<RunKey> keys_of_runs(runs);
    for (std::size_t r = 0; r < runs; ++r) {
        const auto at = std::lower_bound(namespaces.begin(), namespaces.end(), ns_of_run(r), ns_before);
        keys_of_runs[r] = {static_cast<std::uint32_t>(at - namespaces.begin()), all[run_start[r]]->name};
    }
    const auto run_before = [&](std::uint32_t a, std::uint32_t b) {
        const RunKey& x = keys_of_runs[a];
        const RunKey& y = keys_of_runs[b];
        return x.ns != y.ns ? x.ns < y.ns : x.name < y.name;
    };
    std::vector<std::uint32_t> ranked(runs);
    for (std::size_t r = 0; r < runs; ++r) ranked[r] = static_cast<std::uint32_t>(r);
    if (!std::is_sorted(ranked.begin(), ranked.end(), run_before))
        std::stable_sort(ranked.begin(), ranked.end(), run_before);
    // Each bucket's findings by their run's rank and their place: a counting
    // sort on the bucket over the findings in rank order.
    std::array<std::size_t, 4> next{};
    for (std::size_t i = 0; i < n; ++i) ++next[bucket[i] + 1];
    for (std::size_t b = 1; b < next.size(); ++b) next[b] += next[b - 1];
    std::vector<std::uint32_t> order(n);
    for (const std::uint32_t r : ranked)
        for (std::uint32_t i = run_start[r]; i < run_start[r + 1]; ++i) order[next[bucket[i]]++] = i;
    std::vector<Finding> sorted;
    sorted.reserve(n);
    for (const std::uint32_t i : order) sorted.push_back(std::move(*all[i]));
    return sorted;
}

// What a row's findings (from `first` on) add to its section's score: the
// worst of them decides.
std::uint64_t half_points_of(const std::vector<Finding>& findings, std::size_t first) {
    Severity worst = Severity::Info;
    for (std::size_t i = first; i < findings.size(); ++i) worst = std::max(worst, findings[i].severity);
    return worst == Severity::Info ? 2 : worst == Severity::Warning ? 1 : 0;
}

// A section before its score and order: its findings in parts (each in row
// order, the parts in order), its objects and their half points. The tallies
// of the clusters of a joined snapshot add up to the section of all of them.
struct SectionTally {
    ResourceKind kind = ResourceKind::Other;
    std::vector<std::vector<Finding>> parts;
    std::uint64_t objects = 0, half_points = 0;

    void add(SectionTally&& other) {
        for (auto& part : other.parts) parts.push_back(std::move(part));
        objects += other.objects;
        half_points += other.half_points;
    }
    CheckSection finish() {
        CheckSection section;
        section.kind = kind;
        section.objects = objects;
        section.score = section_score(half_points, objects);
        section.findings = sort_findings(parts);
        return section;
    }
};

template <class Check>
SectionTally run_section(const ClusterSnapshot& s, ResourceKind kind, const std::optional<std::string>& scope,
                         Check check) {
    SectionTally tally;
    tally.kind = kind;
    auto& findings = tally.parts.emplace_back();
    for (const auto& row : s.rows(kind)) {
        if (scope && row.ns != scope) continue;
        const std::size_t before = findings.size();
        check(row, findings);
        ++tally.objects;
        tally.half_points += half_points_of(findings, before);
    }
    return tally;
}

// One strand's share of the pods, read once: their findings in row order,
// their tally, and what they refer to (every pod, whatever the scope).
struct PodStrand {
    std::vector<Finding> findings;
    std::uint64_t objects = 0, half_points = 0;
    ReferenceIndex index;
};

PodStrand check_pods(std::span<const ResourceRow> pods, const std::optional<std::string>& scope) {
    PodStrand out;
    for (const auto& pod : pods) {
        const PodFields fields = read_pod_fields(pod.object);
        add_references(out.index, ns_of(pod), fields);
        if (scope && pod.ns != scope) continue;
        const std::size_t before = out.findings.size();
        check_pod(pod, fields, out.findings);
        ++out.objects;
        out.half_points += half_points_of(out.findings, before);
    }
    return out;
}

void merge_index(ReferenceIndex& into, ReferenceIndex& from) {
    into.config_maps.merge(from.config_maps);
    into.secrets.merge(from.secrets);
    into.claims.merge(from.claims);
    into.service_accounts.merge(from.service_accounts);
}

// `work(i)` for i in [0, n): the first on this thread, the others on helper
// threads while it runs (inline when no thread is to be had); results in order.
template <class Work>
auto run_strands(std::size_t n, const Work& work) {
    using Result = decltype(work(std::size_t{0}));
    std::vector<std::future<Result>> helpers;
    for (std::size_t i = 1; i < n; ++i) {
        try {
            helpers.push_back(std::async(std::launch::async, [&work, i] { return work(i); }));
        } catch (const std::system_error&) {
            break;
        }
    }
    std::vector<Result> out;
    out.reserve(n);
    out.push_back(work(0));
    for (auto& h : helpers) out.push_back(h.get());
    for (std::size_t i = out.size(); i < n; ++i) out.push_back(work(i));
    return out;
}

// Big clusters split their pods over a few strands; a strand below this
// size costs more in its thread than it saves.
constexpr std::size_t kPodsPerStrand = 512;
constexpr std::size_t kMostPodStrands = 4;

std::size_t pod_strand_count(std::size_t pods) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(pods / kPodsPerStrand, 1, std::min(kMostPodStrands, cores));
}

// The pods section, and what every pod refers to added to `index`.
SectionTally pod_section(const ClusterSnapshot& s, const std::optional<std::string>& scope, ReferenceIndex& index) {
    const auto pods = std::span<const ResourceRow>(s.rows(ResourceKind::Pods));
    const std::size_t n = pod_strand_count(pods.size());
    auto strands = run_strands(n, [&](std::size_t i) {
        const std::size_t begin = pods.size() * i / n, end = pods.size() * (i + 1) / n;
        return check_pods(pods.subspan(begin, end - begin), scope);
    });
    SectionTally tally;
    tally.kind = ResourceKind::Pods;
    for (auto& st : strands) {
        tally.parts.push_back(std::move(st.findings));
        tally.objects += st.objects;
        tally.half_points += st.half_points;
        merge_index(index, st.index);
    }
    return tally;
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

namespace {

// The sections that need neither the pods nor what refers to what, and what
// the objects other than pods refer to; run beside the pods.
struct OtherStrand {
    std::optional<SectionTally> nodes;  // none in one namespace
    std::vector<SectionTally> workloads_and_routes;
    SectionTally autoscalers;
    ReferenceIndex index;
};

OtherStrand check_others(const ClusterSnapshot& s, const PdbList* pdbs, const std::optional<std::string>& scope) {
    using K = ResourceKind;
    using Out = std::vector<Finding>;
    const SnapshotIndex lookup(s);
    OtherStrand out;
    if (!scope) out.nodes = run_section(s, K::Nodes, scope, [](const ResourceRow& r, Out& o) { check_node(r, o); });
    auto& sections = out.workloads_and_routes;
    auto workload = [pdbs](const ResourceRow& r, Out& o) { check_replicated_workload(r, pdbs, o); };
    sections.push_back(run_section(s, K::Deployments, scope, workload));
    sections.push_back(run_section(s, K::StatefulSets, scope, workload));
    sections.push_back(run_section(s, K::DaemonSets, scope, [](const ResourceRow& r, Out& o) { check_daemon_set(r, o); }));
    sections.push_back(run_section(s, K::Services, scope, [&lookup](const ResourceRow& r, Out& o) { check_service(lookup, r, o); }));
    sections.push_back(run_section(s, K::Ingresses, scope, [&lookup](const ResourceRow& r, Out& o) { check_ingress(lookup, r, o); }));
    out.autoscalers =
        run_section(s, K::Hpas, scope, [&lookup](const ResourceRow& r, Out& o) { check_autoscaler(lookup, r, o); });
    add_other_references(s, out.index);
    return out;
}

// One snapshot's sections in report order, before their scores; an empty
// section stays in its place.
std::vector<SectionTally> check_snapshot(const ClusterSnapshot& s, const PdbList* pdbs,
                                         const std::optional<std::string>& scope) {
    using K = ResourceKind;
    using Out = std::vector<Finding>;
    ReferenceIndex index;
    std::optional<std::future<OtherStrand>> helper;
    if (pod_strand_count(s.rows(K::Pods).size()) > 1) {
        try {
            helper = std::async(std::launch::async, check_others, std::cref(s), pdbs, std::cref(scope));
        } catch (const std::system_error&) {
            // no thread to be had: they run here after the pods
        }
    }
    SectionTally pods = pod_section(s, scope, index);
    OtherStrand others = helper ? helper->get() : check_others(s, pdbs, scope);
    merge_index(index, others.index);

    std::vector<SectionTally> sections;
    if (others.nodes) sections.push_back(std::move(*others.nodes));
    sections.push_back(std::move(pods));
    for (auto& section : others.workloads_and_routes) sections.push_back(std::move(section));
    sections.push_back(
        run_section(s, K::ConfigMaps, scope, [&index](const ResourceRow& r, Out& o) { check_config_map(index, r, o); }));
    sections.push_back(
        run_section(s, K::Secrets, scope, [&index](const ResourceRow& r, Out& o) { check_secret(index, r, o); }));
    sections.push_back(run_section(s, K::Pvcs, scope, [&index](const ResourceRow& r, Out& o) { check_claim(index, r, o); }));
    sections.push_back(run_section(s, K::ServiceAccounts, scope,
                                   [&index](const ResourceRow& r, Out& o) { check_service_account(index, r, o); }));
    sections.push_back(std::move(others.autoscalers));
    return sections;
}

ChecksReport finish_report(std::vector<SectionTally> tallies) {
    ChecksReport report;
    for (auto& tally : tallies)
        if (tally.objects > 0) report.sections.push_back(tally.finish());
    std::uint64_t weighted = 0, objects = 0;
    for (const auto& c : report.sections) {
        weighted += std::uint64_t{c.score} * c.objects;
        objects += c.objects;
    }
    report.score = objects == 0 ? 100 : static_cast<std::uint8_t>(weighted / objects);
    return report;
}

}  // namespace

ChecksReport run_cluster_checks(const ClusterSnapshot& s, const PdbList* pdbs, const std::optional<std::string>& scope) {
    return finish_report(check_snapshot(s, pdbs, scope));
}

ChecksReport run_joined_cluster_checks(std::span<const ChecksCluster> clusters, const std::optional<std::string>& scope) {
    std::vector<SectionTally> all;
    for (const auto& cluster : clusters) {
        if (!cluster.snapshot) continue;
        auto own = check_snapshot(*cluster.snapshot, cluster.pdbs, scope);
        if (cluster.joined_key)
            for (auto& tally : own)
                for (auto& part : tally.parts)
                    for (auto& f : part) f.key = cluster.joined_key(f.key);
        // Every snapshot gives the same sections in the same order.
        if (all.empty()) all = std::move(own);
        else
            for (std::size_t i = 0; i < all.size() && i < own.size(); ++i) all[i].add(std::move(own[i]));
    }
    return finish_report(std::move(all));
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
