#include "core/shared_json.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kelmo::core {
namespace {

using Json = nlohmann::ordered_json;

TEST(SharedJson, CopiesShareAndAnEditGoesToItsOwnCopy) {
    SharedJson first = Json{{"metadata", {{"name", "web-1"}}}};
    SharedJson second = first;
    EXPECT_EQ(&first.get(), &second.get()) << "a copy shares the value";

    second.edit()["metadata"]["name"] = "web-2";
    EXPECT_EQ(first["metadata"]["name"], "web-1") << "the other holder keeps its value";
    EXPECT_EQ(second["metadata"]["name"], "web-2");

    const Json* alone = &second.get();
    second.edit()["spec"] = Json::object();
    EXPECT_EQ(&second.get(), alone) << "the only holder changes its value in place";
    EXPECT_NE(first, second);
}

TEST(SharedJson, AbsentValueReadsAsNull) {
    SharedJson none;
    EXPECT_TRUE(none->is_null());
    EXPECT_EQ(none, Json());
    EXPECT_TRUE(none["metadata"].is_null());
    EXPECT_TRUE(SharedJson(Json::array({1}))["metadata"].is_null()) << "a member of no object";
    EXPECT_TRUE(SharedJson(Json{{"a", 1}})["b"].is_null());
    EXPECT_TRUE(std::move(none).take().is_null());

    SharedJson made;
    made.edit()["kind"] = "Pod";
    EXPECT_EQ(made, (Json{{"kind", "Pod"}}));
}

TEST(SharedJson, TakeLeavesOtherHoldersTheirValue) {
    SharedJson first = Json{{"kind", "Pod"}};
    SharedJson second = first;
    Json taken = std::move(second).take();
    EXPECT_EQ(taken, (Json{{"kind", "Pod"}}));
    EXPECT_EQ(first, (Json{{"kind", "Pod"}}));
    EXPECT_TRUE(second->is_null());
    EXPECT_EQ(std::move(first).take(), (Json{{"kind", "Pod"}}));
}

// A holder on another thread edits its copy while this one reads: the value
// this thread shares never changes under it.
TEST(SharedJson, EditsOnOtherThreadsLeaveTheSharedValueAlone) {
    const SharedJson original = Json{{"n", 0}, {"items", Json::array({1, 2, 3})}};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([copy = original, t]() mutable {
            for (int i = 0; i < 200; ++i) {
                SharedJson again = copy;
                again.edit()["n"] = t * 1000 + i;
                again.edit()["items"].push_back(i);
                copy = std::move(again);
            }
        });
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(original["n"], 0);
        ASSERT_EQ(original["items"].size(), 3u);
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(original, (Json{{"n", 0}, {"items", Json::array({1, 2, 3})}}));
}

}  // namespace
}  // namespace kelmo::core
