#pragma once
// Made-up names of the demo cluster's world: registries, hosts and groups that
// are no real endpoints, used alike by every demo row and object.
#include <string>
#include <string_view>

namespace kelmo::kube::demo {

inline constexpr std::string_view kNodeDomain = "us-west-1.compute.internal";
inline constexpr std::string_view kProductRegistry = "registry.kelmo-demo.example";
inline constexpr std::string_view kKubeRegistry = "registry.k8s.io";
inline constexpr std::string_view kQuayRegistry = "quay.io";
// The image host in the demo Helm releases' values and manifests: a public registry,
// where a real chart's images come from, not the product's own.
inline constexpr std::string_view kChartRegistry = "docker.io";
inline constexpr std::string_view kGpuResource = "nvidia.com/gpu";
inline constexpr std::string_view kScrapeAnnotation = "prometheus.io/scrape";
inline constexpr std::string_view kCertManagerGroup = "cert-manager.io";
inline constexpr std::string_view kCnpgGroup = "postgresql.cnpg.io";
inline constexpr std::string_view kMonitoringGroup = "monitoring.coreos.com";
inline constexpr std::string_view kApiHost = "api.kelmo-demo.example";
inline constexpr std::string_view kConsoleHost = "console.kelmo-demo.example";
inline constexpr std::string_view kIngressLbHost = "k8s-ingress-nginx-7f3a9c2d1e.elb.us-west-1.kelmo-demo.example";
inline constexpr std::string_view kApiGatewayLbHost = "a4c1e9f2b7d-1820374651.elb.example";  // the api-gateway Service's external address
inline constexpr std::string_view kVersion = "v1.32.4-eks-a737599";
// The cluster's age in days: kube-system dates from it, and no namespace is older.
inline constexpr double kClusterAgeDays = 240;
inline constexpr std::string_view kGitHost = "https://git.kelmo-demo.example/kelmo-labs/";

// "P: path" images live in the product's registry, "K:" in the Kubernetes
// project's, "Q:" in the cert-manager publisher's.
inline std::string product_image(std::string_view path) { return std::string(kProductRegistry) + "/" + std::string(path); }
inline std::string kube_image(std::string_view path) { return std::string(kKubeRegistry) + "/" + std::string(path); }
inline std::string quay_image(std::string_view path) { return std::string(kQuayRegistry) + "/" + std::string(path); }
// The cloud provider's regional registry of its cluster components.
inline constexpr std::string_view kAddonRegistry = "addons.ecr.us-west-1.kelmo-demo.example";
inline std::string addon_image(std::string_view path) { return std::string(kAddonRegistry) + "/" + std::string(path); }
inline std::string node_name(std::string_view short_name) {
    return std::string(short_name) + "." + std::string(kNodeDomain);
}

}  // namespace kelmo::kube::demo
