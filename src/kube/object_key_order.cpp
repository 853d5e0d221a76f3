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

void order_value(Json& value, bool top);

void order_members(Members& members, bool top) {
    auto before = [top](const Member& a, const Member& b) {
        const int ra = rank(a.first, top), rb = rank(b.first, top);
        return ra != rb ? ra < rb : a.first < b.first;
    };
    if (!std::is_sorted(members.begin(), members.end(), before)) {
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
        for (auto& m : members) order[n++] = &m;
        std::sort(order, order + members.size(), [&](const Member* a, const Member* b) { return before(*a, *b); });
        Members sorted;
        sorted.reserve(members.size());
        for (std::size_t i = 0; i < members.size(); ++i) sorted.emplace_back(order[i]->first, std::move(order[i]->second));
        members.swap(sorted);
    }
    for (auto& m : members) order_value(m.second, false);
}

void order_value(Json& value, bool top) {
    if (value.is_object()) {
        order_members(value.get_ref<Members&>(), top);
    } else if (value.is_array()) {
        for (auto& element : value) order_value(element, false);
    }
}

}  // namespace

void order_object_keys(Json& object) { order_value(object, true); }

}  // namespace kelmo::kube
