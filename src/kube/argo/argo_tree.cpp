/*
 * Sorts application summaries into groups, links each group to the one holding its parent
 * application, and turns the result into boxes, cards and connectors. build_argo_app_tree fixes
 * the group order and the depths; layout_argo_app_tree reads both, picks a column per depth and
 * lets place_argo_group recurse through the children. The recursion shares one ArgoGraphLayout,
 * whose sizes, columns and sorted children must be complete before the first group is placed.
 * Groups refer to each other by index, so the vector must not be reordered between the steps.
 */
#include "kube/argo/argo_tree.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_set>

namespace kelmo::kube {

namespace {

constexpr float kFirstColumn = 20, kTopMargin = 20, kColumnGap = 76, kGroupGap = 22, kOuterMargin = 20;
// Caps the depth at 9, and with it the layout at ten columns.
constexpr std::size_t kMostHops = 9;
// The pitches are the card size plus a gap of 20 (212 + 20, 120 + 20). argo_group_box_size adds
// the same gap and twice the inset as plain numbers, so a change here must be made there too.
constexpr float kTileW = 212, kTileH = 120, kPitchX = 232, kPitchY = 140, kInsetX = 14, kHeader = 34;

using Kind = ArgoGroupKey::Kind;

std::unordered_map<std::string, std::size_t> group_of_app(const std::vector<ArgoAppGroup>& groups) {
    std::unordered_map<std::string, std::size_t> out;
    for (std::size_t i = 0; i < groups.size(); ++i)
        for (const auto& a : groups[i].apps) out[a.name] = i;  // a later group wins
    return out;
}

// Follows parent applications from group to group and counts the steps. The start group is not
// marked as visited, so two groups that are each other's parent both get depth 2, and a group that
// holds its own parent gets depth 1. The visited set ends such loops.
std::uint64_t group_depth(const std::vector<ArgoAppGroup>& groups, std::size_t g,
                          const std::unordered_map<std::string, std::size_t>& holder) {
    std::uint64_t hops = 0;
    std::set<std::size_t> visited;
    std::size_t at = g;
    for (;;) {
        if (!groups[at].parent_app) break;
        auto it = holder.find(*groups[at].parent_app);
        if (it == holder.end()) break;
        if (!visited.insert(it->second).second || hops >= kMostHops) break;
        ++hops;
        at = it->second;
    }
    return hops;
}

}  // namespace

std::vector<ArgoAppGroup> build_argo_app_tree(std::vector<ArgoAppSummary> summaries) {
    std::unordered_map<std::string, std::string> child_parent;
    AppsetManagers appset_managers;
    for (const auto& a : summaries) {
        // emplace keeps the first claim, so when two applications list the same child, the earlier
        // summary becomes its parent.
        for (const auto& n : a.child_apps)
            if (n != a.name) child_parent.emplace(n, a.name);
        for (const auto& s : a.child_appsets) appset_managers.emplace(s, a.name);
    }
    // Collected before the next loop, which moves the summaries away.
    std::unordered_set<std::string> names;
    for (const auto& a : summaries) names.insert(a.name);
    std::map<ArgoGroupKey, std::vector<ArgoAppSummary>> keyed;
    for (auto& b : summaries) {
        // An application that lists this one as its child outranks the tracking data. A tracked
        // parent counts only if it is another application in this set; otherwise the parent is
        // cleared.
        if (auto it = child_parent.find(b.name); it != child_parent.end())
            b.parent = it->second;
        else if (b.tracked_parent && *b.tracked_parent != b.name && names.contains(*b.tracked_parent))
            b.parent = b.tracked_parent;
        else
            b.parent.reset();
        // An ApplicationSet owner decides the group even when a parent is known; the parent stays
        // in the summary. The key copies its strings, so b can be moved afterwards.
        ArgoGroupKey key = b.appset_owner ? ArgoGroupKey{Kind::ApplicationSet, *b.appset_owner}
                           : b.parent     ? ArgoGroupKey{Kind::ParentApp, *b.parent}
                                          : ArgoGroupKey{Kind::Project, b.project};
        keyed[std::move(key)].push_back(std::move(b));
    }
    std::vector<ArgoAppGroup> groups;
    for (auto& [key, apps] : keyed) groups.push_back(make_argo_group(key, std::move(apps), appset_managers));
    // Depths need the finished vector, because a parent may sit in a group that comes later in key
    // order.
    const auto holder = group_of_app(groups);
    for (std::size_t g = 0; g < groups.size(); ++g) groups[g].depth = group_depth(groups, g, holder);
    return groups;
}

ArgoGroupSize argo_group_box_size(const ArgoAppGroup& group, bool flat) {
    const std::size_t n = group.apps.size();
    // As square as the limit allows. Five cards in a tree with depth: the root rounds up to 3, the
    // clamp makes it 2 columns, so 3 rows, 472 wide and 448 high. An empty group still gets the
    // room of one card.
    std::size_t cols = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(n))));
    cols = std::clamp<std::size_t>(cols, 1, flat ? 4 : 2);
    const std::size_t rows = std::max<std::size_t>(1, (n + cols - 1) / cols);
    const auto c = static_cast<float>(cols), r = static_cast<float>(rows);
    return {cols, c * kTileW + (c - 1) * 20 + 28, r * kTileH + (r - 1) * 20 + kHeader + 14};
}

