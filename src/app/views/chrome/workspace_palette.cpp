// The command palette's entries for the typed query, the word filter, and
// what running an entry does.
#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

#include "app/agents/agents_page_handlers.h"
#include "app/dock/workspace_dock.h"
#include "app/ssh/ssh_chrome.h"
#include "core/program_version.h"
#include "app/kit/sidebar_sections.h"
#include "app/workspace/palette_entries.h"
#include "app/workspace/workspace.h"
#include "app/onboarding/tour.h"
#include "app/settings/workspace_updates.h"
#include "app/ssh/ssh_workspace.h"
#include "core/ascii.h"
#include "core/whitespace.h"
#include "gui/context.h"
#include "gui/window.h"
#include "kube/catalog/resource_names.h"
#include "ui/theme.h"

namespace kelmo::app {

using kube::ResourceKind;
namespace p = palette;

namespace {

using K = ResourceKind;

// The colon lookup's command words, in the palette's order.
constexpr std::pair<std::string_view, K> kCommandWords[] = {
    {"po", K::Pods}, {"pod", K::Pods}, {"pods", K::Pods},
    {"deploy", K::Deployments}, {"deployment", K::Deployments}, {"deployments", K::Deployments},
    {"dp", K::Deployments},
    {"ds", K::DaemonSets}, {"daemonset", K::DaemonSets}, {"daemonsets", K::DaemonSets},
    {"sts", K::StatefulSets}, {"statefulset", K::StatefulSets}, {"statefulsets", K::StatefulSets},
    {"rs", K::ReplicaSets}, {"replicaset", K::ReplicaSets}, {"replicasets", K::ReplicaSets},
    {"job", K::Jobs}, {"jobs", K::Jobs},
    {"cj", K::CronJobs}, {"cronjob", K::CronJobs}, {"cronjobs", K::CronJobs},
    {"svc", K::Services}, {"service", K::Services}, {"services", K::Services},
    {"ing", K::Ingresses}, {"ingress", K::Ingresses}, {"ingresses", K::Ingresses},
    {"ep", K::Endpoints}, {"endpoints", K::Endpoints},
    {"netpol", K::NetworkPolicies}, {"networkpolicy", K::NetworkPolicies}, {"networkpolicies", K::NetworkPolicies},
    {"np", K::NetworkPolicies},
    {"cm", K::ConfigMaps}, {"configmap", K::ConfigMaps}, {"configmaps", K::ConfigMaps},
    {"sec", K::Secrets}, {"secret", K::Secrets}, {"secrets", K::Secrets},
    {"hpa", K::Hpas}, {"horizontalpodautoscaler", K::Hpas}, {"horizontalpodautoscalers", K::Hpas},
    {"pvc", K::Pvcs}, {"persistentvolumeclaim", K::Pvcs}, {"persistentvolumeclaims", K::Pvcs},
    {"pv", K::Pvs}, {"persistentvolume", K::Pvs}, {"persistentvolumes", K::Pvs},
    {"sc", K::StorageClasses}, {"storageclass", K::StorageClasses}, {"storageclasses", K::StorageClasses},
    {"sa", K::ServiceAccounts}, {"serviceaccount", K::ServiceAccounts}, {"serviceaccounts", K::ServiceAccounts},
    {"ro", K::Roles}, {"role", K::Roles}, {"roles", K::Roles},
    {"cr", K::ClusterRoles}, {"clusterrole", K::ClusterRoles}, {"clusterroles", K::ClusterRoles},
    {"rb", K::RoleBindings}, {"rolebinding", K::RoleBindings}, {"rolebindings", K::RoleBindings},
    {"crb", K::ClusterRoleBindings}, {"clusterrolebinding", K::ClusterRoleBindings},
    {"clusterrolebindings", K::ClusterRoleBindings},
    {"no", K::Nodes}, {"node", K::Nodes}, {"nodes", K::Nodes},
    {"ns", K::Namespaces}, {"namespace", K::Namespaces}, {"namespaces", K::Namespaces},
    {"ev", K::Events}, {"event", K::Events}, {"events", K::Events},
    {"crd", K::Crds}, {"crds", K::Crds}, {"customresourcedefinition", K::Crds}, {"customresourcedefinitions", K::Crds},
    {"helm", K::HelmReleases}, {"hr", K::HelmReleases}, {"charts", K::HelmReleases},
    {"app", K::ArgoApps}, {"apps", K::ArgoApps}, {"argo", K::ArgoApps}, {"applications", K::ArgoApps},
    {"overview", K::Overview}, {"pulse", K::Overview}, {"pulses", K::Overview},
    {"xray", K::Xray}, {"x", K::Xray},
    {"popeye", K::Checks}, {"pop", K::Checks}, {"checks", K::Checks}, {"lint", K::Checks},
    {"rbac", K::Permissions}, {"policy", K::Permissions}, {"permissions", K::Permissions}, {"can-i", K::Permissions},
    {"api", K::ApiResources}, {"api-resources", K::ApiResources}, {"apiresources", K::ApiResources},
    {"aliases", K::ApiResources}, {"a", K::ApiResources},
};

// The order here is the order in which the xray lookup lists its roots.
constexpr K kXrayRoots[] = {K::Deployments, K::StatefulSets, K::DaemonSets, K::CronJobs,
                            K::Jobs,        K::Pods,         K::Services,   K::Ingresses};
// Kinds whose objects a typed query searches; matches are listed in this order.
constexpr K kSearchedKinds[] = {K::Pods,       K::Deployments, K::Services, K::Nodes,
                                K::Ingresses, K::ConfigMaps,  K::Secrets,  K::HelmReleases};

// An empty `part` is found in any text, which the lookups use to list everything when nothing
// follows the command word.
bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Each listed object whose name or namespace holds the query: open it here, or in a popout.
void add_object_entries(std::vector<PaletteItem>& list, const kube::ClusterSnapshot& snapshot, const std::string& q) {
    // `q` has to be lowercase already, since only the row's side is lowered here. It must not be
    // empty either: an empty query would match each row and add two entries for it, so both
    // callers check first.
    for (K k : kSearchedKinds) {
        for (const auto& row : snapshot.rows(k)) {
            const bool hit =
                contains(core::ascii_lower(row.name), q) || (row.ns && contains(core::ascii_lower(*row.ns), q));
            if (!hit) continue;
            list.push_back(p::ResourceEntry{row.id, row.name, row.ns, k});
            list.push_back(p::PopoutEntry{row.id, row.name, row.ns, k});
        }
    }
}

// One code point from UTF-8 at `at` (advanced); invalid bytes are themselves.
std::uint32_t next_code_point(std::string_view s, std::size_t& at) {
    const auto b = static_cast<unsigned char>(s[at]);
    // Number of continuation bytes that the lead byte announces. For C2 A0 this is 1, the mask
    // 0x3f >> 1 keeps 0x02 of the lead byte, and (0x02 << 6) | 0x20 gives 0xA0, the no-break
    // space.
    int n = b >= 0xf0 ? 3 : b >= 0xe0 ? 2 : b >= 0xc0 ? 1 : 0;
    // A sequence cut off by the end of the text is read as a single byte; otherwise the loop below
    // would read past the end. `at` itself must be inside the text on entry.
    if (at + static_cast<std::size_t>(n) >= s.size()) n = 0;
    std::uint32_t cp = n == 0 ? b : (b & (0x3f >> n));
    for (int i = 1; i <= n; ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]) & 0x3f);
    at += static_cast<std::size_t>(n) + 1;
    return cp;
}

