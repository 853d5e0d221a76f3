#include "kube/object_key_order.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;
using Members = Json::object_t;
using Member = Members::value_type;

int rank(std::string_view key, bool top) {
    if (!top) return 2;
    return key == "apiVersion" ? 0 : key == "kind" ? 1 : 2;
}

void order_value(Json& value, bool top, bool drop_nulls);

void order_members(Members& members, bool top, bool drop_nulls) {
    auto before = [top](const Member& a, const Member& b) {
        const int ra = rank(a.first, top), rb = rank(b.first, top);
        return ra != rb ? ra < rb : a.first < b.first;
    };
    const bool has_null =
        drop_nulls && std::any_of(members.begin(), members.end(), [](const Member& m) { return m.second.is_null(); });
    if (has_null || !std::is_sorted(members.begin(), members.end(), before)) {
        // The keys are const in place: the members move into a new list in
        // order. Most objects are small enough to be ordered on the stack.
        std::array<Member*, 32> small;
        std::vector<Member*> large;
        Member** order = small.data();
        if (members.size() > small.size()) {
            large.resize(members.size());
            order = large.data();
        }
        std::size_t n = 0;
        for (auto& m : members)
            if (!(drop_nulls && m.second.is_null())) order[n++] = &m;
        std::sort(order, order + n, [&](const Member* a, const Member* b) { return before(*a, *b); });
        Members sorted;
        sorted.reserve(n);
        for (std::size_t i = 0; i < n; ++i) sorted.emplace_back(order[i]->first, std::move(order[i]->second));
        members.swap(sorted);
    }
    for (auto& m : members) order_value(m.second, false, drop_nulls);
}

void order_value(Json& value, bool top, bool drop_nulls) {
    if (value.is_object()) {
        order_members(value.get_ref<Members&>(), top, drop_nulls);
    } else if (value.is_array()) {
        for (auto& element : value) order_value(element, false, drop_nulls);
    }
}

}  // namespace

void order_object_keys(Json& object, bool drop_nulls) { order_value(object, true, drop_nulls); }

}  // namespace kelmo::kube
