/*
 * Puts the members of JSON objects in a fixed order by two routes that share the ranking in rank.
 * One walks a finished tree, with order_value and order_members calling each other down through
 * objects and lists. The other feeds parser events to OrderedBuilder, which gathers members in one
 * frame per nesting depth and sorts them when the object closes, so a child is finished before its
 * parent takes it in. Both routes must agree on order and on dropped nulls, so a change to one
 * needs the same change in the other.
 */
#include "kube/object_key_order.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "core/value_depth.h"

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;
using Members = Json::object_t;
using Member = Members::value_type;

// Below the top every key ranks 2, so a nested "kind" gets no precedence and sorts by name.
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
    // A null to drop forces the rebuild below even when the keys are already in order.
    const bool has_null =
        drop_nulls && std::any_of(members.begin(), members.end(), [](const Member& m) { return m.second.is_null(); });
    if (has_null || !std::is_sorted(members.begin(), members.end(), before)) {
        // The keys are const in place: the members move into a new list in
        // order. Most objects are small enough to be ordered on the stack.
        std::array<Member*, 32> small;
        std::vector<Member*> large;
        // Points at whichever buffer is big enough: 32 members still fit the array, 33 go to the
        // vector.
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
        // The pointers lead into the old list, so it has to stay untouched until this loop ends;
        // the swap comes after.
        for (std::size_t i = 0; i < n; ++i) sorted.emplace_back(order[i]->first, std::move(order[i]->second));
        members.swap(sorted);
    }
    // Runs for an object that was already sorted too, since its nested objects may not be.
    for (auto& m : members) order_value(m.second, false, drop_nulls);
}

void order_value(Json& value, bool top, bool drop_nulls) {
    if (value.is_object()) {
        order_members(value.get_ref<Members&>(), top, drop_nulls);
    } else if (value.is_array()) {
        // List elements keep their places, and a null element stays even with drop_nulls, which
        // concerns object members.
        for (auto& element : value) order_value(element, false, drop_nulls);
    }
}

// Builds the parsed value from the parser's events, each object's members
// gathered (keys not yet const) and put in order when it closes. The lists
// of members are kept per depth and reused from one object to the next.
class OrderedBuilder {
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    // Keeps a reference, so the type must outlive the builder.
    explicit OrderedBuilder(const ListedType& type) : type_(type) {}

    bool null() { return add(Json(nullptr)); }
    bool boolean(bool v) { return add(Json(v)); }
    bool number_integer(number_integer_t v) { return add(Json(v)); }
    bool number_unsigned(number_unsigned_t v) { return add(Json(v)); }
    bool number_float(number_float_t v, const string_t&) { return add(Json(v)); }
    bool string(string_t& v) { return add(Json(v)); }
    bool binary(binary_t& v) { return add(Json::binary(v)); }
    bool start_object(std::size_t) { return open(true); }
    // The name waits in its object's frame until the value is complete; a nested value is built in
    // deeper frames and leaves it alone.
    bool key(string_t& k) {
        frames_[depth_ - 1].key = k;
        return true;
    }
    // Depth 1 means the outermost value, so it is tested before the frame is given up. The depth
    // then drops first, so that add puts the object into its parent, or into the result when no
    // frame is left.
    bool end_object() {
        Json object = close_object(depth_ == 1);
        --depth_;
        return add(std::move(object));
    }
    bool start_array(std::size_t) { return open(false); }
    bool end_array() {
        Json array(std::move(frames_[depth_ - 1].elements));
        --depth_;
        return add(std::move(array));
    }
    // Returning false stops the parser, and sax_parse reports the failure to parse_listed_entry.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    Json take() { return std::move(result_); }

private:
    using Gathered = std::pair<std::string, Json>;
    struct Frame {
        std::string key;
        std::vector<Gathered> members;
        Json::array_t elements;
        bool object = false;
    };

    bool open(bool object) {
        if (depth_ == frames_.size()) frames_.emplace_back();
        Frame& f = frames_[depth_++];
        f.object = object;
        // Clearing keeps the list's storage for reuse, while the elements were moved out with the
        // last array and start afresh.
        f.members.clear();
        f.elements = {};
        return true;
    }

    bool add(Json value) {
        if (depth_ == 0) {
            result_ = std::move(value);
            return true;
        }
        Frame& f = frames_[depth_ - 1];
        if (f.object) f.members.emplace_back(std::move(f.key), std::move(value));
        else f.elements.push_back(std::move(value));
        return true;
    }

