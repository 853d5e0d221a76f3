/*
 * Answers lookups by name, namespace, owner and label over one snapshot, from hash tables filled
 * when first needed. A lookup makes sure its table exists, composes a text key in the shared
 * buffer `key_` and returns pointers to rows or spans over a table's list. These point into the
 * snapshot's own vectors, so its rows must not move or change while the index or an answer is in
 * use. The const methods write the mutable tables and the buffer, so concurrent calls need a lock.
 */
#include "kube/checks/snapshot_index.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "kube/checks/object_references.h"

namespace kelmo::kube {

using Json = nlohmann::ordered_json;

namespace {

// Length-prefixed parts after a namespace mark ('-' none, '+' one), so no
// two different part lists share a key. Built into a reused buffer: the
// tables look keys up without making a text each time.
void add_part(std::string& key, std::string_view part) {
    // Room enough for the 20 digits of the largest 64-bit size, so to_chars cannot run out of
    // space and `ec` goes unread.
    char digits[24];
    const auto [end, ec] = std::to_chars(std::begin(digits), std::end(digits), part.size());
    key.append(digits, end);
    key += ':';
    key += part;
}

// Namespace "web" with parts "app" and "x" gives "+3:web3:app1:x"; without a namespace it is
// "-3:app1:x". An empty namespace gives "+0:" and so stays apart from none. The result is the
// buffer itself and holds only until the next call with that buffer.
const std::string& compose_key(std::string& key, const std::optional<std::string>& ns,
                               std::initializer_list<std::string_view> parts) {
    key.clear();
    if (ns) {
        key += '+';
        add_part(key, *ns);
    } else {
        key += '-';
    }
    for (auto p : parts) add_part(key, p);
    return key;
}

template <class Map>
typename Map::mapped_type& slot_of(Map& map, const std::string& key) {
    // Searches by view first, so the key is copied into a new string only when the slot is new.
    auto it = map.find(std::string_view(key));
    if (it == map.end()) it = map.emplace(key, typename Map::mapped_type{}).first;
    return it->second;
}

// Every (kind, name) the row counts as owned by, once each.
std::vector<std::pair<std::string, std::string>> owners_of(const ResourceRow& row) {
    std::vector<std::pair<std::string, std::string>> out;
    auto add = [&](std::string_view kind, std::string_view name) {
        std::pair<std::string, std::string> p{std::string(kind), std::string(name)};
        // Two references to the same owner count once; otherwise `owned` would list the row twice
        // under that owner.
        if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
    };
    const Json* refs = array_at(row.object, {"metadata", "ownerReferences"});
    // A non-empty ownerReferences array decides alone, even if none of its entries has both a kind
    // and a name. The row's own owner text is read only when the array is absent or empty.
    if (refs && !refs->empty()) {
        for (const auto& o : *refs) {
            if (!o.is_object()) continue;
            auto kind = text_at(o, {"kind"});
            auto name = text_at(o, {"name"});
            if (kind && name) add(*kind, *name);
        }
        return out;
    }
    if (!row.owner) return out;
    const std::string_view owner = *row.owner;
    // Splits at each slash in turn, since either side may hold one: "a/b/c" gives (a, b/c) and
    // (a/b, c). A text without a slash names no owner.
    for (auto slash = owner.find('/'); slash != std::string_view::npos; slash = owner.find('/', slash + 1))
        add(owner.substr(0, slash), owner.substr(slash + 1));
    return out;
}

}  // namespace

std::optional<std::string> replica_set_deployment(const ResourceRow& pod) {
    std::string owner;
    // Only the first owner reference is read. If it lacks a kind or a name, the row's owner text
    // is used instead.
    const Json* first = json_at(pod.object, {"metadata", "ownerReferences"});
    if (first && first->is_array() && !first->empty()) {
        auto kind = text_at((*first)[0], {"kind"});
        auto name = text_at((*first)[0], {"name"});
        if (kind && name) owner = std::string(*kind) + "/" + std::string(*name);
    }
    if (owner.empty()) {
        if (!pod.owner) return std::nullopt;
        owner = *pod.owner;
    }
    if (!owner.starts_with("ReplicaSet/")) return std::nullopt;
    // 11 is the length of "ReplicaSet/". The owner "ReplicaSet/web-api-7d9f" leaves
    // "web-api-7d9f", and the cut at the last dash gives "web-api".
    const std::string_view rs = std::string_view(owner).substr(11);
    const auto dash = rs.rfind('-');
    // A ReplicaSet name without a dash has no last part to remove, so it leads to no deployment.
    if (dash == std::string_view::npos) return std::nullopt;
    return std::string(rs.substr(0, dash));
}

// The lookup tables of one kind. The first three are filled together; by_owner is separate because
// it means reading the owner references of every row.
struct SnapshotIndex::KindTables {
    TextMap<const ResourceRow*> by_name;      // (namespace, name)
    TextMap<const ResourceRow*> by_bare_name;  // name alone
    TextMap<RowList> by_namespace;
    std::optional<TextMap<RowList>> by_owner;  // (namespace, owner kind, owner name)
};

SnapshotIndex::SnapshotIndex(const ClusterSnapshot& snapshot) : snapshot_(snapshot) {}
// Defined here because the header only declares KindTables, and destroying the unique_ptr members
// needs the complete type.
SnapshotIndex::~SnapshotIndex() = default;

SnapshotIndex::KindTables& SnapshotIndex::tables(ResourceKind kind) const {
    // The reference stays good while other kinds are added, since an unordered_map does not move
    // its elements on a rehash.
    auto& slot = tables_[kind];
    if (slot) return *slot;
    slot = std::make_unique<KindTables>();
    std::string key;
    for (const auto& row : snapshot_.rows(kind)) {
        // emplace leaves an existing entry alone, so the first row wins where a key repeats, here
        // and in by_bare_name.
        slot->by_name.emplace(compose_key(key, row.ns, {row.name}), &row);
        slot->by_bare_name.emplace(row.name, &row);
        slot_of(slot->by_namespace, compose_key(key, row.ns, {})).push_back(&row);
    }
    return *slot;
}

const ResourceRow* SnapshotIndex::find(ResourceKind kind, std::string_view name, const std::optional<std::string>& ns,
                                       bool any_namespace) const {
    const auto& t = tables(kind);
    if (any_namespace) {
        auto it = t.by_bare_name.find(name);
        return it == t.by_bare_name.end() ? nullptr : it->second;
    }
    // The key is composed in `key_` and used at once; the next lookup overwrites it.
    auto it = t.by_name.find(std::string_view(compose_key(key_, ns, {name})));
    return it == t.by_name.end() ? nullptr : it->second;
}

std::span<const ResourceRow* const> SnapshotIndex::in_namespace(ResourceKind kind,
                                                                const std::optional<std::string>& ns) const {
    const auto& t = tables(kind);
    auto it = t.by_namespace.find(std::string_view(compose_key(key_, ns, {})));
    if (it == t.by_namespace.end()) return {};
    return it->second;
}

std::span<const ResourceRow* const> SnapshotIndex::owned(ResourceKind kind, const std::optional<std::string>& ns,
                                                         std::string_view owner_kind, std::string_view owner_name) const {
    auto& t = tables(kind);
    // Built by the first owner query for this kind. A row with several owners is filed under each
    // of them.
    if (!t.by_owner) {
        t.by_owner.emplace();
        std::string key;
        for (const auto& row : snapshot_.rows(kind))
            for (const auto& [k, n] : owners_of(row)) slot_of(*t.by_owner, compose_key(key, row.ns, {k, n})).push_back(&row);
    }
    auto it = t.by_owner->find(std::string_view(compose_key(key_, ns, {owner_kind, owner_name})));
    if (it == t.by_owner->end()) return {};
    return it->second;
}

// Entry i belongs to pod i of the snapshot. Pods without labels get a null, because leaving them
// out would shift the entries after them.
const std::vector<const Json*>& SnapshotIndex::pod_labels() const {
    if (!pod_labels_) {
        const auto& pods = snapshot_.rows(ResourceKind::Pods);
        pod_labels_.emplace();
        pod_labels_->reserve(pods.size());
        for (const auto& pod : pods) pod_labels_->push_back(json_at(pod.object, {"metadata", "labels"}));
    }
    return *pod_labels_;
}

const Json* SnapshotIndex::object_labels(const ResourceRow& row) const {
    const auto& pods = snapshot_.rows(ResourceKind::Pods);
    // A row that lies inside the pods vector is known by its address, and its offset is the
    // position in pod_labels. A copy of a pod row lies elsewhere and is read directly, as are rows
    // of other kinds.
    if (!pods.empty() && &row >= pods.data() && &row < pods.data() + pods.size())
        return pod_labels()[static_cast<std::size_t>(&row - pods.data())];
    return json_at(row.object, {"metadata", "labels"});
}

std::span<const ResourceRow* const> SnapshotIndex::deployment_pods(const std::optional<std::string>& ns,
                                                                   std::string_view deployment) const {
    // One pass files every pod that has a ReplicaSet deployment name; other pods are left out.
    if (!deployment_pods_) {
        deployment_pods_.emplace();
        std::string key;
        for (const auto& pod : snapshot_.rows(ResourceKind::Pods))
            if (auto name = replica_set_deployment(pod)) slot_of(*deployment_pods_, compose_key(key, pod.ns, {*name})).push_back(&pod);
    }
    auto it = deployment_pods_->find(std::string_view(compose_key(key_, ns, {deployment})));
    if (it == deployment_pods_->end()) return {};
    return it->second;
}

std::span<const ResourceRow* const> SnapshotIndex::selector_candidates(const Json& selector,
                                                                       const std::optional<std::string>& ns) const {
    // Files each pod under every (namespace, label, value) it carries, so a pod with app=web and
    // tier=db is in two lists.
    if (!labelled_pods_) {
        labelled_pods_.emplace();
        const auto& pods = snapshot_.rows(ResourceKind::Pods);
        const auto& object_labels = pod_labels();
        std::string buffer;
        for (std::size_t i = 0; i < pods.size(); ++i) {
            const ResourceRow& pod = pods[i];
            auto add = [&](std::string_view key, std::string_view value) {
                auto& list = slot_of(*labelled_pods_, compose_key(buffer, pod.ns, {key, value}));
                // Pods are filed one after the other, so if this pod is already in the list it is
                // the last entry; looking at the back is enough to avoid duplicates.
                if (list.empty() || list.back() != &pod) list.push_back(&pod);
            };
            for (const auto& [key, value] : pod.labels) add(key, value);
            // The object's labels are mostly the row's own: only the others are added.
            if (const Json* labels = object_labels[i]; labels && labels->is_object())
                for (auto it = labels->begin(); it != labels->end(); ++it) {
                    // Labels that are no text are not filed, as labels_match_selector would refuse
                    // them in the object too.
                    if (!it->is_string()) continue;
                    const std::string& value = it->get_ref<const std::string&>();
                    const auto same = [&](const auto& l) { return l.first == it.key() && l.second == value; };
                    if (std::none_of(pod.labels.begin(), pod.labels.end(), same)) add(it.key(), value);
                }
        }
    }
    // Such a selector has no first member to narrow by, so all pods of the namespace are
    // candidates.
    if (!selector.is_object() || selector.empty()) return in_namespace(ResourceKind::Pods, ns);
    const auto first = selector.begin();
    // The empty text for a value that is no text is the same rule as in labels_match_selector.
    const std::string_view want = first->is_string() ? std::string_view(first->get_ref<const std::string&>()) : "";
    auto it = labelled_pods_->find(std::string_view(compose_key(key_, ns, {first.key(), want})));
    if (it == labelled_pods_->end()) return {};
    return it->second;
}

}  // namespace kelmo::kube