// Splits at the first white space: (word, rest after it, whether there was any).
struct Split {
    std::string_view word;
    // No value means that no white space was found, which is different from an empty rest. Both
    // views point into the text that was split, so that text must outlive them.
    std::optional<std::string_view> rest;
};
// "xray  web app" gives the word "xray" and the rest "web app": the rest is trimmed but not split
// further. `start` remembers where the white space began, because next_code_point has already
// moved `at` past it.
Split split_first_word(std::string_view s) {
    for (std::size_t at = 0; at < s.size();) {
        const std::size_t start = at;
        if (core::is_unicode_whitespace(next_code_point(s, at)))
            return {s.substr(0, start), core::trim_whitespace(s.substr(at))};
    }
    return {s, std::nullopt};
}

// Splits at runs of Unicode white space and never yields an empty word: "  a  b " gives "a" and
// "b". `begin` is npos while between words. The results are views into `s`.
std::vector<std::string_view> words_of(std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t begin = std::string_view::npos;
    for (std::size_t at = 0; at < s.size();) {
        const std::size_t start = at;
        const bool space = core::is_unicode_whitespace(next_code_point(s, at));
        if (space && begin != std::string_view::npos) {
            out.push_back(s.substr(begin, start - begin));
            begin = std::string_view::npos;
        } else if (!space && begin == std::string_view::npos) {
            begin = start;
        }
    }
    // The last word has no white space after it to close it.
    if (begin != std::string_view::npos) out.push_back(s.substr(begin));
    return out;
}

