#pragma once
// Lookups over one snapshot's rows for the checks and the X-ray trees, so a
// pass over every object does not scan every other kind for each one. Each
// table is built on first use from the rows in their order, so every answer
// is the one a front-to-back scan would give. Holds the snapshot by
// reference; one caller at a time.
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kube/cluster_snapshot.h"

namespace kelmo::kube {

// The deployment a pod belongs to through its ReplicaSet owner: the owner's
// name without its last "-" part.
std::optional<std::string> replica_set_deployment(const ResourceRow& pod);

// `labels_match_selector` with the row's object labels already found (null: none).
bool labels_match_selector(const nlohmann::ordered_json& selector, const ResourceRow& row,
                           const nlohmann::ordered_json* object_labels);

class SnapshotIndex {
public:
    explicit SnapshotIndex(const ClusterSnapshot& snapshot);
    ~SnapshotIndex();
    SnapshotIndex(const SnapshotIndex&) = delete;
    SnapshotIndex& operator=(const SnapshotIndex&) = delete;

    const ClusterSnapshot& snapshot() const { return snapshot_; }
    const std::vector<ResourceRow>& rows(ResourceKind kind) const { return snapshot_.rows(kind); }

    // The first row of the kind with this name in this namespace (no
    // namespace matches only no namespace); with `any_namespace` the first
    // row of the name wherever it lives.
    const ResourceRow* find(ResourceKind kind, std::string_view name, const std::optional<std::string>& ns,
                            bool any_namespace = false) const;
    // The rows of the kind in this namespace, in row order.
    std::span<const ResourceRow* const> in_namespace(ResourceKind kind, const std::optional<std::string>& ns) const;
    // The rows of `kind` in `ns` owned by `owner_kind`/`owner_name` (as
    // `is_owned_by` decides), in row order.
    std::span<const ResourceRow* const> owned(ResourceKind kind, const std::optional<std::string>& ns,
                                              std::string_view owner_kind, std::string_view owner_name) const;
    // The row's metadata.labels (found once per row), or null.
    const nlohmann::ordered_json* object_labels(const ResourceRow& row) const;
    // The pods of `ns` whose owner is a ReplicaSet named `deployment` and one
    // more part (as `pod_of_deployment` decides), in row order.
    std::span<const ResourceRow* const> deployment_pods(const std::optional<std::string>& ns,
                                                        std::string_view deployment) const;
    // The pods of `ns` that the selector can match: those with its first
    // member's label (in the row's labels or as text in the object's; a
    // value that is no text wants the empty one), in row order. Matching
    // still has to test the other members.
    std::span<const ResourceRow* const> selector_candidates(const nlohmann::ordered_json& selector,
                                                            const std::optional<std::string>& ns) const;

private:
    using RowList = std::vector<const ResourceRow*>;
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    // Found by a key in `key_`, without a text made for each lookup.
    template <class V>
    using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;
    struct KindTables;
    KindTables& tables(ResourceKind kind) const;
    // Each pod's metadata.labels (or null), in row order.
    const std::vector<const nlohmann::ordered_json*>& pod_labels() const;

    const ClusterSnapshot& snapshot_;
    mutable std::string key_;
    mutable std::unordered_map<ResourceKind, std::unique_ptr<KindTables>> tables_;
    mutable std::optional<TextMap<RowList>> deployment_pods_;
    mutable std::optional<TextMap<RowList>> labelled_pods_;  // (namespace, key, value)
    mutable std::optional<std::vector<const nlohmann::ordered_json*>> pod_labels_;
};

}  // namespace kelmo::kube
