/*
 * Turns a fixed table of Argo CD applications into Application objects and those into resource
 * rows. demo_argo_applications reads the clock once and walks the table by index;
 * demo_argo_application_object assembles metadata, source, status and child references for a row,
 * and argo_app_row reduces the object to a ResourceRow. Parents and children are tied together by
 * matching text alone, so a name among the child applications must equal the name of another row.
 * A row's position matters too, because it feeds the uid and the creation date.
 */
#include "kube/demo/demo_argo.h"

#include <array>
#include <optional>

#include "kube/argo_app.h"
#include "kube/demo/demo_constants.h"
#include "kube/utc_time.h"

namespace kelmo::kube::demo {
namespace {

using Json = nlohmann::ordered_json;

// The chart field decides the kind of source: when it is set, path is ignored and revision holds
// the chart version; when it is null, path is used and revision holds the synced commit.
struct DemoArgoApp {
    const char* name;
    const char* project;
    std::string repo;
    const char* path;  // empty for a chart source
    const char* revision;
    const char* dest_namespace;
    const char* health;
    const char* sync;
    std::vector<const char*> child_apps;
    std::vector<const char*> child_appsets;
    const char* chart;  // null for a Git source
    const char* phase;  // null when none
    // Length of the finished resource list, child references included: apps has 4, made of three
    // applications and one set.
    std::size_t resources;
    const char* owning_set;  // null when none
    // Minutes since the last operation finished; the reconcile time is derived from it as well.
    int minutes;
};

std::string git_repo(const char* name) { return std::string(kGitHost) + name + ".git"; }

// platform, external-dns and sealed-secrets show the same commit by sharing this constant; apps
// reads the same repository but carries its own.
constexpr const char* kGitopsRev = "9f2c1e4a77b0d3e5f6a1b2c3d4e5f6a7b8c9d0e1";
constexpr const char* kStorefrontRev = "a9b8c7d6e5f4a3b2c1d0e9f8a7b6c5d4e3f2a1b0";
constexpr const char* kDataRev = "0a1b2c3d4e5f60718293a4b5c6d7e8f9a0b1c2d3";
constexpr const char* kInCluster = "https://kubernetes.default.svc";

// Built on the first call and kept for the program's life, so references into it stay valid. A row
// inserted in the middle shifts the uid and creation date of the rows after it.
const std::vector<DemoArgoApp>& table() {
    static const std::vector<DemoArgoApp> apps = {
        {"platform", "platform", git_repo("gitops"), "clusters/prod/platform", kGitopsRev, "argocd", "Healthy", "Synced",
         {"cert-manager", "ingress-nginx", "external-dns", "monitoring", "sealed-secrets"}, {}, nullptr, nullptr, 5, nullptr, 4},
        {"cert-manager", "platform", "https://charts.jetstack.io", "", "v1.16.2", "cert-manager", "Healthy", "Synced", {}, {},
         "cert-manager", nullptr, 38, nullptr, 4},
        {"ingress-nginx", "platform", "https://kubernetes.github.io/ingress-nginx", "", "4.11.3", "ingress-nginx", "Healthy",
         "OutOfSync", {}, {}, "ingress-nginx", nullptr, 17, nullptr, 52},
        {"external-dns", "platform", git_repo("gitops"), "platform/external-dns", kGitopsRev, "external-dns", "Healthy",
         "Synced", {}, {}, nullptr, nullptr, 6, nullptr, 4},
        {"monitoring", "platform", "https://prometheus-community.github.io/helm-charts", "", "65.1.0", "monitoring",
         "Progressing", "Synced", {}, {}, "kube-prometheus-stack", "Running", 112, nullptr, 1},
        {"sealed-secrets", "platform", git_repo("gitops"), "platform/sealed-secrets", kGitopsRev, "kube-system", "Healthy",
         "Synced", {}, {}, nullptr, nullptr, 9, nullptr, 4},
        {"apps", "default", git_repo("gitops"), "clusters/prod/apps", "2b7d9c0e11f4a5b6c7d8e9f0a1b2c3d4e5f6a7b8", "argocd",
         "Healthy", "Synced", {"payments-api", "search", "docs"}, {"storefront"}, nullptr, nullptr, 4, nullptr, 9},
        {"payments-api", "default", git_repo("payments"), "deploy/overlays/prod", "c41a8e2f90b1d2e3f4a5b6c7d8e9f0a1b2c3d4e5",
         "payments", "Healthy", "Synced", {}, {}, nullptr, nullptr, 14, nullptr, 9},
        {"search", "default", git_repo("search"), "k8s", "77e0b5d3a1c2e4f6a8b0c1d2e3f4a5b6c7d8e9f0", "search", "Missing",
         "OutOfSync", {}, {}, nullptr, nullptr, 0, nullptr, 180},
        {"docs", "default", git_repo("docs"), "deploy", "e5d4c3b2a1f0e9d8c7b6a5f4e3d2c1b0a9f8e7d6", "docs", "Suspended",
         "Synced", {}, {}, nullptr, nullptr, 5, nullptr, 1440},
        {"storefront-dev", "default", git_repo("storefront"), "deploy/overlays/dev", kStorefrontRev, "storefront-dev",
         "Healthy", "Synced", {}, {}, nullptr, nullptr, 11, "storefront", 2},
        {"storefront-staging", "default", git_repo("storefront"), "deploy/overlays/staging", kStorefrontRev,
         "storefront-staging", "Degraded", "Synced", {}, {}, nullptr, "Failed", 11, "storefront", 6},
        {"storefront-prod", "default", git_repo("storefront"), "deploy/overlays/prod", "1f2e3d4c5b6a79880716a5b4c3d2e1f0a9b8c7d6",
         "storefront", "Healthy", "OutOfSync", {}, {}, nullptr, nullptr, 13, "storefront", 35},
        {"kafka", "data", git_repo("data-platform"), "kafka", kDataRev, "kafka", "Healthy", "Synced", {}, {}, nullptr, nullptr,
         24, nullptr, 18},
        {"clickhouse", "data", git_repo("data-platform"), "clickhouse", kDataRev, "analytics", "Progressing", "OutOfSync", {},
         {}, nullptr, nullptr, 19, nullptr, 3},
    };
    return apps;
}

std::string at(std::chrono::system_clock::time_point t) { return utc_offset_timestamp(t); }

Json child_ref(const char* kind, const std::string& name) {
    return {{"group", "argoproj.io"}, {"kind", kind}, {"namespace", "argocd"}, {"name", name}};
}

}  // namespace

// Appends without clearing, so a caller can gather both kinds of child in one list.
void argo_application_refs(const std::vector<std::string>& names, std::vector<Json>& out) {
    for (const auto& name : names) out.push_back(child_ref("Application", name));
}

void argo_application_set_refs(const std::vector<std::string>& names, std::vector<Json>& out) {
    for (const auto& name : names) out.push_back(child_ref("ApplicationSet", name));
}

// Times are counted back from the now passed in, so the same index and now give the same object.
// An index past the table makes at() throw std::out_of_range.
Json demo_argo_application_object(std::size_t i, std::chrono::system_clock::time_point now) {
    using namespace std::chrono;
    const DemoArgoApp& a = table().at(i);
    // The age falls by one day per row: index 0 was created 40 days ago, index 14 was created 26
    // days ago.
    Json metadata = {{"name", a.name},
                     {"namespace", "argocd"},
                     {"uid", "demo-argo-" + std::to_string(i)},
                     {"creationTimestamp", at(now - days(40 - std::int64_t(i)))},
                     {"labels", Json::object()}};
    if (a.owning_set) {
        metadata["ownerReferences"] = Json::array({{{"apiVersion", "argoproj.io/v1alpha1"},
                                                    {"kind", "ApplicationSet"},
                                                    {"name", a.owning_set},
                                                    {"uid", std::string("demo-appset-") + a.owning_set}}});
    }
    // A chart is pinned to its version, while a Git source follows the branch main and its commit
    // appears only as the synced revision in the status.
    Json source = {{"repoURL", a.repo}, {"targetRevision", a.chart ? a.revision : "main"}};
    if (a.chart) source["chart"] = a.chart;
    else source["path"] = a.path;
    // docs is the one application without automated sync. The string_view makes == compare the
    // text; two char pointers would compare addresses.
    Json sync_policy = std::string_view(a.name) == "docs"
                           ? Json(nullptr)
                           : Json{{"automated", {{"prune", true}, {"selfHeal", true}}}};
    std::vector<Json> refs;
    argo_application_refs({a.child_apps.begin(), a.child_apps.end()}, refs);
    argo_application_set_refs({a.child_appsets.begin(), a.child_appsets.end()}, refs);
    Json resources = Json::array();
    for (auto& r : refs) resources.push_back(std::move(r));
    // Fills the list with config maps up to the row's count. payments-api has no children and 14
    // resources, so it gets payments-api-0 to payments-api-13; platform has 5 children and 5
    // resources, so nothing is added. Children beyond the count would all stay.
    while (resources.size() < a.resources)
        resources.push_back({{"group", ""}, {"kind", "ConfigMap"}, {"name", std::string(a.name) + "-" + std::to_string(resources.size())}});
    // A null phase reads as Succeeded. The reconcile time lies at most three minutes back and
    // never before the finish: docs finished 1440 minutes ago and reconciled 3 minutes ago, while
    // storefront-dev has 2 for both.
    Json status = {{"health", {{"status", a.health}}},
                   {"sync", {{"status", a.sync}, {"revision", a.revision}}},
                   {"resources", resources},
                   {"operationState", {{"phase", a.phase ? a.phase : "Succeeded"}, {"finishedAt", at(now - minutes(a.minutes))}}},
                   {"reconciledAt", at(now - minutes(std::min(a.minutes, 3)))}};
    // The message below is fixed text for storefront-staging, the only row whose phase is Failed;
    // a second failed row would show the same words.
    const bool failed = a.phase && std::string_view(a.phase) == "Failed";
    if (failed)
        status["conditions"] = Json::array({{{"type", "SyncError"}, {"message", "Deployment storefront-web: readiness probe failed"}}});
    Json app = {{"apiVersion", "argoproj.io/v1alpha1"},
                {"kind", "Application"},
                {"metadata", metadata},
                {"spec",
                 {{"project", a.project},
                  {"source", source},
                  {"destination", {{"server", kInCluster}, {"namespace", a.dest_namespace}}},
                  {"syncPolicy", sync_policy}}},
                {"status", status}};
    // Only an application with a running operation has this member, which in the table is
    // monitoring alone.
    if (a.phase && std::string_view(a.phase) == "Running") app["operation"] = {{"sync", {{"revision", a.revision}}}};
    return app;
}

std::vector<ResourceRow> demo_argo_applications() {
    // One clock reading serves all rows, so their ages differ by exactly the table's offsets.
    const auto now = std::chrono::system_clock::now();
    std::vector<ResourceRow> rows;
    rows.reserve(table().size());
    for (std::size_t i = 0; i < table().size(); ++i) rows.push_back(argo_app_row(demo_argo_application_object(i, now)));
    return rows;
}

}  // namespace kelmo::kube::demo