// These three compare exactly, so they expect the lowered text that palette_entries hands them.
bool is_xray_word(std::string_view w) { return w == "x" || w == "xray"; }
bool is_ns_word(std::string_view w) { return w == "ns" || w == "namespace" || w == "namespaces"; }
bool is_ctx_word(std::string_view w) { return w == "ctx" || w == "context" || w == "contexts"; }

}  // namespace

// Keeps the items whose row text holds each word of the query, in any order, and leaves their
// order as it was. The query must be lowercase, as just the row text is lowered here.
std::vector<PaletteItem> filter_palette_items(std::vector<PaletteItem> items, std::string_view query,
                                              const PaletteRowFacts& facts) {
    const auto words = words_of(query);
    // A blank query filters nothing.
    if (words.empty()) return items;
    std::vector<PaletteItem> out;
    out.reserve(items.size());
    for (auto& item : items) {
        const auto row = palette_row(item, facts);
        // The spaces put between title, detail and section keep a word from matching across the
        // end of one and the start of the next, since the words themselves hold no white space.
        std::string text = core::ascii_lower(row.title);
        text += ' ';
        text += core::ascii_lower(row.detail);
        text += ' ';
        text += core::ascii_lower(row.section);
        if (std::all_of(words.begin(), words.end(), [&](std::string_view w) { return contains(text, w); }))
            out.push_back(std::move(item));
    }
    return out;
}

PaletteRowFacts Workspace::palette_row_facts() const {
    return PaletteRowFacts{settings.refresh_secs, core::program_version()};
}

