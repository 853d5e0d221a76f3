// k9s variables in plugin commands, the display line, scopes, and the
// kubeconfig file that selects a plugin's context.
#include "core/shell_word.h"
#include "app/plugins/plugin_scopes.h"
#include "app/plugins/plugin_vars.h"
#include "kube/kubeconfig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>

namespace kelmo::app {
namespace {

// A row whose column headings hold spaces and a slash. Groups and cluster are left unset on
// purpose of the cases below: a known variable without a value expands to nothing.
PluginContext service_row() {
    PluginContext c;
    c.namespace_ = "shop";
    c.name = "web-1";
    c.context = "prod";
    c.user = "admin";
    c.columns = {{"NAME", "web-1"}, {"NAMESPACE", "shop"}, {"Cluster IP", "10.0.0.7"}, {"Status", "Up"},
                 {"Min / Max", "1 / 5"}};
    return c;
}

TEST(PluginVars, ExpansionFollowsK9sRules) {
    const auto c = service_row();
    // A bare name ends at a character such as the slash, so $COL-MIN-/-MAX finds no column and
    // stays as written, while braces carry the whole name. Unknown or unclosed references also
    // stay, but $GROUPS is known and becomes empty. $$ gives one dollar sign and shields the name
    // after it. In ${$NAME} the outer braces are plain text and only the inner reference expands.
    const std::pair<const char*, const char*> cases[] = {
        {"$NAMESPACE/$NAME", "shop/web-1"},
        {"$name ${Name}", "web-1 web-1"},
        {"$$NAME", "$NAME"},
        {"cost $", "cost $"},
        {"$ x", "$ x"},
        {"$NAMESPACE-logs", "shop-logs"},
        {"$COL-CLUSTER-IP", "10.0.0.7"},
        {"$COL-STATUS-x", "Up-x"},
        {"$COL-MIN-/-MAX", "$COL-MIN-/-MAX"},
        {"${COL-MIN-/-MAX}", "1 / 5"},
        {"${ NAME }", "${ NAME }"},
        {"${FOO}", "${FOO}"},
        {"${NAME", "${NAME"},
        {"${$NAME}", "${web-1}"},
        {"$GROUPS|$USER", "|admin"},
        {"$FOO", "$FOO"},
        {"h\xC3\xA9$NAME", "h\xC3\xA9web-1"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(expand_plugin_vars(in, c), want) << in;
    // Values go in as they are: a name holding references or quotes is never expanded again.
    PluginContext hostile = c;
    // A second pass would turn the inner $NAMESPACE into shop, so unchanged text shows there is
    // only one.
    hostile.name = "$(rm -rf ~) '$NAMESPACE'";
    EXPECT_EQ(expand_plugin_vars("$NAME", hostile), "$(rm -rf ~) '$NAMESPACE'");
}

TEST(PluginVars, ColumnNamesVariablesAndIdentity) {
    EXPECT_EQ(plugin_column_name("Cluster IP"), "CLUSTER-IP");
    EXPECT_EQ(plugin_column_name("Up-to-date"), "UP-TO-DATE");
    // Each space becomes one hyphen and the slash stays, which is why this column needs the braced
    // form.
    EXPECT_EQ(plugin_column_name("Min / Max"), "MIN-/-MAX");
    // A no-break space counts as a space as well.
    EXPECT_EQ(plugin_column_name("a\u00a0b"), "A-B");
    std::vector<std::string> names;
    for (const auto& v : plugin_variables(service_row())) names.push_back(v.name);
    // The thirteen fixed names come first, listed even when they have no value, then one COL- name
    // per column in row order.
    EXPECT_EQ(names, (std::vector<std::string>{"NAMESPACE", "NAME", "CONTAINER", "POD", "CONTEXT", "CLUSTER", "USER",
                                               "GROUPS", "KUBECONFIG", "FILTER", "RESOURCE_GROUP", "RESOURCE_VERSION",
                                               "RESOURCE_NAME", "COL-NAME", "COL-NAMESPACE", "COL-CLUSTER-IP",
                                               "COL-STATUS", "COL-MIN-/-MAX"}));
    const auto helm = resource_identity(kube::ResourceKind::HelmReleases);
    EXPECT_EQ(helm.name, "helm");
    EXPECT_EQ(helm.group, "");
    EXPECT_EQ(helm.version, "v1");
    EXPECT_EQ(resource_identity(kube::ResourceKind::Hpas).version, "v2");
    // This view stands for no single resource, so its name is empty.
    EXPECT_EQ(resource_identity(kube::ResourceKind::Xray).name, "");
}

TEST(PluginVars, ShellQuoting) {
    // Without quotes an empty argument would disappear from the command line.
    EXPECT_EQ(core::shell_word(""), "''");
    EXPECT_EQ(core::shell_word("web-1"), "web-1");
    EXPECT_EQ(core::shell_word("ns/pod:8080"), "ns/pod:8080");
    EXPECT_EQ(core::shell_word("a b"), "'a b'");
    EXPECT_EQ(core::shell_word("h\xC3\xA9"), "'h\xC3\xA9'");
    // Nothing can be escaped inside single quotes, so the word is closed, an escaped quote added
    // and the quoting opened again.
    EXPECT_EQ(core::shell_word("it's"), "'it'\\''s'");
    EXPECT_EQ(shell_join_command("kubectl", {"logs", "-n", "kube system"}), "kubectl logs -n 'kube system'");
}

TEST(PluginVars, KubeconfigFileSelectsTheContextInAPrivateFolder) {
    char pattern[] = "/tmp/kelmo-kc-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    // This subfolder does not exist yet; the call has to create it, and its mode is checked below.
    const std::filesystem::path folder = std::filesystem::path(pattern) / "kelmo-plugins";
    auto list = plugin_kubeconfig("prod.eu/\"admin\"", folder);
    ASSERT_TRUE(list.ok()) << list.error().message();
    const auto file = folder / plugin_kubeconfig_name("prod.eu/\"admin\"");
    // Only the start is compared, because the rest of the list depends on the KUBECONFIG of
    // whoever runs the test.
    EXPECT_EQ(list->substr(0, file.string().size()), file.string());
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // The quotes in the context name must be escaped, or they would end the YAML string early.
    EXPECT_EQ(text.str(), "apiVersion: v1\nkind: Config\ncurrent-context: \"prod.eu/\\\"admin\\\"\"\n");
    struct stat st{};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask leaves just the permission bits: full access for the owner and none for others.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Names that sanitise alike get files of their own.
    const auto a = plugin_kubeconfig_name("prod.eu/admin"), b = plugin_kubeconfig_name("prod_eu_admin");
    // Dot and slash both turn into an underscore, so these two names share a stem and only the
    // suffix keeps them apart. Names that need no replacing, like the two below, get no suffix.
    EXPECT_EQ(a.rfind("context-prod_eu_admin-", 0), 0u);
    EXPECT_NE(a, b);
    EXPECT_EQ(plugin_kubeconfig_name("no-context"), "context-no-context.yaml");
    EXPECT_EQ(plugin_kubeconfig_name("Prod-2"), "context-Prod-2.yaml");
    // A link planted at the file's place is replaced, never followed.
    const auto victim = std::filesystem::path(pattern) / "victim";
    std::ofstream(victim) << "keep";
    // create_symlink fails if something already has that name.
    std::filesystem::remove(file);
    std::filesystem::create_symlink(victim, file);
    ASSERT_TRUE(plugin_kubeconfig("prod.eu/\"admin\"", folder).ok());
    std::ifstream v(victim);
    std::string kept;
    // The first word is enough: writing through the link would have put apiVersion: here.
    v >> kept;
    EXPECT_EQ(kept, "keep");
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    std::filesystem::remove_all(pattern);
}

// The plugin's file comes first, then the user's own kubeconfig list, empty entries dropped.
TEST(PluginVars, KubeconfigListCarriesTheUsersEntries) {
    char pattern[] = "/tmp/kelmo-kc-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path folder = std::filesystem::path(pattern) / "kelmo-plugins";
    const char* before = std::getenv("KUBECONFIG");
    // Copied into a string because the pointer from getenv may no longer be valid after setenv.
    const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
    ::setenv("KUBECONFIG", "/k/a.yaml::/k/b.yaml:", 1);
    kube::set_extra_kubeconfigs({});
    auto list = plugin_kubeconfig("prod", folder);
    // Restored before the first ASSERT, since a failing one leaves the test at once and later
    // tests would see the changed variable.
    if (saved) ::setenv("KUBECONFIG", saved->c_str(), 1);
    else ::unsetenv("KUBECONFIG");
    ASSERT_TRUE(list.ok()) << list.error().message();
    // The double colon and the closing colon each hold an empty entry, and neither reaches the
    // result.
    EXPECT_EQ(*list, (folder / plugin_kubeconfig_name("prod")).string() + ":/k/a.yaml:/k/b.yaml");
    std::filesystem::remove_all(pattern);
}

TEST(PluginScopes, ViewsAPluginBelongsTo) {
    auto scoped = [](std::vector<std::string> scopes, bool dangerous = false) {
        Plugin p;
        p.scopes = std::move(scopes);
        p.dangerous = dangerous;
        return p;
    };
    using K = kube::ResourceKind;
    // Case, a leading colon, outer spaces, the short name and a version prefix all lead to the
    // same view.
    for (const char* s : {"Pods", ":pods", "  po  ", "v1/pods"})
        EXPECT_TRUE(plugin_applies_to(scoped({s}), K::Pods)) << s;
    EXPECT_TRUE(plugin_applies_to(scoped({"apps/v1/deployments"}), K::Deployments));
    // Nothing follows the slash, so there is no resource name to match.
    EXPECT_FALSE(plugin_applies_to(scoped({"pods/"}), K::Pods));
    // Views a hotkey cannot open still take plugins by their words.
    EXPECT_TRUE(plugin_applies_to(scoped({"XRAY"}), K::Xray));
    EXPECT_TRUE(plugin_applies_to(scoped({"::pf"}), K::PortForwards));
    EXPECT_TRUE(plugin_applies_to(scoped({"rbac"}), K::Permissions));
    // The word rbac means the permissions view and does not spread to related resources.
    EXPECT_FALSE(plugin_applies_to(scoped({"rbac"}), K::Roles));
    for (K k : {K::Overview, K::Xray, K::Dynamic, K::KelmoForwards}) EXPECT_TRUE(plugin_applies_to(scoped({"all"}), k));
    for (K k : {K::Pods, K::Dynamic, K::KelmoForwards}) EXPECT_FALSE(plugin_applies_to(scoped({"containers"}), k));
    // No scopes means no view, not every view.
    EXPECT_FALSE(plugin_applies_to(scoped({}), K::Pods));
    const std::vector<Plugin> list{scoped({"po"}), scoped({"pods"}, true), scoped({"svc"})};
    EXPECT_EQ(plugins_for_view(list, K::Pods, false).size(), 2u);
    // Read-only mode drops the dangerous plugin, leaving one of the two that match pods.
    const auto ro = plugins_for_view(list, K::Pods, true);
    ASSERT_EQ(ro.size(), 1u);
    // The result holds pointers into the caller's list, so that list must outlive it and stay
    // unchanged.
    EXPECT_EQ(ro[0], &list[0]);
}

}  // namespace
}  // namespace kelmo::app
