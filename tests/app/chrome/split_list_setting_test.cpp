// The list-valued start-up variables (KELMO_MESH, KELMO_KA) as names.
#include <gtest/gtest.h>

#include "app/workspace/startup_overrides.h"

namespace kelmo::app::test {
namespace {

TEST(SplitListSetting, TrimsAndDropsEmptyPieces) {
    using V = std::vector<std::string>;
    struct Case {
        const char* text;
        char separator;
        V names;
    };
    for (const Case& c : {Case{" a , ,b,, c ", ',', V{"a", "b", "c"}},
                          Case{"", ',', V{}},
                          Case{" , ,\t,\n", ',', V{}},
                          Case{"prod", ',', V{"prod"}},
                          // No escape: a name holding the separator falls in two.
                          Case{"kind:pods;find:a;b", ';', V{"kind:pods", "find:a", "b"}},
                          Case{"a,b", ';', V{"a,b"}},
                          Case{"\xC2\xA0staging\xE2\x80\x83,dev", ',', V{"staging", "dev"}}})
        EXPECT_EQ(split_list_setting(c.text, c.separator), c.names) << c.text;
}

}  // namespace
}  // namespace kelmo::app::test