// Positions come from the absolute index, not from the offset to first, so a partial range lands
// where the full grid would put it. With 2 columns, index 3 is in the second column of the second
// row. cols must not be zero.
std::vector<ArgoRect> argo_group_tile_bounds(float x, float y, std::size_t cols, std::size_t first, std::size_t end) {
    std::vector<ArgoRect> out;
    for (std::size_t i = first; i < end; ++i)
        out.push_back({x + kInsetX + static_cast<float>(i % cols) * kPitchX,
                       y + kHeader + static_cast<float>(i / cols) * kPitchY, kTileW, kTileH});
    return out;
}

std::vector<std::size_t> argo_unflagged_indices(const std::vector<bool>& flags, std::size_t first, std::size_t end) {
    std::vector<std::size_t> out;
    for (std::size_t i = first; i < end; ++i)
        if (!flags[i]) out.push_back(i);
    return out;
}

float place_argo_group(ArgoGraphLayout& layout, std::size_t g, float y) {
    // Marked before the recursion, so a group cannot be placed again from below itself.
    layout.visited[g] = true;
    const ArgoAppGroup& group = (*layout.groups)[g];
    // Needs at least one column, since size() - 1 would wrap around on an empty vector.
    const std::size_t column = std::min<std::size_t>(group.depth, layout.columns.size() - 1);
    const float x = layout.columns[column];
    const ArgoGroupSize& size = layout.sizes[g];
    auto tiles = argo_group_tile_bounds(x, y, size.cols, 0, group.apps.size());
    // The cards must be recorded before the children are placed: a child looks up its parent's
    // card here for its connector and its top edge.
    for (std::size_t i = 0; i < group.apps.size() && i < tiles.size(); ++i) layout.tiles[group.apps[i].name] = tiles[i];
    if (group.parent_app && !layout.tiles.empty()) {
        if (auto it = layout.tiles.find(*group.parent_app); it != layout.tiles.end()) {
            const ArgoRect& t = it->second;
            layout.edges.push_back({{t.x + t.w, t.y + t.h * 0.5f}, {x, y + 17}});
        }
    }
    // Moves the tiles out, so this has to follow the loop that copies them into the map.
    layout.placements.push_back({std::move(tiles), g, x, y, size.w, size.h});
    const float right = x + size.w + kOuterMargin;
    if (!std::isnan(right)) layout.width = std::max(layout.width, right);
    float bottom = y + size.h;
    float next = y;
    const std::vector<std::size_t> children = layout.children[g];
    for (std::size_t c : children) {
        if (layout.visited[c]) continue;
        // Subtracting the header puts the child's first card level with its parent's card. With a
        // box at 20 and the parent in the second row, the card is at 194 and the child box at 160.
        float candidate = y;
        const auto& parent = (*layout.groups)[c].parent_app;
        if (parent)
            if (auto it = layout.tiles.find(*parent); it != layout.tiles.end()) candidate = it->second.y - kHeader;
        // Never above next, so a child starts below the whole subtree of the sibling before it.
        const float top = std::isnan(candidate) ? next : std::max(next, candidate);
        const float b = place_argo_group(layout, c, top);
        next = b + kGroupGap;
        if (!std::isnan(b)) bottom = std::max(bottom, b);
    }
    return bottom;
}

