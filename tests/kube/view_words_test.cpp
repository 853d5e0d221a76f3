/*
 * Checks the words a user can type for a view, from a single table entry up to a whole hotkey
 * line. The first tests fix the table and the normalising step. Later ones use them through
 * view_kind_for_word and parse_hotkey_command, where a word becomes a kind and what follows it a
 * namespace choice or a context. A separate table covers the file name test for YAML. The cases
 * share no state and can run in any order.
 */
#include "kube/view_words.h"

#include <gtest/gtest.h>

#include <set>

namespace kelmo::kube {
namespace {

using Mode = HotkeyNamespace::Mode;

HotkeyCommand view(ResourceKind k, Mode m = Mode::Keep, std::string name = {}) {
    return HotkeyCommand::view(k, {m, std::move(name)});
}

// Each word must come through normalize_view_word unchanged, since a typed word is folded before
// it is compared, and no word may belong to two kinds, or its view would be ambiguous.
TEST(ViewWords, TableIsLowerCaseAndUnique) {
    std::set<std::string_view> seen;
    std::size_t total = 0;
    for (int b = 0; b <= kLastViewKind; ++b) {
        for (std::string_view w : view_kind_words(static_cast<ResourceKind>(b))) {
            EXPECT_EQ(normalize_view_word(w), w);
            EXPECT_TRUE(seen.insert(w).second) << w;
            ++total;
        }
    }
    // The fixed total makes a word added or lost by accident fail here; change it together with
    // the table.
    EXPECT_EQ(total, 107u);
    EXPECT_TRUE(view_kind_words(ResourceKind::Dynamic).empty());
    EXPECT_TRUE(view_kind_words(ResourceKind::KelmoForwards).empty());
    EXPECT_TRUE(view_kind_words(ResourceKind::Other).empty());
    EXPECT_FALSE(view_kind_has_word(ResourceKind::Other, "pods"));
}

TEST(ViewWords, Normalising) {
    const std::pair<const char*, const char*> cases[] = {
        {"  Pods\t", "pods"}, {"::DP", "dp"}, {"apps/v1/Deployments", "deployments"}, {"apps/v1/", ""},
        {"\u00a0svc\u2003", "svc"}, {"POD\u00c4", "pod\u00c4"}, {": pods", " pods"}, {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(normalize_view_word(in), out) << in;
}

// Some words sit in the table yet give no kind here: "pf", "xray" and "rbac" return nullopt
// although view_kind_has_word knows them.
TEST(ViewWords, KindsForWords) {
    const std::pair<const char*, std::optional<ResourceKind>> cases[] = {
        {"pods", ResourceKind::Pods},          {"PODS", ResourceKind::Pods},
        {"Pods", ResourceKind::Pods},          {"dp", ResourceKind::Deployments},
        {"netpol", ResourceKind::NetworkPolicies}, {"hr", ResourceKind::HelmReleases},
        {"crds", ResourceKind::Crds},          {"pulse", ResourceKind::Overview},
        {"argo", ResourceKind::ArgoApps},      {"apps", ResourceKind::ArgoApps},
        {"batch/v1/CronJobs", ResourceKind::CronJobs},
        {"pf", std::nullopt},                  {"xray", std::nullopt},
        {"rbac", std::nullopt},                {"aliases", std::nullopt},
        {"pod\u00c4", std::nullopt},           {"deployments/", std::nullopt},
    };
    for (const auto& [word, kind] : cases) EXPECT_EQ(view_kind_for_word(word), kind) << word;
    // The plugin scope test knows the special views' words.
    EXPECT_TRUE(view_kind_has_word(ResourceKind::Xray, "xray"));
    EXPECT_TRUE(view_kind_has_word(ResourceKind::PortForwards, "pf"));
    EXPECT_TRUE(view_kind_has_word(ResourceKind::Permissions, "rbac"));
    // This lookup compares exactly, so callers must normalise first.
    EXPECT_FALSE(view_kind_has_word(ResourceKind::Pods, "Pods"));
}

// Only "all", "-A" and "0" mean all namespaces, case included: "ALL" and "-a" are taken as
// namespace names. Words after the second are ignored. An unresolved command keeps the text as
// typed, blanks and colons too.
TEST(ViewWords, HotkeyCommands) {
    const std::pair<const char*, HotkeyCommand> cases[] = {
        {"pods", view(ResourceKind::Pods)},
        {"  :DP   kube-system ", view(ResourceKind::Deployments, Mode::Named, "kube-system")},
        {"svc all", view(ResourceKind::Services, Mode::All)},
        {"svc -A", view(ResourceKind::Services, Mode::All)},
        {"svc 0", view(ResourceKind::Services, Mode::All)},
        {"svc ALL", view(ResourceKind::Services, Mode::Named, "ALL")},
        {"svc -a extra words", view(ResourceKind::Services, Mode::Named, "-a")},
        {"apps/v1/deployments", view(ResourceKind::Deployments)},
        {"deployments/", HotkeyCommand::unresolved("deployments/")},
        {"ctx prod-eu ignored", HotkeyCommand::context("prod-eu")},
        {":CONTEXTS Staging", HotkeyCommand::context("Staging")},
        {"Context", HotkeyCommand::unresolved("Context")},
        {" ctx ", HotkeyCommand::unresolved(" ctx ")},
        {"xray", HotkeyCommand::unresolved("xray")},
        {"pf", HotkeyCommand::unresolved("pf")},
        {"rbac default", HotkeyCommand::unresolved("rbac default")},
        {"", HotkeyCommand::unresolved("")},
        {" \t ", HotkeyCommand::unresolved(" \t ")},
        {":: pods", HotkeyCommand::unresolved(":: pods")},
        {"pods\u2003prod", view(ResourceKind::Pods, Mode::Named, "prod")},
    };
    for (const auto& [text, command] : cases) EXPECT_EQ(parse_hotkey_command(text), command) << text;
}

// The extension is case-sensitive and needs a name before it, so ".yaml" fails. A trailing slash
// is dropped first: "dir/x.yaml/" is judged as "x.yaml".
TEST(ViewWords, YamlFileNames) {
    const std::pair<const char*, bool> cases[] = {
        {"plugins/logs.yaml", true}, {"/home/u/.config/k9s/plugins/a.yml", true}, {"a.b.yaml", true},
        {"dir/x.yaml/", true},       {"x.YAML", false},                           {".yaml", false},
        {"dir/.yml", false},         {"x.yaml.bak", false},                       {"x.", false},
        {"yaml", false},             {"", false},                                 {"dir/..", false},
        {"/", false},                {"x.ya\xffml", false},
    };
    for (const auto& [path, yes] : cases) EXPECT_EQ(is_yaml_file_name(path), yes) << path;
}

}  // namespace
}  // namespace kelmo::kube