// Picks one of several lists for the typed text: a popout window's own list, the SSH list, an
// xray, context or namespace lookup, the colon lookup, or the default list. The first that applies
// wins. The list is built anew on each call, so an index into it is good only as long as the query
// and the workspace's state stay the same.
std::vector<PaletteItem> Workspace::palette_entries() const {
    // Trimmed and lowered once here; the functions below compare with it as it is.
    const std::string q = core::ascii_lower(core::trim_whitespace(palette_query));
    const PaletteRowFacts facts = palette_row_facts();
    std::vector<PaletteItem> ssh_items;
    // The callback may be unset, in which case there are no SSH items.
    if (ssh_palette_items) ssh_items = ssh_palette_items();
    std::vector<PaletteItem> out;

    // Tested before anything else, so that no command word or mode can bring other entries into a
    // popout window.
    if (popout_target) return popout_palette_list(q, facts);
    if (ssh_mode) {
        // False leads back from SSH to the cluster side.
        out.push_back(p::SwitchMode{false});
        for (auto& s : ssh_items) out.push_back(std::move(s));
        out.push_back(p::ToggleTheme{});
        out.push_back(p::ToggleSidebar{});
        return filter_palette_items(std::move(out), q, facts);
    }

    const bool colon = q.starts_with(':');
    // Drops the leading colons and the white space after them: "::  po" becomes "po". A query of
    // colons alone has no other character to find, so the cut is made at q.size() and the result
    // is empty.
    const std::string s(core::trim_whitespace(std::string_view(q).substr(q.find_first_not_of(':') == std::string::npos
                                                                             ? q.size()
                                                                             : q.find_first_not_of(':'))));
    if (!s.empty()) {
        const Split split = split_first_word(s);
        const std::string rest(split.rest.value_or(std::string_view{}));
        // A command word counts only with a colon before it or something after it. ":ns" and "ns
        // web" start the namespace lookup, while a plain "ns" goes on to the default list.
        if (split.rest || colon) {
            if (is_xray_word(split.word)) {
                // The API types are left empty because just built-in views can be roots. If the
                // rest resolves to a view, that view alone is kept, and one that isn't in
                // kXrayRoots leaves the list empty. Otherwise the rest is matched against part of
                // the view ids.
                const auto r = kube::resolve_resource_alias(rest, {}, kb.aliases);
                for (K k : kXrayRoots) {
                    const bool keep = r.view ? *r.view == k : (rest.empty() || contains(kube::view_id(k), rest));
                    if (keep) out.push_back(p::XrayRootEntry{k});
                }
                return out;
            }
            // Contexts are matched and shown by their stored name here, whereas the default list
            // shows context_label(). The entry carries the position in `contexts`, which
            // select_context needs.
            if (is_ctx_word(split.word)) {
                for (std::size_t i = 0; i < contexts.size(); ++i)
                    if (contains(core::ascii_lower(contexts[i].name), rest))
                        out.push_back(p::ContextEntry{contexts[i].name, contexts[i].server, i});
                return out;
            }
            if (is_ns_word(split.word)) {
                // The entry for all namespaces comes first when nothing is typed, for "-", and for
                // the beginnings of "all": "al" brings it, "alpha" doesn't.
                if (rest.empty() || rest == "-" || (rest.size() <= 3 && std::string_view("all").starts_with(rest)))
                    out.push_back(p::NamespaceEntry{std::nullopt});
                std::vector<std::pair<std::string, bool>> names;  // name, lowered form begins with rest
                for (const auto& n : snapshot.namespace_names) {
                    const auto lower = core::ascii_lower(n);
                    if (contains(lower, rest)) names.emplace_back(n, lower.starts_with(rest));
                }
                // Names that begin with the text come first, then shorter ones, and ties keep the
                // snapshot's order. For "web", the names my-web, webshop and web come out as web,
                // webshop, my-web.
                std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
                    if (a.second != b.second) return a.second;
                    return a.first.size() < b.first.size();
                });
                for (auto& [n, _] : names) out.push_back(p::NamespaceEntry{std::move(n)});
                return out;
            }
        }
    }
    if (colon) return colon_lookup(s);
    return default_palette_list(q, std::move(ssh_items), facts);
}

// A popout window shows one object: views, contexts, namespaces and the mode
// switch would take that object away (or call it deleted), so it offers only
// what keeps the window showing an object.
std::vector<PaletteItem> Workspace::popout_palette_list(const std::string& q, const PaletteRowFacts& facts) const {
    std::vector<PaletteItem> list{p::ToggleTheme{}, p::RefreshCluster{}, p::ToggleLive{}, p::WelcomeTour{},
                                  p::OpenSettings{}};
    // Objects are listed only once something is typed, as an empty query would match them all.
    if (!q.empty()) {
        add_object_entries(list, snapshot, q);
    }
    return filter_palette_items(std::move(list), q, facts);
}