// Roots with children come first, then kind and key decide.
bool compare_argo_roots(const ArgoGraphLayout& layout, std::size_t a, std::size_t b) {
    const bool ca = !layout.children[a].empty(), cb = !layout.children[b].empty();
    if (ca != cb) return ca;
    const auto& ka = (*layout.groups)[a].key;
    const auto& kb = (*layout.groups)[b].key;
    if (ka.kind != kb.kind) return ka.kind < kb.kind;
    return ka.key < kb.key;
}

// Orders child boxes by the position of their parent's card in the group, so they run down the
// column in the same order as the cards they hang from. Children of the same card fall back to
// kind and key.
bool compare_argo_children(const ArgoGraphLayout& layout, std::size_t parent, std::size_t a, std::size_t b) {
    const auto& apps = (*layout.groups)[parent].apps;
    auto position = [&](std::size_t g) {
        const auto& p = (*layout.groups)[g].parent_app;
        if (p)
            for (std::size_t i = 0; i < apps.size(); ++i)
                if (apps[i].name == *p) return i;
        return apps.size() + 1;  // after every index
    };
    const std::size_t pa = position(a), pb = position(b);
    if (pa != pb) return pa < pb;
    const auto& ka = (*layout.groups)[a].key;
    const auto& kb = (*layout.groups)[b].key;
    if (ka.kind != kb.kind) return ka.kind < kb.kind;
    return ka.key < kb.key;
}

ArgoTreeLayout layout_argo_app_tree(const std::vector<ArgoAppGroup>& groups) {
    ArgoGraphLayout layout;
    layout.groups = &groups;
    layout.visited.assign(groups.size(), false);
    layout.children.resize(groups.size());
    std::uint64_t deepest = 0;
    for (const auto& g : groups) deepest = std::max(deepest, g.depth);
    // Has to be known before the sizes, since it sets the column limit of every box.
    const bool flat = deepest == 0;
    for (const auto& g : groups) layout.sizes.push_back(argo_group_box_size(g, flat));
    layout.columns.push_back(kFirstColumn);
    // Each column starts after the widest box of the depth before it: 20 + 472 + 76 puts the
    // second column at 568.
    for (std::uint64_t i = 1; i <= deepest; ++i) {
        float widest = 0;
        for (std::size_t g = 0; g < groups.size(); ++g)
            if (groups[g].depth == i - 1) widest = std::max(widest, layout.sizes[g].w);
        layout.columns.push_back(layout.columns.back() + widest + kColumnGap);
    }
    const auto holder = group_of_app(groups);
    std::vector<bool> has_parent(groups.size(), false);
    for (std::size_t c = 0; c < groups.size(); ++c) {
        if (!groups[c].parent_app || holder.empty()) continue;
        auto it = holder.find(*groups[c].parent_app);
        if (it == holder.end()) continue;
        const std::size_t p = it->second;
        // Accepts only a parent exactly one level up. This drops a group that is its own parent
        // and groups in a loop, whose depths are equal; they become roots instead.
        if (p == c || groups[c].depth != groups[p].depth + 1) continue;
        layout.children[p].push_back(c);
        has_parent[c] = true;
    }
    for (std::size_t p = 0; p < groups.size(); ++p)
        std::stable_sort(layout.children[p].begin(), layout.children[p].end(),
                         [&](std::size_t a, std::size_t b) { return compare_argo_children(layout, p, a, b); });
    auto roots = argo_unflagged_indices(has_parent, 0, groups.size());
    std::stable_sort(roots.begin(), roots.end(),
                     [&](std::size_t a, std::size_t b) { return compare_argo_roots(layout, a, b); });
    // Roots stack downwards, each below the full subtree of the one before, so the last bottom
    // also gives the height. With no groups the height is 40.
    float y = kTopMargin;
    float last_bottom = kTopMargin;
    auto place = [&](std::size_t g) {
        if (layout.visited[g]) return;
        last_bottom = place_argo_group(layout, g, y);
        y = last_bottom + kGroupGap;
    };
    for (std::size_t r : roots) place(r);
    for (std::size_t g = 0; g < groups.size(); ++g) place(g);
    layout.height = last_bottom + kOuterMargin;
    return {std::move(layout.placements), std::move(layout.edges), layout.width, layout.height};
}

}  // namespace kelmo::kube
