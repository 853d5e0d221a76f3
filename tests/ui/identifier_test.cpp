// Where the names of one column part: each keeps the part after the start
// it shares with another name, and before an end it shares; images keep
// their last path segment.
#include "ui/identifier.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelmo::ui {
namespace {

TEST(SiblingNames, EachNameKeepsWhatPartsItFromTheOthers) {
    const std::vector<std::string_view> column{"checkout-7d9f-abcde",
                                               "checkout-7d9f-fghij",
                                               "inventory-5c8b-klmno",
                                               "ip-10-78-104-37.us-west-1.compute.internal",
                                               "ip-10-78-132-156.us-west-1.compute.internal",
                                               "coredns"};
    const SiblingNames names(column);
    struct Case {
        std::string_view name;
        std::string kept_from, kept_to;  // the text from keep_from, and from keep_to ("" none)
    };
    const std::vector<Case> cases{
        {"checkout-7d9f-abcde", "-abcde", ""},
        {"inventory-5c8b-klmno", "-klmno", ""},  // shares no separated part: its last one
        {"ip-10-78-104-37.us-west-1.compute.internal", "-104-37.us-west-1.compute.internal", ".us-west-1.compute.internal"},
        {"coredns", "", ""},  // no separator: the general rule
    };
    for (const auto& c : cases) {
        const std::size_t from = names.keep_from(c.name), to = names.keep_to(c.name);
        EXPECT_EQ(from == gui::kNoKeptEnd ? std::string() : std::string(c.name.substr(from)), c.kept_from) << c.name;
        EXPECT_EQ(to == gui::kNoKeptEnd ? std::string() : std::string(c.name.substr(to)), c.kept_to) << c.name;
    }
    EXPECT_EQ(image_keep_from("registry.example/kelmo/api-gateway:v2.14.3"), std::string("registry.example/kelmo").size());
    EXPECT_EQ(image_keep_from("redis:7"), gui::kNoKeptEnd);
}

}  // namespace
}  // namespace kelmo::ui