// Collects what the word after the colon can mean, in falling order of precision: its exact
// meaning, configured aliases that begin with it, built-in command words, then the cluster's API
// types. With nothing after the colon each prefix test succeeds, so aliases, words and types are
// all listed.
std::vector<PaletteItem> Workspace::colon_lookup(const std::string& s) const {
    std::vector<PaletteItem> out;
    // Several words lead to one target, such as po, pod and pods, so views and API types are each
    // remembered and listed once, at their first place.
    std::unordered_set<std::uint8_t> kinds;
    std::unordered_set<std::string> types;
    // Something that resolved to neither a view nor an API type is dropped without a trace.
    auto add = [&](const kube::ResolvedResource& r) {
        if (r.view) {
            if (kinds.insert(kube::kind_byte(*r.view)).second) out.push_back(p::ViewEntry{*r.view});
        } else if (r.resource) {
            if (types.insert(api_type_key(*r.resource)).second) out.push_back(p::ApiKindEntry{*r.resource});
        }
    };
    // The exact meaning has to be added before the prefix matches. For "cr", the command words
    // alone would put CronJobs ahead of ClusterRoles, because "cronjob" stands earlier in
    // kCommandWords.
    add(kube::resolve_resource_alias(s, kb.api_resources, kb.aliases));
    for (const auto& [alias, _] : kb.aliases)
        if (alias.starts_with(s)) add(kube::resolve_resource_alias(alias, kb.api_resources, kb.aliases));
    for (const auto& [word, kind] : kCommandWords)
        if (word.starts_with(s)) add(kube::ResolvedResource::builtin(kind));
    for (const auto& e : kb.api_resources) {
        // Short names and plurals are compared as they come; of the type's names just the kind is
        // lowered, because kinds are written in mixed case.
        const bool short_match =
            std::any_of(e.short_names.begin(), e.short_names.end(), [&](const auto& n) { return n.starts_with(s); });
        if (!(s.empty() || e.plural.starts_with(s) || core::ascii_lower(e.kind).starts_with(s) || short_match ||
              e.group.starts_with(s)))
            continue;
        // A type that has a built-in view is added as that view, so the `kinds` set catches it if
        // a command word has already listed it.
        const K k = kube::builtin_kind_for(e.group, e.plural);
        add(k != K::Other ? kube::ResolvedResource::builtin(k) : kube::ResolvedResource::api(e));
    }
    return out;
}

// Builds the list for plain typing, filters it by the words of `q`, and adds tools and API types
// that the filter doesn't cover. With an empty query it returns the full menu, without objects or
// SSH items.
std::vector<PaletteItem> Workspace::default_palette_list(const std::string& q, std::vector<PaletteItem> ssh_items,
                                                         const PaletteRowFacts& facts) const {
    std::vector<PaletteItem> list;
    if (!kube_only) list.push_back(p::SwitchMode{true});
    // Walks ResourceKind by its numeric value, so the enum's order is the order shown, and a kind
    // numbered above 29 has to be added by other means.
    for (std::uint8_t k = 0; k <= 29; ++k) list.push_back(p::ViewEntry{static_cast<K>(k)});
    list.push_back(p::ToggleTheme{});
    list.push_back(p::RefreshCluster{});
    list.push_back(p::ToggleSidebar{});
    list.push_back(p::ToggleLive{});
    list.push_back(p::CheckUpdates{});
    list.push_back(p::WelcomeTour{});
    list.push_back(p::OpenSettings{});
    list.push_back(p::OpenAgents{});
    list.push_back(p::OpenTerminal{});
    for (std::size_t i = 0; i < contexts.size(); ++i)
        list.push_back(p::ContextEntry{context_label(contexts[i].name), contexts[i].server, i});
    // No name stands for all namespaces.
    list.push_back(p::NamespaceEntry{std::nullopt});
    for (const auto& n : snapshot.namespace_names) list.push_back(p::NamespaceEntry{n});
    if (!q.empty()) {
        // Added before the filter runs, so objects also have to pass the test on their row text.
        add_object_entries(list, snapshot, q);
        if (!kube_only)
            for (auto& s : ssh_items) list.push_back(std::move(s));
    }
    auto filtered = filter_palette_items(std::move(list), q, facts);
    constexpr K kTools[] = {K::ApiResources, K::Xray, K::Checks, K::Permissions};
    // With nothing typed the tools go right behind the ArgoApps entry. If that entry isn't there,
    // `at` is end() and they go last.
    if (q.empty()) {
        auto at = std::find_if(filtered.begin(), filtered.end(), [](const PaletteItem& i) {
            const auto* v = std::get_if<p::ViewEntry>(&i);
            return v && v->kind == K::ArgoApps;
        });
        if (at != filtered.end()) ++at;
        std::vector<PaletteItem> tools;
        for (K k : kTools) tools.push_back(p::ViewEntry{k});
        filtered.insert(at, std::make_move_iterator(tools.begin()), std::make_move_iterator(tools.end()));
        return filtered;
    }
    // Collected after the filter and therefore matched by their own rules: tools by sidebar label
    // or view id, API types by kind, plural, group or a whole short name.
    std::vector<PaletteItem> extras;
    for (K k : kTools)
        if (contains(core::ascii_lower(sidebar_kind_look(k).label), q) || contains(kube::view_id(k), q))
            extras.push_back(p::ViewEntry{k});
    for (const auto& e : kb.api_resources) {
        // Tools and API types together stop at 24, which keeps a cluster with many custom types
        // from flooding the list.
        if (extras.size() > 23) break;
        // Types with a built-in view are skipped; the views stand for them.
        if (kube::builtin_kind_for(e.group, e.plural) != K::Other) continue;
        const bool hit = contains(core::ascii_lower(e.kind), q) || contains(e.plural, q) ||
                         std::find(e.short_names.begin(), e.short_names.end(), q) != e.short_names.end() ||
                         contains(e.group, q);
        if (hit) extras.push_back(p::ApiKindEntry{e});
    }
    std::vector<PaletteItem> out;
    // The extra one is for the resolved alias, which may come ahead of both lists.
    out.reserve(filtered.size() + extras.size() + 1);
    std::unordered_set<std::uint64_t> seen;
    // The first entry with a given id wins, so the order of the pushes below decides where a
    // repeated entry appears.
    auto push = [&](PaletteItem item) {
        if (seen.insert(palette_item_id(item)).second) out.push_back(std::move(item));
    };
    // A single word that is an alias or a type's name puts its target at the top, ahead of rows
    // that merely contain the word. Text of several words can't be an alias and skips this.
    if (!split_first_word(q).rest) {
        const auto r = kube::resolve_resource_alias(q, kb.api_resources, kb.aliases);
        if (r.view) push(p::ViewEntry{*r.view});
        else if (r.resource) push(p::ApiKindEntry{*r.resource});
    }
    for (auto& item : filtered) push(std::move(item));
    for (auto& item : extras) push(std::move(item));
    return out;
}

