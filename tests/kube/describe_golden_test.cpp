// Describe texts of a small cluster held against golden files
// (tests/kube/describe_golden). KELMO_UPDATE_GOLDEN=1 rewrites them; read the
// difference before committing one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "kube/describe/describe_object.h"
#include "describe_fixture.h"

namespace kelmo::kube {
namespace {

namespace fs = std::filesystem;
using namespace test_fixture;

// One row of the golden table: kind and name find the object in the fixture's snapshot, and file
// is the stem of its text, so "pod" is held against pod.txt.
struct GoldenCase {
    ResourceKind kind;
    const char* name;
    const char* file;
};

// Names may repeat because the lookup takes the kind too; "web" stands for several objects here.
// The stem need not follow the kind: the Dynamic object "blue" is kept in widget.txt.
constexpr GoldenCase kGolden[] = {
    {ResourceKind::Pods, "web-7d4f9-abcde", "pod"},
    {ResourceKind::Deployments, "web", "deployment"},
    {ResourceKind::ReplicaSets, "web-7d4f9", "replicaset"},
    {ResourceKind::DaemonSets, "agent", "daemonset"},
    {ResourceKind::StatefulSets, "db", "statefulset"},
    {ResourceKind::Jobs, "report-28500000", "job"},
    {ResourceKind::CronJobs, "report", "cronjob"},
    {ResourceKind::Hpas, "web", "hpa"},
    {ResourceKind::Nodes, "node-1.example", "node"},
    {ResourceKind::Namespaces, "shop", "namespace"},
    {ResourceKind::Services, "web", "service"},
    {ResourceKind::Ingresses, "web", "ingress"},
    {ResourceKind::Pvcs, "data", "pvc"},
    {ResourceKind::Pvs, "pv-data", "pv"},
    {ResourceKind::ConfigMaps, "web-config", "configmap"},
    {ResourceKind::Secrets, "web-secret", "secret"},
    {ResourceKind::ServiceAccounts, "web", "serviceaccount"},
    {ResourceKind::Roles, "reader", "role"},
    {ResourceKind::RoleBindings, "reader-binding", "rolebinding"},
    {ResourceKind::Events, "web-7d4f9-abcde.17c3b", "event"},
    {ResourceKind::Endpoints, "web", "endpoints"},
    {ResourceKind::Dynamic, "blue", "widget"},
};

// Binary mode keeps line ends as they are stored. A file that can't be opened reads as an empty
// string, so a missing golden file shows up as a text difference.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DescribeGolden, EveryKindOfTheFixture) {
    const char* src = std::getenv("KELMO_SOURCE_DIR");
    // Stops the test here, since a path can't be built from a null pointer.
    ASSERT_NE(src, nullptr);
    const fs::path dir = fs::path(src) / "tests/kube/describe_golden";
    // Presence alone counts, so KELMO_UPDATE_GOLDEN=0 rewrites the files as well.
    const bool update = std::getenv("KELMO_UPDATE_GOLDEN") != nullptr;
    const auto snapshot = fixture_snapshot();
    for (const auto& c : kGolden) {
        const auto text = describe_object(fixture_find(snapshot, c.kind, c.name), snapshot);
        const auto path = dir / (std::string(c.file) + ".txt");
        // A rewriting run goes on to the next kind without comparing.
        if (update) {
            fs::create_directories(dir);
            std::ofstream(path, std::ios::binary) << text;
            continue;
        }
        // EXPECT lets the loop go on, so one run reports the differences of several kinds.
        EXPECT_EQ(text, read_file(path)) << c.file;
    }
}

}  // namespace
}  // namespace kelmo::kube
