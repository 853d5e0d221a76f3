/*
 * Exercises a JSON value that several holders share and that is copied only when one of them edits
 * it while others still hold it. The value may also start as text with a reader, which is parsed
 * at the first access and then once for all copies. Addresses of the held value show whether it is
 * shared or separate, and a counting reader shows how often text was parsed. Several tests use
 * threads, because holders of one value may live on different ones.
 */
#include "core/shared_json.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace kelmo::core {
namespace {

using Json = nlohmann::ordered_json;

TEST(SharedJson, CopiesShareAndAnEditGoesToItsOwnCopy) {
    SharedJson first = Json{{"metadata", {{"name", "web-1"}}}};
    SharedJson second = first;
    EXPECT_EQ(&first.get(), &second.get()) << "a copy shares the value";

    // Two holders share the value here, so edit() has to give second its own copy before the
    // change.
    second.edit()["metadata"]["name"] = "web-2";
    EXPECT_EQ(first["metadata"]["name"], "web-1") << "the other holder keeps its value";
    EXPECT_EQ(second["metadata"]["name"], "web-2");

    // The edit above left second as the only holder of its value, so this address must survive the
    // next edit.
    const Json* alone = &second.get();
    second.edit()["spec"] = Json::object();
    EXPECT_EQ(&second.get(), alone) << "the only holder changes its value in place";
    EXPECT_NE(first, second);
}

TEST(SharedJson, AbsentValueReadsAsNull) {
    // Reading an absent value, or a missing member, gives null and neither throws nor creates
    // anything.
    SharedJson none;
    EXPECT_TRUE(none->is_null());
    EXPECT_EQ(none, Json());
    EXPECT_TRUE(none["metadata"].is_null());
    EXPECT_TRUE(SharedJson(Json::array({1}))["metadata"].is_null()) << "a member of no object";
    EXPECT_TRUE(SharedJson(Json{{"a", 1}})["b"].is_null());
    EXPECT_TRUE(std::move(none).take().is_null());

    SharedJson made;
    // The edit starts from null, which the JSON library turns into an object at the first keyed
    // access.
    made.edit()["kind"] = "Pod";
    EXPECT_EQ(made, (Json{{"kind", "Pod"}}));
}

TEST(SharedJson, TakeLeavesOtherHoldersTheirValue) {
    SharedJson first = Json{{"kind", "Pod"}};
    SharedJson second = first;
    // first still holds the value, so take() must hand out a copy. second is left empty and reads
    // as null afterwards.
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
                // again shares its value with copy, so the first edit below separates the two and
                // the second changes again's own value in place. Each round adds one item, so a
                // worker's list ends with 203 while the original keeps 3.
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

// Reads "n=<number>" texts, counting its reads.
struct CountingReader : JsonTextReader {
    // Atomic because held values may be read from several threads, and mutable because read() is
    // const.
    mutable std::atomic<int> reads{0};
    Json read(std::string_view text) const override {
        ++reads;
        // Skips the two characters "n=", so "n=7" becomes {"n":7}.
        return Json{{"n", std::stoi(std::string(text.substr(2)))}};
    }
};

TEST(SharedJson, AValueHeldAsTextIsReadOnceByAllItsHolders) {
    auto reader = std::make_shared<CountingReader>();
    const SharedJson held = SharedJson::from_text("n=7", reader);
    const SharedJson other = SharedJson::from_text("n=8", reader);
    EXPECT_TRUE(held.unread());

    const SharedJson copy = held;
    std::vector<std::thread> readers;
    // Sized before the threads start, so each one writes its own slot without a lock. The joins
    // come before the slots are read.
    std::vector<const Json*> seen(8);
    for (std::size_t t = 0; t < seen.size(); ++t)
        readers.emplace_back([&, t] { seen[t] = &(t % 2 ? copy : held).get(); });
    for (auto& r : readers) r.join();
    EXPECT_EQ(reader->reads, 1) << "copies share one read";
    for (const Json* v : seen) EXPECT_EQ(v, seen[0]);
    EXPECT_FALSE(held.unread());
    EXPECT_EQ(held, (Json{{"n", 7}}));
    EXPECT_TRUE(other.unread());
    // Comparing has to parse the second text as well, which was still unread one line above.
    EXPECT_NE(held, other) << "two texts are told apart by their values";

    SharedJson changed = copy;
    changed.edit()["n"] = 9;
    EXPECT_EQ(held["n"], 7) << "an edit leaves the other holders their value";
    EXPECT_EQ(changed["n"], 9);

    SharedJson alone = SharedJson::from_text("n=5", reader);
    EXPECT_EQ(std::move(alone).take(), (Json{{"n", 5}}));
    EXPECT_TRUE(alone->is_null());
    // The temporary is one more holder of the value, so taking from it must leave copy intact.
    EXPECT_EQ(std::move(SharedJson(copy)).take(), (Json{{"n", 7}}));
    EXPECT_EQ(copy["n"], 7) << "taking from one holder leaves the others their value";

    SharedJson replaced = SharedJson::from_text("n=1", reader);
    replaced = Json{{"n", 2}};
    EXPECT_EQ(replaced["n"], 2);
}

// A list loaded again takes an unchanged object over only while it is the
// very text, unread: the check runs on the loader's threads while the
// program may read the same value.
TEST(SharedJson, HoldsTextOnlyForItsOwnUnreadText) {
    auto reader = std::make_shared<CountingReader>();
    EXPECT_FALSE(SharedJson().holds_text(""));
    EXPECT_FALSE(SharedJson(Json{{"n", 1}}).holds_text(R"({"n":1})")) << "a parsed value holds no text";
    for (int round = 0; round < 50; ++round) {
        const SharedJson held = SharedJson::from_text("n=" + std::to_string(round), reader);
        EXPECT_FALSE(held.holds_text("n=" + std::to_string(round + 1)));
        EXPECT_FALSE(held.holds_text("n="));
        std::atomic<bool> read{false};
        std::vector<std::thread> checkers;
        for (int t = 0; t < 3; ++t)
            checkers.emplace_back([&] {
                // Until the read the text is there to compare; after it, never.
                for (int i = 0; i < 200; ++i) {
                    // The flag must be loaded before the text is checked. In the other order the
                    // value could be read between the two steps, and a correct true from
                    // holds_text would look like a failure.
                    const bool was_read = read.load();
                    const bool holds = held.holds_text("n=" + std::to_string(round));
                    ASSERT_FALSE(was_read && holds);
                }
            });
        EXPECT_EQ(held["n"], round);
        // Set after the access above has returned, so a checker that sees true knows the text has
        // been read.
        read = true;
        for (auto& c : checkers) c.join();
        EXPECT_FALSE(held.holds_text("n=" + std::to_string(round)));
    }
    // One read per round: the holds_text calls never cause a parse.
    EXPECT_EQ(reader->reads, 50);
}

}  // namespace
}  // namespace kelmo::core