// Counts at most kPaletteRowsShown, the same limit run_palette_selection applies, so a selection
// kept below this count can be run.
std::size_t Workspace::palette_item_count(gui::Window&, WorkspaceCx&) {
    return std::min(palette_entries().size(), kPaletteRowsShown);
}

void Workspace::run_palette_selection(gui::Window& window, WorkspaceCx& cx) {
    auto items = palette_entries();
    // The list is built again here and may be shorter than when the selection was set. A selection
    // past its end, or any selection in an empty list, runs nothing.
    if (palette_selection < std::min(items.size(), kPaletteRowsShown))
        run_palette_item(std::move(items[palette_selection]), window, cx);
}

// Closes the palette, carries out the one entry, then gives the keyboard back to the workspace
// unless the entry has dealt with the focus itself. The entry is taken by value, as it must
// outlive the list it came from.
void Workspace::run_palette_item(PaletteItem item, gui::Window& window, WorkspaceCx& cx) {
    palette_open = false;
    gui::App& app = cx;
    // Set by entries after which the focus must be left where it is.
    bool stop = false;
    std::visit(
        [&](auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, p::ContextEntry>) {
                select_context(cx, e.index);
            } else if constexpr (std::is_same_v<T, p::NamespaceEntry>) {
                // An entry without a name clears the selection, which shows all namespaces.
                namespace_selection = e.name;
            } else if constexpr (std::is_same_v<T, p::ViewEntry>) {
                set_view(cx, e.kind);
            } else if constexpr (std::is_same_v<T, p::ResourceEntry>) {
                view = e.kind;  // no view-switch resets
                select_resource(cx, e.key);
            } else if constexpr (std::is_same_v<T, p::PopoutEntry>) {
                // The entry holds only a key, and the snapshot may have moved on since the list
                // was built, so the row is looked up again. If the object is gone there is nothing
                // to open.
                const auto& rows = snapshot.rows(e.kind);
                auto it = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.id == e.key; });
                // Shown as a failure: by its words alone the toast would wear the check mark.
                if (it == rows.end()) show_error_toast(cx, fmt::format("Couldn't find {}", e.name));
                else open_popout(cx, *it);
            } else if constexpr (std::is_same_v<T, p::ToggleTheme>) {
                ui::set_theme_mode(app, !ui::KelmoTheme::global(app).dark);  // not stored, unlike the action
            } else if constexpr (std::is_same_v<T, p::RefreshCluster>) {
                reload_snapshot(cx);  // the snapshot only; the refresh key also reads the aliases and types again
            } else if constexpr (std::is_same_v<T, p::ToggleSidebar>) {
                // On the SSH side the sidebar can be switched only while the vault is unlocked;
                // otherwise the entry does nothing.
                if (!ssh_mode || std::holds_alternative<vault::StatusUnlocked>(ssh_workspace.read().vault_status))
                    sidebar_visible = !sidebar_visible;
            } else if constexpr (std::is_same_v<T, p::ToggleLive>) {
                live_refresh = !live_refresh;
            } else if constexpr (std::is_same_v<T, p::SwitchMode>) {
                // The focus leaves the palette before the mode changes. Setting `stop` keeps the
                // last step from taking it back from whatever set_ssh_mode focused.
                focus_handle.focus(window);
                set_ssh_mode(cx, e.to_ssh);
                stop = true;
            } else if constexpr (std::is_same_v<T, p::OpenSettings>) {
                open_settings(window, cx, settings_section::General);
                stop = true;
            } else if constexpr (std::is_same_v<T, p::SshEntry>) {
                if (kube_only) {
                    explain_ssh_off(cx);
                } else {
                    // The SSH side has to be showing before its entry runs, because the entry acts
                    // there.
                    set_ssh_mode(cx, true);
                    run_ssh_palette_entry(*this, e.item, window);
                }
                stop = true;
            } else if constexpr (std::is_same_v<T, p::XrayRootEntry>) {
                // The root is set first, so the Xray view opens on it and not on the previous
                // root.
                kb.xray_root = e.kind;
                set_view(cx, K::Xray);
            } else if constexpr (std::is_same_v<T, p::ApiKindEntry>) {
                open_resource_type(cx, e.resource);
            } else if constexpr (std::is_same_v<T, p::CheckUpdates>) {
                check_for_updates(*this, cx, true);
            } else if constexpr (std::is_same_v<T, p::OpenAgents>) {
                refresh_agents_state(*this, AgentsTab::Access, cx);
            } else if constexpr (std::is_same_v<T, p::WelcomeTour>) {
                open_tour(*this, cx);
                stop = true;  // the tour takes the focus
            } else if constexpr (std::is_same_v<T, p::OpenTerminal>) {
                open_shell_tab(*this, cx);
            }
        },
        item);
    if (!stop) focus_handle.focus(window);
    cx.notify();
}

