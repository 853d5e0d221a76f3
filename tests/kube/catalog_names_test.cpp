/*
 * These tests pin how typed text becomes a resource and how the user's alias file is read. The
 * fixture resolves text against the built-in catalogue from depth 0, and the results are either a
 * built-in view, a catalogue entry without a view, or nothing. The alias map is first written by
 * hand to test chains, then parsed from YAML text, and last loaded from a file in a temporary home
 * folder. A file that can't be read or parsed gives an empty map, not an error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdlib.h>

#include "kube/catalog/resource_names.h"

namespace kelmo::kube {
namespace {

// Gives the expected value for names with a view of their own, so whole results can be compared.
ResolvedResource view(ResourceKind k) { return ResolvedResource::builtin(k); }

class ResourceNames : public ::testing::Test {
protected:
    // Each test gets a new fixture object and with it its own copy of the list.
    std::vector<ApiResourceEntry> catalogue = builtin_api_resources();

    ResolvedResource resolve(std::string_view text, const ResourceAliases& aliases = {}) {
        return resolve_resource_alias(text, catalogue, aliases, 0);
    }
};

TEST_F(ResourceNames, BuiltinNamesAndTheResourceList) {
    struct Case {
        std::string_view text;
        std::optional<ResourceKind> want;
    };
    // Text is trimmed and compared without regard to case. A group suffix must be the right one:
    // "deployments.apps" resolves, "deployments.batch" doesn't.
    const Case cases[] = {
        {" Deploy ", ResourceKind::Deployments},
        {"PODS", ResourceKind::Pods},
        {"apps", ResourceKind::ArgoApps},
        {"deployments.apps", ResourceKind::Deployments},
        {"Deployment.APPS", ResourceKind::Deployments},
        {"events.events.k8s.io", ResourceKind::Events},
        {"can-i", ResourceKind::Permissions},
        {"crds", ResourceKind::Crds},
        {"endpoint", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"deployments.batch", std::nullopt},
        {"portforwards", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = resolve(c.text);
        if (c.want) EXPECT_EQ(r, view(*c.want)) << c.text;
        else EXPECT_FALSE(r.found()) << c.text;
    }

    auto pdb = resolve("pdb");
    // The assertion ends the test on an empty optional, which the next line would otherwise read.
    ASSERT_TRUE(pdb.resource.has_value());
    EXPECT_EQ(pdb.resource->plural, "poddisruptionbudgets");
    // This type has no view and is known only through the catalogue, so an empty catalogue finds
    // nothing.
    EXPECT_FALSE(resolve_resource_alias("pdb", {}, {}, 0).found());
    for (std::string_view t : {"Certificate", "cert", "CERTS", "certificates.cert-manager.io"}) {
        auto r = resolve(t);
        ASSERT_TRUE(r.resource.has_value()) << t;
        EXPECT_EQ(r.resource->kind, "Certificate") << t;
        EXPECT_FALSE(r.view.has_value());
    }
    // A plural or singular is compared exactly after lowering the typed text;
    // metrics types share plurals with built-in views but have none of their own.
    auto metrics = resolve("pods.metrics.k8s.io");
    ASSERT_TRUE(metrics.resource.has_value());
    // The group suffix picks the metrics entry, though the plural "pods" also names a view.
    EXPECT_EQ(metrics.resource->kind, "PodMetrics");
}

TEST_F(ResourceNames, AliasTargetsChainsAndLoops) {
    // Targets may be written as group/version/plural or version/plural, and words after the first
    // are ignored; four parts, as in "deep", name nothing.
    const ResourceAliases aliases = {
        {"dep", "apps/v1/deployments"}, {"pp", "v1/pods  trailing words"}, {"k1", "k2"}, {"k2", "k3"}, {"k3", "pods"},
        {"l1", "l2"}, {"l2", "l3"}, {"l3", "l4"}, {"l4", "pods"}, {"m1", "m2"}, {"m2", "m1"}, {"a", "b"}, {"b", "a"},
        {"pods", "nothing-here"}, {"blank", "   "}, {"deep", "a/b/c/d"}, {"crt", "cert-manager.io/v1/certificates"},
    };
    struct Case {
        std::string_view text;
        std::optional<ResourceKind> want;
    };
    // From k1 the names run k2, k3, pods, so "pods" is read at depth 3 and still resolves as a
    // built-in name. The loop between m1 and m2 ends at that same limit. For "pods" the built-in
    // view wins over the file's alias.
    const Case cases[] = {
        {"dep", ResourceKind::Deployments}, {"PP", ResourceKind::Pods}, {"k1", ResourceKind::Pods},
        {"l1", std::nullopt},  // "l4" is reached at depth 3, where aliases are no longer read
        {"l2", ResourceKind::Pods}, {"m1", std::nullopt}, {"a", ResourceKind::ApiResources},
        {"pods", ResourceKind::Pods}, {"blank", std::nullopt}, {"deep", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = resolve(c.text, aliases);
        if (c.want) EXPECT_EQ(r, view(*c.want)) << c.text;
        else EXPECT_FALSE(r.found()) << c.text;
    }
    auto crt = resolve("crt", aliases);
    ASSERT_TRUE(crt.resource.has_value());
    EXPECT_EQ(crt.resource->plural, "certificates");
}

TEST(ResourceAliasFile, ParsingRules) {
    // Only the "aliases" map is read. Keys are lowered, so "Dep" and "dep" are one name and the
    // later line wins. Values count only as strings: the number, list, map, null and boolean are
    // dropped, while the tag makes 12 a string.
    auto a = parse_resource_aliases(R"(
other: {x: pods}
aliases:
  Dep: apps/v1/deployments
  dep: v1/pods
  num: 3
  "quoted": "v1/pods"
  tagged: !!str 12
  list: [a, b]
  nested: {a: b}
  nothing: null
  yes: true
  3: pods
  ~: pods
  !!str 4: v1/pods
)");
    // Keys count only as strings: "3" and null name nothing, the tagged 4 does.
    EXPECT_EQ(a, (ResourceAliases{{"4", "v1/pods"}, {"dep", "v1/pods"}, {"quoted", "v1/pods"}, {"tagged", "12"}}));
    // Neither a wrong shape, broken YAML, empty text nor a missing "aliases" key throws; each
    // gives an empty map.
    for (std::string_view bad : {"aliases: [a, b]\n", "aliases: pods\n", "[1, 2]\n", "aliases: {a: [\n", "", "other: {a: b}\n"})
        EXPECT_TRUE(parse_resource_aliases(bad).empty()) << bad;
}

// Alias files that once crashed or hung: no aliases, at once.
TEST(ResourceAliasFile, HostileFilesGiveNoAliases) {
    // Each level names the one before it ten times, so l9 written out would hold ten to the ninth
    // strings. The valid alias on the first line shows that the whole file is refused.
    std::string laughs = "aliases: {a: b}\nl0: &l0 [lol]\n";
    for (int i = 1; i <= 9; ++i) {
        laughs += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [*l" + std::to_string(i - 1);
        for (int j = 1; j < 10; ++j) laughs += ", *l" + std::to_string(i - 1);
        laughs += "]\n";
    }
    // The other texts are a lone comma, a map that contains itself, and 100000 open brackets,
    // which would nest a recursive parser as deep. The failure message is cut to 40 characters to
    // stay readable.
    for (const std::string& text : {std::string(","), std::string("aliases: &x {a: *x}\n"), laughs,
                                    "aliases: {a: b}\nx: " + std::string(100000, '[')})
        EXPECT_TRUE(parse_resource_aliases(text).empty()) << text.substr(0, 40);
}

TEST(ResourceAliasFile, LoadingFromTheHomeFolder) {
    char tmpl[] = "/tmp/kelmo-alias-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::filesystem::path home = tmpl;
    const auto file = resource_alias_path(home.string());
    EXPECT_EQ(file, home / ".config" / "kelmo" / "aliases.yaml");
    EXPECT_TRUE(load_resource_aliases_from(file).empty());  // missing
    std::filesystem::create_directories(file.parent_path());
    {
        // The inner block and the temporary stream make sure the text is written out before
        // loading.
        std::ofstream(file) << "aliases:\n  dp2: deployments\n";
    }
    EXPECT_EQ(load_resource_aliases_from(file), (ResourceAliases{{"dp2", "deployments"}}));
    {
        // The bytes ff and fe occur in no valid UTF-8 text, and the rest of the file is well
        // formed, so the encoding alone decides.
        std::ofstream(file, std::ios::binary) << "aliases:\n  bad: \"\xff\xfe\"\n";
    }
    EXPECT_TRUE(load_resource_aliases_from(file).empty());  // not UTF-8
    std::filesystem::remove_all(home);
}

}  // namespace
}  // namespace kelmo::kube