    // What parsing the object whole, typing it and order_object_keys give:
    // a repeated member's last value stands, at its name's place.
    Json close_object(bool top) {
        std::vector<Gathered>& m = frames_[depth_ - 1].members;
        auto before = [top](const Gathered& a, const Gathered& b) {
            const int ra = rank(a.first, top), rb = rank(b.first, top);
            return ra != rb ? ra < rb : a.first < b.first;
        };
        // Stable, so of equal names the last one given ends last.
        if (m.size() <= 24) {
            // Insertion sort for short lists, costing one comparison per member already in place.
            // upper_bound lands behind equal names, which keeps it stable. With c, a, b: a rotates
            // before c, then b goes between them.
            for (std::size_t i = 1; i < m.size(); ++i) {
                if (!before(m[i], m[i - 1])) continue;
                auto at = std::upper_bound(m.begin(), m.begin() + std::ptrdiff_t(i), m[i], before);
                std::rotate(at, m.begin() + std::ptrdiff_t(i), m.begin() + std::ptrdiff_t(i) + 1);
            }
        } else {
            std::stable_sort(m.begin(), m.end(), before);
        }
        std::size_t n = 0;
        for (std::size_t i = 0; i < m.size(); ++i) {
            // Skips a member whose successor has the same name, so the last of a run survives:
            // a=1, a=2, b=3 becomes a=2, b=3 with n at 2.
            if (i + 1 < m.size() && m[i].first == m[i + 1].first) continue;
            if (n != i) m[n] = std::move(m[i]);
            ++n;
        }
        m.resize(n);
        // Needs the sorted list without repeats, because give_type looks at fixed positions. It
        // runs before nulls are left out, so presence is judged by name alone.
        if (top) give_type(m);
        Members members;
        std::size_t kept = m.size();
        if (type_.drop_nulls)
            kept = std::size_t(std::count_if(m.begin(), m.end(), [](const Gathered& g) { return !g.second.is_null(); }));
        members.reserve(kept);
        for (auto& g : m)
            if (!(type_.drop_nulls && g.second.is_null())) members.emplace_back(std::move(g.first), std::move(g.second));
        m.clear();
        return Json(std::move(members));
    }

    // Both names rank first, so they stand at the front when present.
    void give_type(std::vector<Gathered>& m) const {
        const bool has_version = !m.empty() && m[0].first == "apiVersion";
        const std::size_t kind_at = has_version ? 1 : 0;
        const bool has_kind = m.size() > kind_at && m[kind_at].first == "kind";
        if (has_version && has_kind) return;
        // With just "kind" present, "apiVersion" goes in at the front and pushes it to index 1,
        // which is why the next step can use that index in either case.
        if (has_version) m[0].second = std::string(type_.api_version);
        else m.insert(m.begin(), Gathered("apiVersion", std::string(type_.api_version)));
        if (has_kind) m[1].second = std::string(type_.kind);
        else m.insert(m.begin() + 1, Gathered("kind", std::string(type_.kind)));
    }

    const ListedType& type_;
    std::vector<Frame> frames_;
    std::size_t depth_ = 0;
    Json result_;
};

}  // namespace

void order_object_keys(Json& object, bool drop_nulls) { order_value(object, true, drop_nulls); }

core::OutsideJson parse_listed_entry(std::string_view text, const ListedType& type) {
    // The checks of core::parse_outside_json for text inside an answer's
    // object and its array, which never opens the answer.
    constexpr int kPlaceDepth = 2;
    // The parser would take a zero byte as the end of the text and skip a leading byte order mark,
    // so both are refused beforehand.
    if (text.find('\0') != std::string_view::npos || text.starts_with("\xEF\xBB\xBF"))
        return {core::JsonRefusal::Malformed, {}};
    // The entry sits two levels down in its answer, so it may use two levels fewer than a whole
    // document. Checking the text first keeps deep nesting from being built at all.
    if (core::json_text_too_deep(text, core::kMaxValueDepth - kPlaceDepth)) return {core::JsonRefusal::TooDeep, {}};
    OrderedBuilder builder(type);
    if (!Json::sax_parse(text, &builder)) return {core::JsonRefusal::Malformed, {}};
    return {core::JsonRefusal::None, builder.take()};
}

}  // namespace kelmo::kube
