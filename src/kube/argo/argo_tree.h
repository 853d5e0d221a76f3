#pragma once
// The Argo CD applications as a tree of groups (ApplicationSet, parent
// application, project) and its geometry: boxes in columns by depth, a card
// grid inside every box, and the connectors from a parent card to the box
// hanging under it. Layout px at 16 px to the rem.
#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "kube/argo_app.h"
#include "kube/catalog/argo_groups.h"

namespace kelmo::kube {

struct ArgoRect {
    float x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const ArgoRect&, const ArgoRect&) = default;
};
struct ArgoPoint {
    float x = 0, y = 0;
    friend bool operator==(const ArgoPoint&, const ArgoPoint&) = default;
};

struct ArgoGroupSize {
    std::size_t cols = 1;
    float w = 0, h = 0;
    friend bool operator==(const ArgoGroupSize&, const ArgoGroupSize&) = default;
};

struct ArgoGroupPlacement {
    std::vector<ArgoRect> tiles;  // one per application, in the group's order
    std::size_t group = 0;
    float x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const ArgoGroupPlacement&, const ArgoGroupPlacement&) = default;
};

struct ArgoTreeEdge {
    ArgoPoint from;  // the right middle of the parent's card
    ArgoPoint to;    // the child box's left side, mid header
    friend bool operator==(const ArgoTreeEdge&, const ArgoTreeEdge&) = default;
};

struct ArgoTreeLayout {
    std::vector<ArgoGroupPlacement> placements;
    std::vector<ArgoTreeEdge> edges;
    float width = 0, height = 0;
};

// The working state of one layout pass.
struct ArgoGraphLayout {
    std::vector<bool> visited;
    std::vector<ArgoGroupPlacement> placements;
    std::vector<ArgoTreeEdge> edges;
    float width = 0;
    float height = 0;
    const std::vector<ArgoAppGroup>* groups = nullptr;
    std::vector<ArgoGroupSize> sizes;
    std::vector<float> columns;
    std::vector<std::vector<std::size_t>> children;
    std::unordered_map<std::string, ArgoRect> tiles;
};

// Groups in key order (kind, then key), each with its parent application and
// depth; fills every summary's parent on the way.
std::vector<ArgoAppGroup> build_argo_app_tree(std::vector<ArgoAppSummary> summaries);
ArgoTreeLayout layout_argo_app_tree(const std::vector<ArgoAppGroup>& groups);

// At most 4 card columns in a flat tree, 2 otherwise.
ArgoGroupSize argo_group_box_size(const ArgoAppGroup& group, bool flat);
std::vector<ArgoRect> argo_group_tile_bounds(float x, float y, std::size_t cols, std::size_t first, std::size_t end);
std::vector<std::size_t> argo_unflagged_indices(const std::vector<bool>& flags, std::size_t first, std::size_t end);
// Places group `g` at `y` and its unvisited children to its right, depth
// first; the largest bottom of what it placed.
float place_argo_group(ArgoGraphLayout& layout, std::size_t g, float y);

bool compare_argo_roots(const ArgoGraphLayout& layout, std::size_t a, std::size_t b);
bool compare_argo_children(const ArgoGraphLayout& layout, std::size_t parent, std::size_t a, std::size_t b);

}  // namespace kelmo::kube