// Opens the table for an API type. A type with a built-in view goes there; the others share the
// one Dynamic view, so whatever the previous type left in it must be cleared before the new rows
// are loaded.
void Workspace::open_resource_type(WorkspaceCx& cx, const kube::ApiResourceEntry& type) {
    const K k = kube::builtin_kind_for(type.group, type.plural);
    if (k != K::Other) return set_view(cx, k);
    kb.dynamic_resource = type;
    kb.dynamic_columns.clear();
    kb.dynamic_rows.clear();
    // Hidden columns are kept per view kind, and the ones stored for Dynamic belong to the
    // previous type.
    hidden_columns.erase(K::Dynamic);
    snapshot.lists[K::Dynamic].clear();
    ++snapshot_counter;
    // Going from one dynamic type to another doesn't change the view kind, so set_view isn't
    // called and the selection, ticked rows, page and scroll position are reset by hand.
    if (view == K::Dynamic) {
        selected_key.reset();
        checked_rows.clear();
        selection_anchor.reset();
        // A sort by column refers to a column the new type may not have, so it falls back to the
        // default ascending sort. Other sort keys are kept.
        if (sort.key == SortKey::Key::Column) {
            sort = SortKey{};
            sort_ascending = true;
        }
        page_index = 0;
        table_scroll.scroll_to_top();
    } else {
        set_view(cx, K::Dynamic);
    }
    // Comes last: the type must be stored and the old rows cleared before loading starts, or old
    // and new rows could mix.
    load_dynamic_resources(cx);
    cx.notify();
}

}  // namespace kelmo::app
