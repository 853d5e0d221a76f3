#include "kube/dynamic_objects.h"

#include <gtest/gtest.h>

namespace kelmo::kube {
namespace {

using Json = nlohmann::ordered_json;

TEST(DynamicObjects, InstanceRowsAndArgoValues) {
    auto rows = crd_instance_rows({Json::parse(R"({"metadata":{"namespace":"n"}})"),
                                   Json::parse(R"({"metadata":{"name":"c","creationTimestamp":"2020-01-01T00:00:00Z"}})")});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, "unnamed");
    EXPECT_EQ(rows[0].ns, std::optional<std::string>("n"));
    EXPECT_EQ(rows[0].age, "\u2014");
    EXPECT_FALSE(rows[1].ns.has_value());
    // The real age depends on today's clock, so only the absence of the dash is checked.
    EXPECT_NE(rows[1].age, "\u2014");
    EXPECT_TRUE(crd_instance_rows({}).empty());
    // The string is dropped and the empty object stays.
    auto apps = argo_objects_to_json({Json::parse(R"({"metadata":{"name":"a"}})"), Json("not an object"), Json::object()});
    EXPECT_EQ(apps.size(), 2u);
}

}  // namespace
}  // namespace kelmo::kube
