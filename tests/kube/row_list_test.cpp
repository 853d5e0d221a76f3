#include "kube/row_list.h"

#include <gtest/gtest.h>

namespace kelmo::kube {
namespace {

ResourceRow named(std::string name) {
    ResourceRow r;
    r.name = std::move(name);
    return r;
}

std::vector<std::string> names(const RowList& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r.name);
    return out;
}

// A copy holds the very rows of its source; whichever side changes them
// changes rows of its own, and the other keeps what it had.
TEST(RowList, CopiesShareTheirRowsUntilOneChanges) {
    using Change = void (*)(RowList&);
    const std::pair<const char*, Change> changes[] = {
        {"cell", [](RowList& l) { l[0].name = "z"; }},
        {"loop", [](RowList& l) { for (auto& r : l) r.name += "!"; }},
        {"push", [](RowList& l) { l.push_back(named("c")); }},
        {"erase", [](RowList& l) { l.erase(l.begin()); }},
        {"clear", [](RowList& l) { l.clear(); }},
        {"edit", [](RowList& l) { l.edit().pop_back(); }},
    };
    for (const auto& [what, change] : changes) {
        for (bool change_copy : {false, true}) {
            RowList source{named("a"), named("b")};
            RowList copy = source;
            ASSERT_TRUE(copy.shares_with(source)) << what;
            change(change_copy ? copy : source);
            const RowList& kept = change_copy ? source : copy;
            EXPECT_EQ(names(kept), (std::vector<std::string>{"a", "b"})) << what << change_copy;
            EXPECT_FALSE(copy.shares_with(source)) << what;
        }
    }
    // A list held once is changed where it is.
    RowList alone{named("a")};
    const ResourceRow* before = alone.data();
    alone[0].name = "b";
    EXPECT_EQ(alone.data(), before);
    EXPECT_EQ(names(alone), std::vector<std::string>{"b"});
    // Read through a const view, a shared list stays shared.
    RowList copy = alone;
    const RowList& view = copy;
    EXPECT_EQ(view[0].name, "b");
    EXPECT_TRUE(copy.shares_with(alone));
}

}  // namespace
}  // namespace kelmo::kube
