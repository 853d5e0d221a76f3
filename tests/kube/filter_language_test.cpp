/*
 * Checks the filter text a user types from parsing through to the decision to show a row.
 * ResourceFilter::parse picks a mode and stores either a lowered needle or a list of label
 * requirements, and matches then tests the namespace scope before the mode's own rule. Most checks
 * go through that whole path by way of shows, while parse_label_selector, fuzzy_name_match and
 * plain_row_match are also called directly for edge cases. A selector that fails to parse hides
 * rows instead of falling back to plain search.
 */
#include <gtest/gtest.h>

#include "kube/filter/resource_filter.h"

namespace kelmo::kube {
namespace {

using Op = LabelRequirement::Op;

// The default namespace is itself searchable text, so a needle such as "default" hits a row built
// without further arguments.
ResourceRow row(std::string name, TextPairs labels = {}, ResourceKind kind = ResourceKind::Pods,
                std::optional<std::string> ns = "default") {
    ResourceRow r;
    r.name = std::move(name);
    r.labels = std::move(labels);
    r.kind = kind;
    r.ns = std::move(ns);
    return r;
}

// Without a scope argument rows of any namespace pass, which leaves the filter text alone to
// decide.
bool shows(std::string_view filter, const ResourceRow& r, std::optional<std::string> scope = std::nullopt) {
    return ResourceFilter::parse(filter).matches(r, scope);
}

TEST(FilterLanguage, ModesNeedlesAndBadges) {
    struct Case {
        std::string_view text;
        FilterMode mode;
        std::string_view needle;
        std::string_view badge;
    };
    // Trimming covers Unicode spaces, here U+00A0 and U+3000, but lowering touches ASCII letters
    // alone, so "ÄBC" becomes "Äbc". A bare "-f" or "-l" already selects its mode, and a selector
    // leaves the needle empty.
    const Case cases[] = {
        {"  Nginx ", FilterMode::Plain, "nginx", ""},
        {"!nginx", FilterMode::Negated, "nginx", "NOT"},
        {"! Web ", FilterMode::Negated, "web", "NOT"},
        {"-f WbNgx", FilterMode::Fuzzy, "wbngx", "FUZZY"},
        {"-f", FilterMode::Fuzzy, "", "FUZZY"},
        {"-l app=web", FilterMode::LabelSelector, "", "LABELS"},
        {"-l", FilterMode::LabelSelector, "", "LABELS"},
        // Only a lower-case letter and exactly one space introduce a mode.
        {"-F x", FilterMode::Plain, "-f x", ""},
        {"-fx", FilterMode::Plain, "-fx", ""},
        {"-f\tx", FilterMode::Plain, "-f\tx", ""},
        {"-lapp", FilterMode::Plain, "-lapp", ""},
        {"\u00a0ÄBC\u3000", FilterMode::Plain, "Äbc", ""},
    };
    for (const auto& c : cases) {
        auto f = ResourceFilter::parse(c.text);
        EXPECT_EQ(f.mode, c.mode) << c.text;
        EXPECT_EQ(f.needle, c.needle) << c.text;
        EXPECT_EQ(filter_badge(f), c.badge) << c.text;
        EXPECT_FALSE(f.invalid) << c.text;
    }
}

TEST(FilterLanguage, SelectorParsing) {
    // Commas split requirements outside parentheses, and empty items inside a value list are
    // dropped, so "(a, b ,,)" gives two values. "k!=" differs: it compares with one empty value.
    // In "a==b=c" the first operator wins and the rest, "b=c", is the value.
    auto reqs = parse_label_selector("x in (a, b ,,),y=1, !gone ,k!=, z notin (), a==b=c, path/x_y.z");
    ASSERT_TRUE(reqs.ok());
    const std::vector<LabelRequirement> want = {
        {Op::In, "x", {"a", "b"}},       {Op::Equals, "y", {"1"}},  {Op::NotExists, "gone", {}},
        {Op::NotEquals, "k", {""}},      {Op::NotIn, "z", {}},      {Op::Equals, "a", {"b=c"}},
        {Op::Exists, "path/x_y.z", {}},
    };
    EXPECT_EQ(*reqs, want);
    // A ")" before any "(" lowers the depth below zero, so the comma after it does not split.
    auto odd = parse_label_selector("a) ,b");
    // The text stays in one piece, and that piece is not a valid requirement.
    EXPECT_FALSE(odd.ok());
}

TEST(FilterLanguage, InvalidSelectorsHideEveryRow) {
    // The row carries app=web, so "-l app=web,x y" would show it if the good half survived. One
    // bad requirement discards the whole list.
    const auto r = row("web", {{"app", "web"}, {"env", "prod"}});
    for (std::string_view text : {"-l a b=c", "-l =x", "-l !", "-l env in prod", "-l app=web,x y", "-l env in (prod",
                                  "-l ü=1"}) {
        auto f = ResourceFilter::parse(text);
        EXPECT_TRUE(f.invalid) << text;
        EXPECT_TRUE(f.requirements.empty()) << text;
        EXPECT_EQ(filter_badge(f), "INVALID") << text;
        EXPECT_FALSE(f.matches(r, std::nullopt)) << text;
    }
}

TEST(FilterLanguage, SelectorMatching) {
    const auto web_db = row("a", {{"app", "web"}, {"tier", "db"}});
    const auto web_fe = row("b", {{"app", "web"}, {"tier", "fe"}});
    const auto web = row("c", {{"app", "web"}});
    const auto prod = row("d", {{"env", "prod"}});
    const auto staging = row("e", {{"env", "staging"}});
    const auto dev = row("f", {{"env", "dev"}});
    const auto bare = row("g");
    const std::vector<const ResourceRow*> all = {&web_db, &web_fe, &web, &prod, &staging, &dev, &bare};
    struct Case {
        std::string_view text;
        std::string want;  // names of the shown rows
    };
    // A missing label satisfies != and notin, which is why "c" passes tier!=db. It does not
    // satisfy "tier=", because absent is not the same as empty. Keys and values are compared
    // case-sensitively, unlike the plain search.
    const Case cases[] = {
        {"-l app=web,tier!=db", "bc"},
        {"-l env in (prod, staging)", "de"},
        {"-l env notin (prod)", "abcefg"},
        {"-l env in ()", ""},
        {"-l env notin ()", "abcdefg"},
        {"-l app", "abc"},
        {"-l !app", "defg"},
        {"-l app==web,,tier=db", "a"},
        {"-l", "abcdefg"},
        {"-l App=web", ""},
        {"-l app=Web", ""},
        {"-l tier=", ""},
    };
    for (const auto& c : cases) {
        std::string got;
        for (const auto* r : all)
            if (shows(c.text, *r)) got += r->name;
        EXPECT_EQ(got, c.want) << c.text;
    }
    // Splitting at the comma inside the parentheses would give three requirements instead of two.
    EXPECT_EQ(ResourceFilter::parse("-l x in (a,b),y=1").requirements.size(), 2u);
}

TEST(FilterLanguage, PlainNegatedAndFuzzySearch) {
    auto r = row("web-nginx-1");
    r.status = "Running";
    r.summary = "nginx:1.27";
    r.owner = "ReplicaSet/Front-7d";
    r.cells = {"0", "node-A"};
    r.labels = {{"Team", "Payments"}};
    r.annotations = {{"note", "secret-word"}};
    r.conditions = {{"Ready", "True", "hidden-reason", ""}};
    EXPECT_TRUE(shows("  Nginx ", r));
    EXPECT_FALSE(shows("!nginx", r));
    EXPECT_TRUE(shows("!absent", r));
    for (std::string_view hit : {"running", "NGINX:1", "front-7d", "NODE-a", "team", "payments", "default"})
        EXPECT_TRUE(shows(hit, r)) << hit;
    // Annotations, condition reasons and the kind name are left out of the search, so a hit there
    // would have no visible cause in the fields searched above.
    for (std::string_view miss : {"secret-word", "hidden-reason", "note", "pods"}) EXPECT_FALSE(shows(miss, r)) << miss;
    EXPECT_TRUE(shows("", r));
    // An empty needle places no restriction even when negated; a strict negation of "matches
    // everything" would blank the table.
    EXPECT_TRUE(shows("!", r));

    const auto n = row("web-nginx");
    // Fuzzy search needs the needle's characters in order but not adjacent: w, b, n, g, x all
    // occur in that order in "web-nginx". A second x has nothing left to match, and the space in
    // "w b" is ignored.
    EXPECT_TRUE(shows("-f wbngx", n));
    EXPECT_FALSE(shows("-f xw", n));
    EXPECT_TRUE(shows("-f w b", n));
    EXPECT_TRUE(shows("-f WEB", n));
    EXPECT_FALSE(shows("-f wbngxx", n));
    EXPECT_TRUE(fuzzy_name_match("abc", " \u3000 "));
    EXPECT_TRUE(fuzzy_name_match("cafébar", "éb"));
    EXPECT_FALSE(fuzzy_name_match("cafe", "é"));
}

TEST(FilterLanguage, PlainSearchFoldsOnlyAsciiLetters) {
    // Bytes one case bit away from a letter or from each other stay distinct;
    // a capital in a hand-made needle never matches a lowered text.
    struct Case {
        std::string_view name, needle;
        bool hit;
    };
    // '@' and '`' differ by the bit 0x20, as do '{' and '[' and the last bytes of the two accented
    // letters, so lowering by setting that bit without a range check would make them equal. The
    // needle is passed in directly here, without the lowering that parse does.
    const Case cases[] = {
        {"x-API-1", "api", true}, {"@pi", "`pi", false}, {"`pi", "@pi", false}, {"{x", "[x", false},
        {"\u00c1pi", "\u00e1pi", false}, {"\u00e1pi", "\u00e1pi", true}, {"aPi", "aPI", false}, {"ab", "abc", false},
        {"zzab", "ab", true},
    };
    for (const auto& c : cases) EXPECT_EQ(plain_row_match(row(std::string(c.name)), c.needle), c.hit) << c.name << " / " << c.needle;
}

TEST(FilterLanguage, NamespaceScope) {
    const std::optional<std::string> scope = "default";
    EXPECT_FALSE(shows("", row("api", {}, ResourceKind::Deployments, "kube-system"), scope));
    EXPECT_TRUE(shows("", row("api", {}, ResourceKind::Deployments, "default"), scope));
    EXPECT_FALSE(shows("", row("api", {}, ResourceKind::Deployments, std::nullopt), scope));
    EXPECT_TRUE(shows("", row("api", {}, ResourceKind::Deployments, "kube-system"), std::nullopt));
    // The namespace "elsewhere" differs from the scope, so these rows pass because of their kind
    // and not because a namespace is absent.
    for (auto kind : {ResourceKind::Nodes, ResourceKind::Namespaces, ResourceKind::Pvs, ResourceKind::ClusterRoles,
                      ResourceKind::Crds, ResourceKind::Permissions, ResourceKind::KelmoForwards})
        EXPECT_TRUE(shows("", row("n", {}, kind, "elsewhere"), scope)) << int(kind_byte(kind));
    // A Dynamic row without a namespace passes any scope, but once it has one it is compared like
    // the rest. Other gets no such exception.
    EXPECT_TRUE(shows("", row("x", {}, ResourceKind::Dynamic, std::nullopt), scope));
    EXPECT_FALSE(shows("", row("x", {}, ResourceKind::Dynamic, "other"), scope));
    EXPECT_FALSE(shows("", row("x", {}, ResourceKind::Other, std::nullopt), scope));

    auto app = row("shop", {}, ResourceKind::ArgoApps, "argocd");
    // An Argo application is scoped by its destination namespace, not by the namespace "argocd"
    // that holds it.
    app.object = nlohmann::ordered_json::parse(R"({"spec":{"destination":{"namespace":"default"}}})");
    EXPECT_TRUE(shows("", app, scope));
    EXPECT_FALSE(shows("", app, std::optional<std::string>("prod")));
    // The scope is checked first: a hidden namespace stays hidden whatever the text.
    EXPECT_FALSE(shows("!zzz", row("api", {}, ResourceKind::Pods, "prod"), scope));
}

}  // namespace
}  // namespace kelmo::kube
